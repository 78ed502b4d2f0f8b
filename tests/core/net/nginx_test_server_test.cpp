// The nginx test server seen by a hand-made client: HTTP/2 on one listener, HTTP/1.1
// only on the other, the test's folder served on both, and each request in the log.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "net/nginx_test_server.h"
#include "net/raw_h2_client.h"

namespace pellora {
namespace {

using testing::kFrameSettings;
using testing::NginxTestServer;
using testing::RawTlsClient;

// ALPN wire format puts a length byte before each name, 2 for "h2" and 8 for "http/1.1"; offering
// both shows which one each listener picks.
constexpr std::string_view kBothProtocols = "\x02h2\x08http/1.1";

TEST(NginxTestServerTest, ServesTheFolderOverBothListenersAndLogsEachRequest) {
  testing::NginxTestServerOptions options;
  options.Http1Listener = true;
  NginxTestServer nginx(options);
  const std::string bytes = testing::RandomBytes(3000, 7);
  std::ofstream(nginx.Root() + "/a.bin", std::ios::binary) << bytes;

  {
    // The HTTP/2 listener must pick h2, and an HTTP/2 server's first frame is SETTINGS.
    RawTlsClient client(nginx.Port(), nginx.CaFile(), kBothProtocols);
    ASSERT_TRUE(client.Connected()) << nginx.ErrorLog();
    EXPECT_EQ(client.Alpn(), "h2");
    const auto preface = client.ReadFrame();
    ASSERT_TRUE(preface);
    EXPECT_EQ(preface->Type, kFrameSettings);
    EXPECT_EQ(client.Get("/a.bin", "127.0.0.1", {}), bytes);
  }
  {
    // This listener has no http2 flag, so from the same offer it picks http/1.1.
    RawTlsClient client(nginx.Http1Port(), nginx.CaFile(), kBothProtocols);
    ASSERT_TRUE(client.Connected()) << nginx.ErrorLog();
    EXPECT_EQ(client.Alpn(), "http/1.1");
    ASSERT_TRUE(
        client.Write("GET /a.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=1000-\r\n\r\n"));
    EXPECT_EQ(client.ReadHeader().substr(0, 12), "HTTP/1.1 206");
    EXPECT_EQ(client.Read(2000), bytes.substr(1000));
  }

  // The HTTP/2 request ended first, so its line comes first.
  const auto log = nginx.AccessLog(2);
  ASSERT_EQ(log.size(), 2u) << nginx.ErrorLog();
  EXPECT_EQ(log[0].Protocol, "HTTP/2.0");
  EXPECT_EQ(log[0].Port, nginx.Port());
  EXPECT_EQ(log[0].Status, 200);
  EXPECT_EQ(log[0].Uri, "/a.bin");
  EXPECT_EQ(log[0].BodyBytes, 3000);
  EXPECT_EQ(log[1].Protocol, "HTTP/1.1");
  EXPECT_EQ(log[1].Port, nginx.Http1Port());
  EXPECT_EQ(log[1].Status, 206);
  EXPECT_EQ(log[1].Range, "bytes=1000-");
  // Each client opened its own connection, so the serial numbers differ.
  EXPECT_NE(log[0].Connection, log[1].Connection);
}

}  // namespace
}  // namespace pellora
