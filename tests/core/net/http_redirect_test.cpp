// Redirects: which are followed, where they lead, and what goes with them.
#include "core/net/http/http_client.h"

#include <gtest/gtest.h>

#include <string>

#include "net/http_client_fixture.h"
#include "net/http_test_routes.h"
#include "net/test_http_server.h"

namespace pellora {
namespace {

using testing::Answer;
using testing::FirstLine;
using testing::HasLine;
using testing::HttpClientTest;
using testing::Reply;
using testing::Route;
using testing::TestConnection;
using testing::TestHttpServer;

// The 302 from first sets a cookie and points at second, so one Get makes two requests. The first
// request carries Authorization but no Cookie, because sid=42 only arrives in its reply. Second
// then gets neither of them.
TEST_F(HttpClientTest, RedirectToAnotherHostCarriesNeitherTheCookieNorTheCredentials) {
  TestHttpServer second(Answer(Reply("200 OK", {"X-Second: yes"}, "second body")));
  const std::string target = "http://localhost:" + std::to_string(second.Port()) + "/x";
  TestHttpServer first(
      Answer(Reply("302 Found", {"Set-Cookie: sid=42; path=/", "Location: " + target}, "moved")));
  http.HeaderInfo.UserId = "user";
  http.HeaderInfo.Password = "pass";
  int redirects = 0;
  http.OnRedirect = [&](bool&) { ++redirects; };
  http.Get(first.Origin() + "/start");

  EXPECT_EQ(http.ReplyCode, 200);
  EXPECT_EQ(http.Body, "second body");
  // Header and Body describe only the last reply; the 302's header and its body "moved" are not
  // kept.
  EXPECT_EQ(http.Header, "HTTP/1.0 200 OK\r\nX-Second: yes\r\n\r\n");
  EXPECT_EQ(http.CurrentUrl(), target);
  // OnRedirect runs once for each redirect followed, here the single 302.
  EXPECT_EQ(redirects, 1);
  ASSERT_EQ(first.Requests().size(), 1u);
  ASSERT_EQ(second.Requests().size(), 1u);
  EXPECT_TRUE(HasLine(first.Requests()[0], "Authorization: Basic dXNlcjpwYXNz"));
  EXPECT_EQ(first.Requests()[0].find("Cookie"), std::string::npos);
  EXPECT_EQ(FirstLine(second.Requests()[0]), "GET /x HTTP/1.0");
  // The Host line is rebuilt from the Location, with the second server's port, rather than copied
  // from the first request.
  EXPECT_TRUE(HasLine(second.Requests()[0], "Host: localhost:" + std::to_string(second.Port())));
  EXPECT_EQ(second.Requests()[0].find("Cookie"), std::string::npos);
  EXPECT_EQ(second.Requests()[0].find("Authorization"), std::string::npos);

  // The cookie stays for later requests to the host that set it; credentials are back
  // for the host they were given for.
  http.Get(first.Origin() + "/again");
  EXPECT_TRUE(HasLine(first.Requests()[1], "Cookie: sid=42"));
  EXPECT_TRUE(HasLine(first.Requests()[1], "Authorization: Basic dXNlcjpwYXNz"));
  // Asking second directly still sends no cookie, because sid=42 belongs to the host that set it.
  http.Get(target);
  EXPECT_EQ(second.Requests()[1].find("Cookie"), std::string::npos);
}

// The second Location "y" has no leading slash, so it resolves against "/dir/x" and replaces its
// last segment, giving "/dir/y". All three requests go to one host and port, so the credentials
// are sent each time.
TEST_F(HttpClientTest, RelativeRedirectsKeepHostAndPort) {
  TestHttpServer server(Route({{"/start", Reply("301 Moved", {"Location: /dir/x"}, "")},
                               {"/dir/x", Reply("302 Found", {"Location: y"}, "")},
                               {"/dir/y", Reply("200 OK", {}, "arrived")}}));
  http.HeaderInfo.UserId = "user";
  http.HeaderInfo.Password = "pass";
  http.Get(server.Origin() + "/start");
  EXPECT_EQ(http.ReplyCode, 200);
  EXPECT_EQ(http.Body, "arrived");
  EXPECT_EQ(http.CurrentUrl(), server.Origin() + "/dir/y");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(FirstLine(requests[1]), "GET /dir/x HTTP/1.0");
  EXPECT_EQ(FirstLine(requests[2]), "GET /dir/y HTTP/1.0");
  for (const auto& request : requests) {
    EXPECT_TRUE(HasLine(request, "Authorization: Basic dXNlcjpwYXNz")) << request;
  }
}

// Each case's reply ends the Get and becomes its ReplyCode. The endless 302 loop stops after
// kMaxRedirects + 1 requests. 299, 304 and 305 are not followed even with a Location, and a 302
// whose Location is missing or only whitespace is not followed either.
TEST_F(HttpClientTest, RedirectsThatEndTheExchange) {
  const struct {
    const char* name;
    std::string reply;
    int code;
    size_t requests;
  } cases[] = {
      {"endless loop", Reply("302 Found", {"Location: /loop"}, ""), 302,
       THttpClient::kMaxRedirects + 1},
      {"299", Reply("299 Odd", {"Location: /other"}, ""), 299, 1},
      {"304", Reply("304 Not Modified", {}, ""), 304, 1},
      {"305", Reply("305 Use Proxy", {"Location: /other"}, ""), 305, 1},
      {"302 without Location", Reply("302 Found", {}, ""), 302, 1},
      {"302 with a blank Location", Reply("302 Found", {"Location:  \t "}, ""), 302, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh server, so the request count belongs to that case alone.
    TestHttpServer server(Answer(c.reply));
    http.Get(server.Origin() + "/loop");
    EXPECT_EQ(http.ReplyCode, c.code);
    EXPECT_EQ(server.Requests().size(), c.requests);
  }
}

// Each status gets a fresh server, and the followed request is always a GET of the Location path.
TEST_F(HttpClientTest, EveryRedirectStatusIsFollowedAsAGet) {
  for (const char* status : {"300 Multiple Choices", "301 Moved Permanently", "302 Found",
                             "303 See Other", "307 Temporary Redirect", "308 Permanent Redirect"}) {
    SCOPED_TRACE(status);
    TestHttpServer server(Route({{"/start", Reply(status, {"Location: /target"}, "moved")},
                                 {"/target", Reply("200 OK", {}, "arrived")}}));
    http.Get(server.Origin() + "/start");
    EXPECT_EQ(http.ReplyCode, 200);
    EXPECT_EQ(http.Body, "arrived");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(FirstLine(server.Requests()[1]), "GET /target HTTP/1.0");
  }
}

// Every case starts from "/d/f1.jpg". "../" climbs one level, the fragment is dropped, and a bare
// "?q" keeps the path and replaces only the query. Surrounding blanks are trimmed, while an inner
// space and the two UTF-8 bytes are percent-encoded.
TEST_F(HttpClientTest, RelativeLocationsResolveAgainstTheUrlAskedFor) {
  const struct {
    const char* location;
    const char* request_line;
  } cases[] = {
      {"x", "GET /d/x HTTP/1.0"},
      {"../e/x", "GET /e/x HTTP/1.0"},
      {"./x?k=1#frag", "GET /d/x?k=1 HTTP/1.0"},
      {"?q", "GET /d/f1.jpg?q HTTP/1.0"},
      {"  /a b/\xC3\xA9.jpg ", "GET /a%20b/%C3%A9.jpg HTTP/1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    // Only the original request line gets the 302; the followed request gets 200, so a wrongly
    // resolved path still arrives and shows up in the second request line.
    TestHttpServer server([&](TestConnection& connection) {
      const std::string request = connection.ReadRequest();
      connection.Send(FirstLine(request) == "GET /d/f1.jpg HTTP/1.0"
                          ? Reply("302 Found", {std::string("Location: ") + c.location}, "")
                          : Reply("200 OK", {}, "arrived"));
    });
    http.Get(server.Origin() + "/d/f1.jpg");
    EXPECT_EQ(http.Body, "arrived");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(FirstLine(server.Requests()[1]), c.request_line);
  }
  // "//host/path" keeps the scheme of the URL asked for.
  TestHttpServer second(Answer(Reply("200 OK", {}, "second")));
  // second is started first, because its port must be known before the Location can be built.
  TestHttpServer first(Answer(
      Reply("302 Found", {"Location: //localhost:" + std::to_string(second.Port()) + "/p"}, "")));
  http.Get(first.Origin() + "/d/f1.jpg");
  EXPECT_EQ(http.Body, "second");
  EXPECT_EQ(http.CurrentUrl(), "http://localhost:" + std::to_string(second.Port()) + "/p");
}

// A Location that is not followed fails the request with the reason; the reply that
// pointed there is no file, and nothing else is asked for.
TEST_F(HttpClientTest, LocationsThatAreNotFollowedFailTheRequest) {
  const struct {
    std::string location;
    std::string message;
  } cases[] = {
      {"file:///etc/passwd",
       "Redirect refused: the Location is a \"file:\" URL, and only http and https are "
       "followed"},
      {"mailto:x@y",
       "Redirect refused: the Location is a \"mailto:\" URL, and only http and https are "
       "followed"},
      {"/a\x01"
       "b",
       "Redirect refused: the Location contains a control byte (0x01)"},
      {"/a\tb", "Redirect refused: the Location contains a control byte (0x09)"},
      {"http://127.0.0.1:99999/x",
       "Redirect refused: \"99999\" in the Location is not a port number (1-65535)"},
  };
  // For every case one request is made and ERedirectError carries the case's message. CurrentUrl
  // stays at the URL asked for.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    TestHttpServer server(Answer(Reply("302 Found", {"Location: " + c.location}, "moved")));
    const std::string url = server.Origin() + "/d/f1.jpg";
    try {
      http.Get(url);
      // Reached only if Get returns without throwing, which means the Location was accepted.
      ADD_FAILURE() << "followed";
    } catch (const ERedirectError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    // A second request here would mean the refused Location was fetched anyway.
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(http.CurrentUrl(), url);
  }
}

TEST_F(HttpClientTest, ThroughAForwardingProxyIncludingARelativeRedirect) {
  TestHttpServer origin(Route({{"/a.jpg", Reply("302 Found", {"Location: /b.jpg"}, "")},
                               {"/b.jpg", Reply("200 OK", {}, "image b")}}));
  TestHttpServer proxy(testing::ForwardAsProxy);
  // The client connects to the proxy's port rather than the origin's. The relative "/b.jpg" still
  // resolves against the origin URL, not against the proxy address.
  http.Proxy = "127.0.0.1";
  http.ProxyPort = static_cast<uint32_t>(proxy.Port());
  http.Get(origin.Origin() + "/a.jpg");
  EXPECT_EQ(http.ReplyCode, 200);
  EXPECT_EQ(http.Body, "image b");
  const auto requests = origin.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The proxy always receives the full URL, also after a redirect to "/b.jpg".
  EXPECT_EQ(FirstLine(requests[0]), "GET " + origin.Origin() + "/a.jpg HTTP/1.0");
  EXPECT_EQ(FirstLine(requests[1]), "GET " + origin.Origin() + "/b.jpg HTTP/1.0");
  // The proxy keep-alive line is sent on the redirected request as well, not only on the first.
  EXPECT_TRUE(HasLine(requests[1], "Proxy-Connection: Keep-Alive"));
}

// ------------------------------------------------------------------ unsafe input

}  // namespace
}  // namespace pellora
