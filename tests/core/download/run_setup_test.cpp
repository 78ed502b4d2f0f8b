/*
 * Tests MakeRunSetup, which turns a TSettings into a TRunSetup, and ApplyTo, which copies that
 * setup onto a THttpClient. The first test runs a table of cases. Each case starts from default
 * settings, changes a few fields, builds a setup and checks a predicate on it. The second test
 * switches on the proxy and authorization and checks what reaches the client.
 */
#include "core/download/run_setup.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/net/http/http_client.h"
#include "core/settings/settings.h"

namespace pellora {
namespace {

// What a run takes from each setting, and what it leaves when an option is off.
TEST(RunSetup, TakesWhatTheSettingsSwitchOn) {
  // Each case pairs a change to the settings with a predicate that the resulting setup must meet.
  const struct {
    const char* name;
    std::function<void(TSettings&)> set;
    std::function<bool(const TRunSetup&)> check;
  } cases[] = {
      {"defaults", [](TSettings&) {},
       [](const TRunSetup& s) {
         // With untouched settings, a run has one connection, a 10000 ms timeout, "Pellora" as
         // LocalMailAddress and AutoSlash on. Every other field is empty, zero or off.
         return s.Connections == 1 && s.Retries == 0 && s.RequestIntervalMs == 0 && !s.KeepAlive &&
                s.Proxy.empty() && s.ProxyPort == 0 && !s.ProxySwitchedOn && s.TimeOutMs == 10000 &&
                s.HeaderInfo.LocalMailAddress == "Pellora" && s.HeaderInfo.LocalProgram.empty() &&
                s.HeaderInfo.Referer.empty() && s.HeaderInfo.UserId.empty() &&
                s.HeaderInfo.Password.empty() && s.TrustedCaFile.empty() && s.CookieFile.empty() &&
                s.AutoSlash && !s.SkipExisting && !s.PackNumbers && !s.StoreErrorPages &&
                !s.AskAfterMissing && s.StopAfterMissing == 0;
       }},
      {"proxy given but off",
       [](TSettings& s) { s.ProxyServer = "proxy.test", s.ProxyPort = 3128; },
       [](const TRunSetup& s) {
         // A server and port without UseProxyServer are dropped, so the setup keeps an empty proxy
         // and port 0.
         return s.Proxy.empty() && s.ProxyPort == 0 && !s.ProxySwitchedOn;
       }},
      {"proxy on",
       [](TSettings& s) {
         s.UseProxyServer = true, s.ProxyServer = "proxy.test", s.ProxyPort = 3128;
       },
       [](const TRunSetup& s) {
         return s.Proxy == "proxy.test" && s.ProxyPort == 3128 && s.ProxySwitchedOn;
       }},
      {"credentials given but off", [](TSettings& s) { s.UserID = "u", s.Password = "p"; },
       [](const TRunSetup& s) {
         // UserID and Password reach HeaderInfo only when RequireAuthorization is set.
         return s.HeaderInfo.UserId.empty() && s.HeaderInfo.Password.empty();
       }},
      {"credentials on",
       [](TSettings& s) { s.RequireAuthorization = true, s.UserID = "u", s.Password = "p"; },
       [](const TRunSetup& s) {
         return s.HeaderInfo.UserId == "u" && s.HeaderInfo.Password == "p";
       }},
      {"header texts",
       [](TSettings& s) { s.Agent = "A/1", s.MailAddress = "m@h.test", s.Referer = "http://r/"; },
       [](const TRunSetup& s) {
         // Agent ends up in LocalMailAddress and MailAddress in LocalProgram.
         return s.HeaderInfo.LocalMailAddress == "A/1" && s.HeaderInfo.LocalProgram == "m@h.test" &&
                s.HeaderInfo.Referer == "http://r/";
       }},
      {"files", [](TSettings& s) { s.TrustedCaFile = "/ca.pem", s.CookieFile = "/cookies.txt"; },
       [](const TRunSetup& s) {
         return s.TrustedCaFile == "/ca.pem" && s.CookieFile == "/cookies.txt";
       }},
      {"transfers",
       [](TSettings& s) {
         // The numbers pass through unchanged into the unit-named fields: RequestInterval 250
         // becomes RequestIntervalMs 250, RateLimit 512 becomes RateLimitKiBs 512, and TimeOut
         // 2500 becomes TimeOutMs 2500.
         s.Connections = 4, s.Retries = 3, s.RequestInterval = 250, s.KeepAlive = true,
         s.RateLimit = 512, s.TimeOut = 2500;
       },
       [](const TRunSetup& s) {
         return s.Connections == 4 && s.Retries == 3 && s.RequestIntervalMs == 250 && s.KeepAlive &&
                s.RateLimitKiBs == 512 && s.TimeOutMs == 2500;
       }},
      {"course of the run",
       [](TSettings& s) {
         s.AutoSlash = false, s.NotLoadIfExist = true, s.NumPack = true, s.SaveErrorMessage = true,
         s.ShowCaution = true, s.StopAfterMissing = 7;
       },
       [](const TRunSetup& s) {
         // NotLoadIfExist maps to SkipExisting, NumPack to PackNumbers, SaveErrorMessage to
         // StoreErrorPages and ShowCaution to AskAfterMissing.
         return !s.AutoSlash && s.SkipExisting && s.PackNumbers && s.StoreErrorPages &&
                s.AskAfterMissing && s.StopAfterMissing == 7;
       }},
  };
  for (const auto& c : cases) {
    // Fresh settings for each case, so that one case's changes cannot leak into the next.
    TSettings settings;
    c.set(settings);
    EXPECT_TRUE(c.check(MakeRunSetup(settings))) << c.name;
  }
}

TEST(RunSetup, SetsUpAFetchClient) {
  TSettings settings;
  // Both flags must be on, or the proxy and UserID checked below would never reach the client.
  settings.UseProxyServer = settings.RequireAuthorization = true;
  settings.ProxyServer = "proxy.test";
  settings.ProxyPort = 3128;
  settings.TimeOut = 2500;
  settings.UserID = "u";
  settings.Agent = "A/1";
  settings.TrustedCaFile = "/ca.pem";
  THttpClient client;
  MakeRunSetup(settings).ApplyTo(client);
  EXPECT_EQ(client.Proxy, "proxy.test");
  EXPECT_EQ(client.ProxyPort, 3128u);
  // The setup's TimeOutMs of 2500 arrives as the client's TimeOut.
  EXPECT_EQ(client.TimeOut, 2500u);
  EXPECT_EQ(client.HeaderInfo.UserId, "u");
  EXPECT_EQ(client.HeaderInfo.LocalMailAddress, "A/1");
  // TrustedCaFile reaches the client under the name TlsCaFile.
  EXPECT_EQ(client.TlsCaFile, "/ca.pem");
}

}  // namespace
}  // namespace pellora
