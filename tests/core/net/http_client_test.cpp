/*
 * Tests THttpClient against the local test server. They cover the exact bytes of a request, sent
 * direct and through a proxy, and how ParseURL splits URLs. They also cover how a reply splits
 * into code, header and body, in memory or into files, and which text is refused before any
 * connection. Redirects, the header line bound, and the errors, time-outs and abort that end an
 * exchange complete the set. Most tests run Get and then compare what the server recorded against
 * the client's fields.
 */
#include "core/net/http/http_client.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <type_traits>

#include "core/net/socket/host_lookup.h"
#include "core/platform/int_conversion.h"
#include "net/expect_error.h"
#include "net/http_client_fixture.h"
#include "net/http_test_routes.h"
#include "net/test_http_server.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::FirstLine;
using testing::HasLine;
using testing::HttpClientTest;
using testing::Reply;
using testing::Route;
using testing::TestConnection;
using testing::TestHttpServer;
using Clock = std::chrono::steady_clock;

// ------------------------------------------------------------------ the request

TEST_F(HttpClientTest, RequestBytesWithAllHeaderValues) {
  TestHttpServer server(Answer(Reply("200 OK", {}, "ok")));
  // By the expected bytes, the first value goes out as User-Agent and the second as From; the last
  // two make the Authorization line.
  http.HeaderInfo = {"Agent/1", "me@example.org", "http://ref/", "user", "pass"};
  http.Cookies->Store("sid=7", {"127.0.0.1", "/", false}, CookieClockNow());
  http.Get(server.Origin() + "/dir/f001.jpg");
  ASSERT_EQ(server.Requests().size(), 1u);
  // The request uses HTTP/1.0, two Accept lines and a Content-type line even for a GET without a
  // body. Host carries the port because the test server listens on a non-default one.
  EXPECT_EQ(server.Requests()[0],
            "GET /dir/f001.jpg HTTP/1.0\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.Port()) +
                "\r\n"
                "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
                "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n"
                "User-Agent: Agent/1\r\n"
                "From: me@example.org\r\n"
                "Cookie: sid=7\r\n"
                "Referer: http://ref/\r\n"
                "Authorization: Basic dXNlcjpwYXNz\r\n"
                "Content-type: application/x-www-form-urlencoded\r\n"
                "\r\n");
  EXPECT_EQ(http.ReplyCode, 200);
  EXPECT_EQ(http.Body, "ok");
}

TEST_F(HttpClientTest, RequestBytesThroughAProxy) {
  TestHttpServer proxy(Answer(Reply("200 OK", {}, "via proxy")));
  http.Proxy = "127.0.0.1";
  http.ProxyPort = static_cast<uint32_t>(proxy.Port());
  http.Port = 0;
  http.HeaderInfo.UserId = "";  // no credentials: no Authorization line
  // A password without a user id adds nothing to the request.
  http.HeaderInfo.Password = "secret";
  http.Get("http://H");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // Through a proxy, the request line carries the absolute URL, Proxy-Connection comes first, and
  // the bare host gains the path /.
  EXPECT_EQ(proxy.Requests()[0],
            "GET http://H/ HTTP/1.0\r\n"
            "Proxy-Connection: Keep-Alive\r\n"
            "Host: H\r\n"
            "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
            "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n"
            "User-Agent: Pellora\r\n"
            "Content-type: application/x-www-form-urlencoded\r\n"
            "\r\n");
  EXPECT_EQ(http.CurrentUrl(), "http://H/");
  EXPECT_EQ(http.Body, "via proxy");
}

TEST_F(HttpClientTest, ParseURL) {
  const std::string long_path = "/" + std::string(300, 'p') + ".jpg";
  const struct {
    std::string url;
    std::string host;
    uint32_t port;
    std::string path;
    std::string current;
  } cases[] = {
      // Each row starts from the Host and Port the row before left behind.
      {"http://H", "H", 80, "/", "http://H/"},
      {"http://H:8080/a.jpg", "H", 8080, "/a.jpg", "http://H:8080/a.jpg"},
      {"/x", "H", 8080, "/x", "/x"},
      {"http://H/b.jpg", "H", 80, "/b.jpg", "http://H/b.jpg"},
      {"HTTP://h2/x?y=1", "h2", 80, "/x?y=1", "HTTP://h2/x?y=1"},
      {"gopher://g/x", "g", 70, "/x", "gopher://g/x"},
      {"ftp://f", "f", 21, "/", "ftp://f/"},
      {"host3:81/a/b", "host3", 81, "/a/b", "host3:81/a/b"},
      {"https://s/x", "s", 443, "/x", "https://s/x"},
      {"https://s:8443", "s", 8443, "/", "https://s:8443/"},
      {"http://[::1]:8080/v6", "::1", 8080, "/v6", "http://[::1]:8080/v6"},
      {"http://[2001:db8::2]/v6", "2001:db8::2", 80, "/v6", "http://[2001:db8::2]/v6"},
      {"http://H" + long_path, "H", 80, long_path, "http://H" + long_path},
      // A path in UTF-8 goes as browsers send it; ASCII and the host as written.
      {"http://H/写真/é.jpg?q=ü", "H", 80, "/%E5%86%99%E7%9C%9F/%C3%A9.jpg?q=%C3%BC",
       "http://H/%E5%86%99%E7%9C%9F/%C3%A9.jpg?q=%C3%BC"},
      {"http://H/a%20b c/%C3%A9", "H", 80, "/a%20b c/%C3%A9", "http://H/a%20b c/%C3%A9"},
      {"http://bücher.test/ü", "bücher.test", 80, "/%C3%BC", "http://bücher.test/%C3%BC"},
  };
  // A row with a scheme resets the port to that scheme's default (gopher 70, ftp 21, https 443).
  // The scheme's case is kept in CurrentUrl, and brackets are stripped from an IPv6 Host.
  for (const auto& c : cases) {
    http.SetCurrentUrl(c.url);
    http.ParseURL();
    EXPECT_EQ(http.Host, c.host) << c.url;
    EXPECT_EQ(http.Port, c.port) << c.url;
    EXPECT_EQ(http.RequestPath(), c.path) << c.url;
    EXPECT_EQ(http.CurrentUrl(), c.current) << c.url;
  }
  // An empty current URL makes ParseURL throw before any lookup.
  http.SetCurrentUrl("");
  EXPECT_THROW(http.ParseURL(), std::runtime_error);
  const std::pair<std::string, std::string> errors[] = {
      {"", "Empty URL"},
  };
  // Get with an empty URL must give a plain runtime_error with the message "Empty URL". The
  // ESockError handler comes first, so a socket error is flagged instead of passing the message
  // check.
  for (const auto& [url, message] : errors) {
    try {
      http.Get(url);
      ADD_FAILURE() << url;
    } catch (const ESockError&) {
      ADD_FAILURE() << "not a socket error: " << url;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
  // A non-numeric, above-65535 or empty port, and an unclosed or trailing bracket, all end in
  // EConvertError.
  for (const char* url :
       {"http://H:abc/", "http://H:70000/", "http://H:/", "http://[::1/", "http://[::1]x/"}) {
    http.SetCurrentUrl(url);
    EXPECT_THROW(http.ParseURL(), EConvertError) << url;
  }
}

// ------------------------------------------------------------------ the reply

TEST_F(HttpClientTest, StatusHeaderAndBodyOfReplies) {
  const struct {
    const char* name;
    std::string reply;
    int code;
    std::string header;
    std::string body;
    int successes, failures;
  } cases[] = {
      {"ok", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200,
       "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n", "hello", 1, 0},
      {"1.1 not found", "HTTP/1.1 404 Not Found\r\n\r\n<p>missing</p>", 404,
       "HTTP/1.1 404 Not Found\r\n\r\n", "<p>missing</p>", 0, 1},
      {"no reason, LF only", "HTTP/1.0 206\nX: y\n\npart", 206, "HTTP/1.0 206\nX: y\n\n", "part", 1,
       0},
      {"no status code", "HTTP/1.0\r\n\r\nx", 0, "HTTP/1.0\r\n\r\n", "x", 1, 0},
      {"data without header", "just data\nmore\n\nrest", 0, "just data\nmore\n\n", "rest", 1, 0},
      {"server error", "HTTP/1.0 500 Oops\r\n\r\n", 500, "HTTP/1.0 500 Oops\r\n\r\n", "", 0, 1},
  };
  // Per the expectations, a code of 400 or more counts as failure. Code 0, from a status line
  // without a code or no status line at all, counts as success. The header holds everything
  // through the empty line, with LF-only ends kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(Answer(c.reply));
    int successes = 0, failures = 0;
    http.OnSuccess = [&](CmdType) { ++successes; };
    http.OnFailure = [&](CmdType) { ++failures; };
    http.Get(server.Origin() + "/f");
    EXPECT_EQ(http.ReplyCode, c.code);
    EXPECT_EQ(http.Header, c.header);
    EXPECT_EQ(http.Body, c.body);
    EXPECT_EQ(successes, c.successes);
    EXPECT_EQ(failures, c.failures);
    // The connection is closed after each reply, whatever its code.
    EXPECT_FALSE(http.Connected());
  }
  // The first case had Content-Length 5; after the last reply, which has none, the value reads 0.
  EXPECT_EQ(http.ExpectedLength, 0);  // emptied for every reply
}

TEST_F(HttpClientTest, BinaryBodyToFileIsByteExact) {
  // A fixed seed gives the same 6 MiB + 3 byte body on every run.
  std::mt19937 random(42);
  std::string body(6 * 1024 * 1024 + 3, '\0');
  for (char& c : body) c = static_cast<char>(random() & 0xff);
  // Line ends and NUL bytes right after the header would break any handling of the body as text or
  // lines.
  body.replace(0, 8, "\r\n\r\n\0\n\r\0", 8);  // line ends and zeros right at the start
  TestHttpServer server(
      Answer(Reply("200 OK", {"Content-Length: " + std::to_string(body.size())}, body)));
  http.InputFileMode = true;
  // With OutputFileMode, Header names a file that receives the reply header, as read back below.
  http.OutputFileMode = true;
  http.Body = dir.Path("body.bin");
  http.Header = dir.Path("head.txt");
  int packets = 0;
  http.OnPacketRecvd = [&](TStreamSocket&) { ++packets; };
  http.Get(server.Origin() + "/big.bin");
  EXPECT_EQ(http.ReplyCode, 200);
  EXPECT_EQ(http.ExpectedLength, static_cast<int64_t>(body.size()));
  EXPECT_EQ(http.ReceivedCount, static_cast<int64_t>(body.size()));
  // More than one packet callback shows the body arrived in pieces and was written as it came.
  EXPECT_GT(packets, 1);
  EXPECT_TRUE(testing::ReadFileBytes(http.Body) == body);
  EXPECT_EQ(testing::ReadFileBytes(http.Header),
            "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
}

// A body file swapped for a link while the reply was on its way (someone else with
// write access to the folder) is not written through: the file it points at stays.
TEST_F(HttpClientTest, ABodyFileThatIsALinkIsNotWrittenThrough) {
  TestHttpServer server(Answer(Reply("200 OK", {"Content-Length: 4"}, "EVIL")));
  std::ofstream(dir.Path("precious.txt")) << "mine";
  http.InputFileMode = true;
  http.Body = dir.Path("body.bin");
  // OnBodyStart runs after the header is read and before any body byte is written, so the link
  // replaces the body path at that point.
  http.OnBodyStart = [&](TStreamSocket&) {
    ASSERT_EQ(::symlink(dir.Path("precious.txt").c_str(), http.Body.c_str()), 0);
  };
  // The write fails with EFileError, and the linked file keeps its content.
  EXPECT_THROW(http.Get(server.Origin() + "/f.bin"), EFileError);
  EXPECT_EQ(testing::ReadFileBytes(dir.Path("precious.txt")), "mine");
}

// ------------------------------------------------------------------ redirects

TEST_F(HttpClientTest, LineBreaksAndZerosNeverReachTheWire) {
  TestHttpServer server(Answer(Reply("200 OK", {}, "ok")));
  const std::string origin = server.Origin();
  const struct {
    const char* name;
    std::function<void(THttpClient&)> setup;
    std::string url;
  } cases[] = {
      {"URL", [](THttpClient&) {}, origin + "/a\r\nX-Injected: 1"},
      {"URL with LF only", [](THttpClient&) {}, origin + "/a\nb"},
      {"referer", [](THttpClient& h) { h.HeaderInfo.Referer = "http://r/\r\nX: 1"; },
       origin + "/a"},
      {"from with zero", [](THttpClient& h) { h.HeaderInfo.LocalProgram = std::string("a\0b", 3); },
       origin + "/a"},
      {"agent", [](THttpClient& h) { h.HeaderInfo.LocalMailAddress = "x\ry"; }, origin + "/a"},
  };
  // Each case builds a fresh client so one case's header values do not carry over to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    THttpClient client;
    client.TimeOut = 5000;
    c.setup(client);
    EXPECT_THROW(client.Get(c.url), ERequestTextError);
  }
  // No case opened a connection: the text is checked before connecting.
  EXPECT_EQ(server.Connections(), 0);

  // No failure of the connection: nothing that retries those tries it again.
  testing::ExpectError<ERequestTextError>(
      [&] { http.Get(origin + "/a\r\nX: 1"); },
      "Request not sent: the URL contains a line break or zero byte (CR, LF or NUL)");
  // A compile-time check: making ERequestTextError a socket error would stop the build.
  static_assert(!std::is_base_of_v<ESockError, ERequestTextError>);
}

TEST_F(HttpClientTest, NonAsciiPathGoesPercentEncodedDirectAndThroughAProxy) {
  TestHttpServer server(Answer(Reply("200 OK", {}, "ok")));
  http.Get(server.Origin() + "/写真 1/é.jpg");
  // The proxy is the same test server, so the second request also lands in its Requests.
  http.Proxy = "127.0.0.1";
  http.ProxyPort = static_cast<uint32_t>(server.Port());
  http.Get("http://bücher.test/ü");
  ASSERT_EQ(server.Requests().size(), 2u);
  // Only non-ASCII bytes are encoded; the space in the path goes as it is.
  EXPECT_EQ(FirstLine(server.Requests()[0]), "GET /%E5%86%99%E7%9C%9F 1/%C3%A9.jpg HTTP/1.0");
  // The host stays as written in the absolute URL; only the path is encoded.
  EXPECT_EQ(FirstLine(server.Requests()[1]), "GET http://bücher.test/%C3%BC HTTP/1.0");
}

TEST_F(HttpClientTest, InjectedLocationIsRefusedBeforeTheSecondRequest) {
  TestHttpServer server([](TestConnection& connection) {
    connection.ReadRequest();
    // A bare CR inside the Location value, with no LF, would start a second header line.
    connection.Send("HTTP/1.0 302 Found\r\nLocation: /next\rX-Injected: 1\r\n\r\n");
  });
  // Refused before any second request, so the server saw one.
  EXPECT_THROW(http.Get(server.Origin() + "/a"), ESockError);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpClientTest, OverlongHeaderLineEndsTheExchange) {
  // 70000 bytes exceed the 65536-byte bound on a single line.
  TestHttpServer server(
      Answer("HTTP/1.0 200 OK\r\nX-Long: " + std::string(70000, 'v') + "\r\n\r\nbody"));
  try {
    http.Get(server.Origin() + "/a");
    ADD_FAILURE() << "no error";
  } catch (const ESockError& error) {
    EXPECT_EQ(std::string(error.what()), "Line longer than 65536 bytes received");
  }
  EXPECT_FALSE(http.Connected());
  // A long but legal Location is followed whole, not cut.
  const std::string long_path = "/" + std::string(600, 'q');
  // "Location: " plus the 601-byte path makes a 611-byte line, far below the bound.
  TestHttpServer redirecting(Route({{"/start", Reply("302 Found", {"Location: " + long_path}, "")},
                                    {long_path, Reply("200 OK", {}, "found")}}));
  http.Get(redirecting.Origin() + "/start");
  EXPECT_EQ(http.Body, "found");
  EXPECT_EQ(FirstLine(redirecting.Requests()[1]), "GET " + long_path + " HTTP/1.0");
}

// ------------------------------------------------------------------ failures and time-outs

TEST_F(HttpClientTest, ConnectionFailures) {
  // Port 0 so each URL decides the port.
  http.Port = 0;
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/a",
       "10061:Connection refused"},
      {"http://pellora-no-such-host.invalid/a", "Null Remote Address"},
  };
  // UnusedPort gives a port nobody listens on, so the connection is refused; the .invalid domain
  // never resolves, which gives the lookup's message.
  for (const auto& [url, message] : cases) {
    try {
      http.Get(url);
      ADD_FAILURE() << url;
    } catch (const ESockError& error) {
      EXPECT_EQ(std::string(error.what()), message) << url;
    }
    EXPECT_FALSE(http.Connected());
  }
}

// A header that trickles in (a byte every 100 ms) is no silence: its message
// names the bound it missed.
TEST_F(HttpClientTest, SilentServerTimesOut) {
  const struct {
    const char* name;
    std::string sent_first;
    bool to_file;
    const char* message;
    bool trickles = false;  // sent_first goes a byte every 100 ms
  } cases[] = {
      {"header", "", true, "Socket readln aborted"},
      {"body to file", "HTTP/1.0 200 OK\r\n\r\nstart", true, "Socket send aborted"},
      {"body to string", "HTTP/1.0 200 OK\r\n\r\nstart", false, "Socket capture aborted"},
      {"header trickles", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nstart", true,
       "Reply header not complete within 300 ms, although bytes were arriving", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server([&](TestConnection& connection) {
      connection.ReadRequest();
      if (c.trickles) {
        // Each byte is followed by a 100 ms read, so no gap reaches 300 ms while the whole header
        // takes seconds. The client must still stop at 300 ms in total. PeerClosed ends the
        // handler once the client gives up.
        for (const char byte : c.sent_first) {
          connection.Send(std::string(1, byte));
          connection.ReadSome(100ms);
          if (connection.PeerClosed()) return;
        }
      } else {
        connection.Send(c.sent_first);
      }
      // Keeps the connection open after sending, so only the client's time-out can end the
      // exchange.
      connection.WaitForClose();
    });
    // 300 ms bounds the wait; the expected message names the phase that was stuck: the header
    // line, the body into a file, or the body into the string.
    http.TimeOut = 300;
    http.InputFileMode = c.to_file;
    http.Body = c.to_file ? dir.Path("body") : "";
    const auto start = Clock::now();
    try {
      http.Get(server.Origin() + "/a");
      ADD_FAILURE() << "no time-out";
    } catch (const EAbortError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    // At least the full time-out, and far less than the seconds the trickle would need.
    EXPECT_GE(Clock::now() - start, 300ms);
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_FALSE(http.Connected());
  }
}

TEST_F(HttpClientTest, AbortFromThePumpEndsGetAndTheNextGetWorks) {
  // Atomic because the server's handler reads it while the test changes it.
  std::atomic<bool> stall{true};
  TestHttpServer server([&](TestConnection& connection) {
    connection.ReadRequest();
    if (stall) {
      connection.WaitForClose();
      return;
    }
    connection.Send(Reply("200 OK", {}, "fine"));
  });
  http.TimeOut = 0;  // only the abort can end the wait
  const auto start = Clock::now();
  // OnPump runs while Get waits; after 500 ms it calls Abort, the only way out since TimeOut is 0.
  http.OnPump = [&] {
    if (Clock::now() - start > 500ms) http.Abort();
  };
  EXPECT_THROW(http.Get(server.Origin() + "/a"), EAbortError);
  EXPECT_FALSE(http.Connected());
  // Cleared first, since start already lies over 500 ms back and the hook would abort the next Get
  // at once.
  http.OnPump = nullptr;
  stall = false;
  // Succeeds: the abort left nothing behind that fails the next exchange.
  http.Get(server.Origin() + "/a");
  EXPECT_EQ(http.ReplyCode, 200);
  EXPECT_EQ(http.Body, "fine");
}

TEST_F(HttpClientTest, NoDescriptorsLeftAfterFailingExchanges) {
  // Counted before the server and client exist; the block below destroys both before counting
  // again.
  const int before = testing::OpenDescriptorCount();
  {
    TestHttpServer server(Route({{"/ok", Reply("200 OK", {}, "ok")},
                                 {"/long", "HTTP/1.0 200 OK\r\nX: " + std::string(70000, 'v')}}));
    THttpClient client;
    client.TimeOut = 2000;
    client.InputFileMode = true;
    client.Body = dir.Path("body");
    client.Get(server.Origin() + "/ok");
    EXPECT_THROW(client.Get(server.Origin() + "/long"), ESockError);
    // Refused before connecting, so no socket is opened for it.
    EXPECT_THROW(client.Get(server.Origin() + "/bad\r\n"), ERequestTextError);
    EXPECT_THROW(client.Get("http://localhost:" + std::to_string(testing::UnusedPort()) + "/"),
                 ESockError);
    // A body path in a folder that does not exist makes opening the body file fail.
    client.Body = dir.Path("missing-folder/body");
    EXPECT_THROW(client.Get(server.Origin() + "/ok"), EFileError);
  }
  // Waits up to 500 × 10 ms = 5 s for host lookups, such as the one for "localhost", to finish, so
  // the count is not taken while one is still running.
  for (int i = 0; i < 500 && THostLookup::Running() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(testing::OpenDescriptorCount(), before);
}

}  // namespace
}  // namespace pellora
