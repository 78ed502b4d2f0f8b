/*
 * Turns the settings into a TRunSetup, reading each value once, and hands that setup's parts on.
 * The connection part (proxy, time-out, CA file, HTTP/2) goes to sockets and the header texts go
 * to requests. ApplyTo does both for a client. Nothing here checks ranges, because the settings
 * are taken as already valid.
 */
#include "core/download/run_setup.h"

#include "core/net/http/http_client.h"
#include "core/settings/settings.h"

namespace pellora {

TRunSetup MakeRunSetup(const TSettings& settings) {
  TRunSetup setup;
  setup.Connections = settings.Connections;
  setup.Retries = settings.Retries;
  setup.RequestIntervalMs = settings.RequestInterval;
  setup.KeepAlive = settings.KeepAlive;
  setup.RateLimitKiBs = settings.RateLimit;
  setup.Http2 = settings.Http2;

  setup.ProxySwitchedOn = settings.UseProxyServer;
  // Proxy host and port are cleared when the option is off, so a stored proxy is never used.
  // ProxySwitchedOn records the option on its own for error texts.
  setup.Proxy = settings.UseProxyServer ? settings.ProxyServer : std::string();
  setup.ProxyPort = settings.UseProxyServer ? static_cast<uint32_t>(settings.ProxyPort) : 0;
  setup.TimeOutMs = static_cast<uint32_t>(settings.TimeOut);
  // Credentials are blanked unless authorization is switched on.
  setup.HeaderInfo.UserId = settings.RequireAuthorization ? settings.UserID : std::string();
  setup.HeaderInfo.Password = settings.RequireAuthorization ? settings.Password : std::string();
  // The client's field names do not match the headers they are sent as.
  setup.HeaderInfo.LocalMailAddress = settings.Agent;    // User-Agent
  setup.HeaderInfo.LocalProgram = settings.MailAddress;  // From
  setup.HeaderInfo.Referer = settings.Referer;
  setup.TrustedCaFile = settings.TrustedCaFile;
  setup.CookieFile = settings.CookieFile;

  setup.AutoSlash = settings.AutoSlash;
  setup.SkipExisting = settings.NotLoadIfExist;
  setup.PackNumbers = settings.NumPack;
  setup.StoreErrorPages = settings.SaveErrorMessage;
  setup.AskAfterMissing = settings.ShowCaution;
  setup.StopAfterMissing = settings.StopAfterMissing;
  setup.DetectPlaceholders = settings.DetectPlaceholder;
  return setup;
}

void TRunSetup::ApplyToConnection(TStreamSocket& socket) const {
  socket.Proxy = Proxy;
  socket.ProxyPort = ProxyPort;
  socket.TimeOut = TimeOutMs;
  socket.TlsCaFile = TrustedCaFile;
  socket.OfferHttp2 = Http2;
}

void TRunSetup::ApplyToRequest(THttpRequest& request) const {
  request.HeaderInfo = HeaderInfo;
}

void TRunSetup::ApplyTo(THttpClient& client) const {
  // The client is handed to both, since it is a connection and a request at once.
  ApplyToConnection(client);
  ApplyToRequest(client);
}

}  // namespace pellora
