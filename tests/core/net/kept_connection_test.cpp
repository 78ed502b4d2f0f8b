// A kept connection carries the next request only when nothing unasked waits on
// it, and a reply that was not for the request sends it again on a new one. Over
// plain HTTP and over TLS alike.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/net/http/http_client.h"
#include "net/http_test_routes.h"
#include "net/test_http_server.h"
#include "net/test_pki.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::HasLine;
using testing::Reply;
using testing::TestConnection;
using testing::TestHttpServer;
using testing::TestServerOptions;

const testing::TestPki& Pki() {
  static const testing::TestPki pki;
  return pki;
}

TestServerOptions Options(bool tls) {
  static const testing::TestCertificate certificate = Pki().Server(testing::TestPki::Kind::Good);
  TestServerOptions options;
  if (tls) options.Tls = &certificate;
  return options;
}

std::string PathOf(const std::string& request) {
  const size_t start = request.find(' ') + 1;
  return request.substr(start, request.find(' ', start) - start);
}

// "file <path>" with its length, kept open.
std::string FileReply(const std::string& request) {
  const std::string body = "file " + PathOf(request);
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class KeptConnectionTest : public ::testing::TestWithParam<bool> {
 protected:
  KeptConnectionTest() {
    http.TimeOut = 5000;
    http.KeepConnection = true;
    http.TlsCaFile = Pki().CaFile();
  }
  THttpClient http;
};

TEST_P(KeptConnectionTest, BytesWaitingOnAKeptConnectionMeanANewOne) {
  const struct {
    const char* name;
    std::string first_reply;          // of each connection; the server then serves on
    std::chrono::milliseconds pause;  // between the reply's body and its extra bytes
    std::string extra;
  } cases[] = {
      {"a smuggled reply", "", 0ms, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nEVIL!"},
      {"a smuggled reply after a while", "", 100ms,
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nEVIL!"},
      {"a body longer than its length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nfile /a", 0ms,
       ""},
      {"a stray line end", "", 0ms, "\r\n"},
      {"a 408 on the idle connection", "", 100ms,
       "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> served{false};
    TestHttpServer server(
        [&](TestConnection& connection) {
          // Only the first reply of the first connection misbehaves.
          for (bool first = !served.exchange(true);; first = false) {
            const std::string request = connection.ReadRequest();
            if (request.empty()) return;
            connection.Send(first && !c.first_reply.empty() ? c.first_reply : FileReply(request));
            if (!first) continue;
            connection.Pause(c.pause);
            connection.Send(c.extra);
          }
        },
        Options(GetParam()));
    http.Get(server.Origin() + "/a");
    std::this_thread::sleep_for(300ms);  // whatever comes after the body is there now
    http.Get(server.Origin() + "/b");
    EXPECT_EQ(http.ReplyCode, 200);
    EXPECT_EQ(http.Body, "file /b");
    EXPECT_EQ(server.Connections(), 2);
    http.Get(server.Origin() + "/c");  // the new connection is kept in turn
    EXPECT_EQ(http.Body, "file /c");
    EXPECT_EQ(server.Connections(), 2);
    http.Disconnect();
  }
}

TEST_P(KeptConnectionTest, AReplyNotMeantForTheRequestSendsItAgainOnANewConnection) {
  const struct {
    const char* name;
    std::string answer;  // to the second request on the first connection, which then closes
  } cases[] = {
      {"408 from a server that gave up the idle connection",
       "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 7\r\n\r\ntoo late"},
      {"a stray line end", "\r\n"},
      // The end of a body longer than its length, sent after the request went.
      {"the rest of the last body first",
       "rest of a body longer than its length\r\n" + FileReply("GET /b HTTP/1.0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(
        [&](TestConnection& connection) {
          for (int served = 0;; ++served) {
            const std::string request = connection.ReadRequest();
            if (request.empty()) return;
            if (served == 1 && PathOf(request) == "/b") {
              connection.Send(c.answer);
              return;
            }
            connection.Send(FileReply(request));
          }
        },
        Options(GetParam()));
    http.Get(server.Origin() + "/a");
    http.Get(server.Origin() + "/b");
    EXPECT_EQ(http.ReplyCode, 200);
    EXPECT_EQ(http.Body, "file /b");
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(server.Requests().size(), 3u);
    http.Disconnect();
  }
  // On a new connection a 408 is the reply.
  TestHttpServer fresh(
      testing::Answer("HTTP/1.1 408 Request Timeout\r\nContent-Length: 4\r\n\r\nslow"),
      Options(GetParam()));
  http.Get(fresh.Origin() + "/a");
  EXPECT_EQ(http.ReplyCode, 408);
  EXPECT_EQ(http.Body, "slow");
  EXPECT_EQ(fresh.Requests().size(), 1u);
}

TEST_P(KeptConnectionTest, AChunkedReplyKeepsTheConnectionUnlessItAlsoHasALength) {
  for (const bool with_length : {false, true}) {
    SCOPED_TRACE(with_length ? "chunked and a length" : "chunked");
    TestHttpServer server(
        [&](TestConnection& connection) {
          for (;;) {
            const std::string request = connection.ReadRequest();
            if (request.empty()) return;
            const std::string body = "file " + PathOf(request);
            char size[16];
            std::snprintf(size, sizeof size, "%zx", body.size());
            connection.Send(std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n") +
                            (with_length ? "Content-Length: 3\r\n" : "") + "\r\n" + size + "\r\n" +
                            body + "\r\n0\r\n\r\n");
          }
        },
        Options(GetParam()));
    for (const char* path : {"/a", "/b", "/c"}) {
      http.Get(server.Origin() + path);
      EXPECT_EQ(http.Body, std::string("file ") + path);
    }
    EXPECT_EQ(server.Connections(), with_length ? 3 : 1);
    http.Disconnect();
  }
}

TEST_P(KeptConnectionTest, AReplyThatSaysCloseAnywhereEndsTheConnection) {
  for (const char* fields :
       {"Connection: close, keep-alive\r\n", "Connection: close\r\nConnection: keep-alive\r\n",
        "Connection: keep-alive\r\nProxy-Connection: close\r\n"}) {
    SCOPED_TRACE(fields);
    // This server would answer more on the connection: only its words end it.
    TestHttpServer server(
        [&](TestConnection& connection) {
          for (std::string request; !(request = connection.ReadRequest()).empty();) {
            connection.Send(std::string("HTTP/1.1 200 OK\r\n") + fields +
                            "Content-Length: 2\r\n\r\nok");
          }
        },
        Options(GetParam()));
    for (const char* path : {"/a", "/b"}) {
      http.Get(server.Origin() + path);
      EXPECT_EQ(http.Body, "ok");
    }
    EXPECT_EQ(server.Connections(), 2);
    http.Disconnect();
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, KeptConnectionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
}  // namespace pellora
