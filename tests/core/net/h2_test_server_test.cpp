// The HTTP/2 test server seen by a hand-made client: the fixture is only as good as what
// it really sends and what it says it was asked.

#include <gtest/gtest.h>

#include <string>

#include "net/h2_test_server.h"
#include "net/raw_h2_client.h"

namespace pellora {
namespace {

using testing::H2TestServer;
using testing::kFrameSettings;
using testing::RawTlsClient;

TEST(H2TestServerTest, SpeaksH2ServesTheNamedFileAndLogsTheRequest) {
  H2TestServer server;
  RawTlsClient client(server.Port(), server.CaFile(), "\x02h2");
  ASSERT_TRUE(client.Connected());
  EXPECT_EQ(client.Alpn(), "h2");

  const auto preface = client.ReadFrame();
  ASSERT_TRUE(preface);
  EXPECT_EQ(preface->Type, kFrameSettings);
  EXPECT_EQ(preface->Flags, 0);
  EXPECT_EQ(preface->Stream, 0u);
  EXPECT_EQ(preface->Payload.size() % 6, 0u);

  // Options in the path and the query do not change which file it is; a byte above 0x7f
  // in a header must come back from the log as that byte.
  const std::string authority = "127.0.0.1:" + std::to_string(server.Port());
  const auto body =
      client.Get("/size=5000/run/file007.bin?trailers=1", authority, {{"x-probe", "caf\xe9"}});
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, H2TestServer::FileBytes("/run/file007.bin", 5000));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Connection, 1);
  EXPECT_EQ(requests[0].Stream, 1);
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Path, "/size=5000/run/file007.bin?trailers=1");
  EXPECT_EQ(requests[0].Authority, authority);
  EXPECT_EQ(requests[0].Header("x-probe"), "caf\xe9");
  EXPECT_EQ(requests[0].BodyBytes, -1);
  EXPECT_EQ(server.Connections(), 1);
}

}  // namespace
}  // namespace pellora
