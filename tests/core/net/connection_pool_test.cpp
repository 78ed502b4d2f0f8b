// The connections a run's requests borrow: kept ones go to the next request to the
// same origin, others are made new.
#include "core/net/http/connection_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "net/connect_to.h"
#include "net/test_http_server.h"

namespace pellora {
namespace {

using testing::TestConnection;
using testing::TestHttpServer;

constexpr const char* kOrigin = "http://127.0.0.1";

TConnectionPool MakePool(size_t maxIdle) {
  return TConnectionPool([] { return std::make_unique<TStreamSocket>(); }, false, maxIdle);
}

// A connection lent, connected to `server` and taken back to be kept.
TStreamSocket* KeepOne(TConnectionPool& pool, const TestHttpServer& server,
                       const std::string& origin) {
  bool reused = true;
  auto socket = pool.Lend(origin, reused);
  EXPECT_FALSE(reused);
  testing::ConnectTo(*socket, server);
  TStreamSocket* raw = socket.get();
  pool.TakeBack(origin, std::move(socket), true);
  return raw;
}

testing::TestServerOptions Concurrent() {
  testing::TestServerOptions options;
  options.Concurrent = true;
  return options;
}

TEST(ConnectionPool, AKeptConnectionGoesOnlyToItsOrigin) {
  TestHttpServer server([](TestConnection& c) { c.WaitForClose(); }, Concurrent());
  TConnectionPool pool = MakePool(4);
  TStreamSocket* kept = KeepOne(pool, server, kOrigin);
  EXPECT_EQ(pool.IdleCount(), 1u);

  bool reused = true;
  auto other = pool.Lend("http://other", reused);
  EXPECT_FALSE(reused);
  EXPECT_FALSE(other->Connected());
  EXPECT_EQ(pool.IdleCount(), 1u);

  auto again = pool.Lend(kOrigin, reused);
  EXPECT_TRUE(reused);
  EXPECT_EQ(again.get(), kept);
  EXPECT_EQ(pool.IdleCount(), 0u);

  // Given back without keeping it, or no longer connected: not kept.
  pool.TakeBack(kOrigin, std::move(again), false);
  pool.TakeBack(kOrigin, std::move(other), true);
  EXPECT_EQ(pool.IdleCount(), 0u);
}

TEST(ConnectionPool, AConnectionItsServerClosedIsNeverLent) {
  TestHttpServer server([](TestConnection& c) { c.Close(); }, Concurrent());
  // The sockets made tell a new one from the kept one: the kept one is gone once
  // it is found closed, and a new one may be given its address.
  int made = 0;
  TConnectionPool pool(
      [&made] {
        ++made;
        return std::make_unique<TStreamSocket>();
      },
      false, 4);
  KeepOne(pool, server, kOrigin);
  ASSERT_EQ(made, 1);
  // The close reaches the client in a moment.
  for (int i = 0; i < 100 && server.Connections() < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bool reused = true;
  auto lent = pool.Lend(kOrigin, reused);
  EXPECT_FALSE(reused);
  EXPECT_EQ(made, 2);
  EXPECT_FALSE(lent->Connected());
  EXPECT_EQ(pool.IdleCount(), 0u);
}

TEST(ConnectionPool, BeyondItsLimitTheConnectionIdleLongestCloses) {
  TestHttpServer server([](TestConnection& c) { c.WaitForClose(); }, Concurrent());
  TConnectionPool pool = MakePool(2);
  std::vector<std::unique_ptr<TStreamSocket>> lent;
  for (int i = 0; i < 3; ++i) {
    bool reused = true;
    lent.push_back(pool.Lend(kOrigin, reused));
    EXPECT_FALSE(reused);
    testing::ConnectTo(*lent.back(), server);
  }
  TStreamSocket* middle = lent[1].get();
  TStreamSocket* newest = lent[2].get();
  for (auto& socket : lent) pool.TakeBack(kOrigin, std::move(socket), true);
  EXPECT_EQ(pool.IdleCount(), 2u);
  // The one given back last comes first.
  bool reused = false;
  auto first = pool.Lend(kOrigin, reused);
  EXPECT_EQ(first.get(), newest);
  auto second = pool.Lend(kOrigin, reused);
  EXPECT_TRUE(reused);
  EXPECT_EQ(second.get(), middle);
  EXPECT_EQ(pool.IdleCount(), 0u);
}

}  // namespace
}  // namespace pellora
