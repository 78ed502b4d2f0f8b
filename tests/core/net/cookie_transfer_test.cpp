// Cookies over the wire: what replies set is sent back, as name=value pairs, where
// it belongs.
#include <gtest/gtest.h>

#include <string>

#include "core/net/http/http_client.h"
#include "net/http_test_routes.h"
#include "net/test_http_server.h"
#include "net/test_pki.h"

namespace pellora {
namespace {

using testing::HasLine;
using testing::Reply;
using testing::Route;
using testing::TestHttpServer;

// Counts header lines that begin with "Cookie:" by finding each CRLF followed by that name. The
// request line always comes first, so every header line follows a CRLF. The match is
// case-sensitive and needs CRLF line ends.
size_t CookieLines(const std::string& request) {
  size_t count = 0;
  for (size_t at = request.find("\r\nCookie:"); at != std::string::npos;
       at = request.find("\r\nCookie:", at + 1)) {
    ++count;
  }
  return count;
}

class CookieTransferTest : public ::testing::Test {
 protected:
  CookieTransferTest() { http.TimeOut = 5000; }
  THttpClient http;
};

TEST_F(CookieTransferTest, EveryCookieOfARedirectChainGoesToTheNextHopAsNameAndValue) {
  // The chain mixes several cases. One cookie has a lower-case set-cookie name and no Path, so its
  // path defaults from /d/next to /d. One has an Expires far ahead, k is replaced, one cookie is
  // set by a 404 reply, and one is removed with Max-Age=0.
  TestHttpServer server(Route({
      {"/start", Reply("302 Found",
                       {"Set-Cookie: k=1; Path=/",
                        "Set-Cookie: sid=42; Expires=Wed, 09 Jun 2100 10:18:14 GMT; HttpOnly",
                        "Location: /d/next"},
                       "")},
      {"/d/next",
       Reply("301 Moved",
             {"set-cookie: t=x; Max-Age=60", "Set-Cookie: k=2; Path=/", "Location: /d/final"}, "")},
      {"/d/final", Reply("404 Not Found", {"Set-Cookie: e=1; Path=/"}, "missing")},
      {"/again", Reply("200 OK", {"Set-Cookie: sid=; Max-Age=0"}, "ok")},
      {"/last", Reply("200 OK", {}, "ok")},
  }));
  // Get follows both redirects and stops at the 404, whose Set-Cookie is still stored, so three
  // calls put five requests on the server.
  http.Get(server.Origin() + "/start");
  EXPECT_EQ(http.ReplyCode, 404);
  http.Get(server.Origin() + "/again");
  http.Get(server.Origin() + "/last");

  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(CookieLines(requests[0]), 0u);
  // Traced: t=x goes only under /d and, having the longer path, comes first. The replaced k=2
  // keeps k's place ahead of sid. e=1 from the 404 joins from /again on, and the Max-Age=0 reply
  // to /again removes sid before /last.
  const char* expected[] = {"Cookie: k=1; sid=42", "Cookie: t=x; k=2; sid=42",
                            "Cookie: k=2; sid=42; e=1", "Cookie: k=2; e=1"};
  for (size_t i = 1; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i]);
    // Exactly one Cookie line: all cookies of a request go in a single header.
    EXPECT_EQ(CookieLines(requests[i]), 1u);
    EXPECT_TRUE(HasLine(requests[i], expected[i - 1]));
  }
}

// The session cookie of an https site never crosses the network in clear.
TEST_F(CookieTransferTest, ASecureCookieIsNotSentToAnHttpRedirectTarget) {
  // Static, so the PKI is built once for the process and outlives both servers.
  static const testing::TestPki pki;
  const testing::TestCertificate certificate = pki.Server(testing::TestPki::Kind::Good);
  testing::TestServerOptions tls;
  tls.Tls = &certificate;
  TestHttpServer plain(Route({{"/x", Reply("200 OK", {}, "plain")}}));
  TestHttpServer secure(
      Route({{"/login", Reply("302 Found",
                              {"Set-Cookie: session=s3cret; Secure; Path=/",
                               "Set-Cookie: lang=ja; Path=/", "Location: " + plain.Origin() + "/x"},
                              "")},
             {"/back", Reply("200 OK", {}, "secure")}}),
      tls);
  http.TlsCaFile = pki.CaFile();
  http.Get(secure.Origin() + "/login");
  EXPECT_EQ(http.Body, "plain");
  http.Get(secure.Origin() + "/back");

  ASSERT_EQ(plain.Requests().size(), 1u);
  EXPECT_TRUE(HasLine(plain.Requests()[0], "Cookie: lang=ja")) << plain.Requests()[0];
  // Searches the whole request, not only its Cookie line, so the value appears nowhere on the
  // plain connection.
  EXPECT_EQ(plain.Requests()[0].find("s3cret"), std::string::npos);
  ASSERT_EQ(secure.Requests().size(), 2u);
  // Back on https the Secure cookie is sent again, which shows it was kept and only withheld from
  // the http hop.
  EXPECT_TRUE(HasLine(secure.Requests()[1], "Cookie: session=s3cret; lang=ja"))
      << secure.Requests()[1];
}

// The clients of a run share the run's jar; a client without one keeps nothing.
TEST_F(CookieTransferTest, ClientsOfOneJarShareTheirCookies) {
  TestHttpServer server(Route(
      {{"/set", Reply("200 OK", {"Set-Cookie: a=1"}, "")}, {"/get", Reply("200 OK", {}, "")}}));
  auto jar = std::make_shared<TCookieJar>();
  THttpClient other;
  other.TimeOut = http.TimeOut;
  // Both clients hold the one shared jar, so what http stores from /set, other sends to /get.
  http.Cookies = other.Cookies = jar;
  http.Get(server.Origin() + "/set");
  other.Get(server.Origin() + "/get");
  THttpClient none;
  none.TimeOut = http.TimeOut;
  // With no jar the cookie from /set is kept nowhere, so the fourth request carries no Cookie
  // line.
  none.Cookies = nullptr;
  none.Get(server.Origin() + "/set");
  none.Get(server.Origin() + "/get");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_TRUE(HasLine(requests[1], "Cookie: a=1"));
  EXPECT_EQ(CookieLines(requests[3]), 0u);
}

}  // namespace
}  // namespace pellora
