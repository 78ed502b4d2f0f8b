// The connections a run's requests borrow: kept ones go to the next request to the
// same origin, others are made new, no more HTTP/1.x ones at once than allowed; an
// https origin's protocol is learnt once, by one connection.
#include "core/net/http/connection_pool.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/net/base/abort_signal.h"
#include "core/net/base/sock_error.h"
#include "core/net/transport/transport.h"
#include "net/connect_to.h"
#include "net/h2_test_server.h"
#include "net/test_http_server.h"
#include "net/test_pki.h"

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

// Ends the pool's waits once `limit` has passed unless it is gone first: a wait of
// the pool that never ends fails the test instead of hanging it.
class TWatchdog {
 public:
  TWatchdog(TConnectionPool& pool, std::chrono::milliseconds limit)
      : thread_([this, &pool, limit] {
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return gone_; })) pool.AbortWaits();
        }) {}
  ~TWatchdog() {
    {
      std::lock_guard lock(mutex_);
      gone_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool gone_ = false;
  std::thread thread_;
};

// A kept connection's transport whose look at what came while it was idle waits
// until the test lets it go on, then finds only what belongs to it.
class TGatedTransport final : public TTransport {
 public:
  TGatedTransport(int fd, std::latch& entered, std::latch& release)
      : fd_(fd), entered_(entered), release_(release) {}

  ssize_t Send(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  ssize_t Receive(char* data, size_t size) override { return ::recv(fd_, data, size, 0); }
  short WaitEvents(short events) const override { return events; }
  size_t Buffered() const override { return 0; }
  bool HasUnread() const override { return false; }
  bool Truncated() const override { return false; }
  bool TakeIdleTraffic() override {
    entered_.count_down();
    release_.wait();
    char byte = 0;
    return ::recv(fd_, &byte, 1, 0) == 1;
  }
  void Shutdown() override {}

 private:
  int fd_;
  std::latch& entered_;
  std::latch& release_;
};

// While a kept connection is looked at before it is lent again, it still counts
// toward the connections lent: the cap holds for the request that comes meanwhile,
// which waits for the connection instead of opening one more.
TEST(ConnectionPool, AKeptConnectionBeingCheckedCountsTowardTheCap) {
  TConnectionPool::TLimits limits;
  limits.MaxHttp1 = 1;
  TConnectionPool pool([] { return std::make_unique<TStreamSocket>(); }, false, limits);
  const TWatchdog watchdog(pool, std::chrono::seconds(10));

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::latch entered(1), release(1);
  bool reused = true;
  std::unique_ptr<TStreamSocket> socket = pool.Lend(kOrigin, reused);
  socket->Attach(pair[0], std::make_unique<TGatedTransport>(pair[0], entered, release));
  TStreamSocket* const kept = socket.get();
  pool.TakeBack(kOrigin, std::move(socket), true);
  ASSERT_EQ(pool.IdleCount(), 1u);
  ASSERT_EQ(::send(pair[1], "x", 1, MSG_NOSIGNAL), 1);  // it turns readable while idle

  std::unique_ptr<TStreamSocket> checked, other;
  std::thread first([&] {
    bool firstReused = false;
    checked = pool.Lend(kOrigin, firstReused);
  });
  entered.wait();
  std::atomic<bool> otherLent{false};
  std::thread second([&] {
    try {
      bool otherReused = false;
      other = pool.Lend(kOrigin, otherReused);
      otherLent = true;
    } catch (const EAbortError&) {
      // The watchdog ended the wait: the check below has said why.
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(otherLent.load()) << "a second connection was lent beside the one being checked";
  release.count_down();
  first.join();
  EXPECT_EQ(checked.get(), kept);
  pool.TakeBack(kOrigin, std::move(checked), false);
  second.join();
  pool.TakeBack(kOrigin, std::move(other), false);
  ::close(pair[1]);
}

// A pool whose https sockets offer HTTP/2 and trust `caFile`.
std::unique_ptr<TConnectionPool> MakeHttp2Pool(const std::string& caFile) {
  TConnectionPool::TLimits limits;
  limits.OffersHttp2 = true;
  limits.MaxHttp1 = 16;
  return std::make_unique<TConnectionPool>(
      [caFile] {
        auto socket = std::make_unique<TStreamSocket>();
        socket->OfferHttp2 = true;
        socket->TlsCaFile = caFile;
        socket->TimeOut = 5000;
        return socket;
      },
      false, limits);
}

// What a request does with what it borrowed: connects it unless it was reused, and
// returns what the request goes over (a stream, when the server took HTTP/2).
TStreamSocket& BorrowConnected(TPoolLender& lender, const std::string& origin, int port,
                               bool& reused) {
  TStreamSocket& lent = lender.Borrow(origin, reused, false);
  if (reused) return lent;
  lent.Host = "127.0.0.1";
  lent.Port = static_cast<uint32_t>(port);
  lent.Secure = true;
  lent.Connect();
  return lender.Established(lent);
}

// Requests that start together toward an HTTP/2 server before anyone knows what it
// speaks: one connects and learns, the others wait for it and take streams of its
// connection, all held at once.
TEST(ConnectionPool, RequestsToAnHttp2OriginAtOnceShareOneConnection) {
  testing::H2TestServer server;
  const std::unique_ptr<TConnectionPool> made = MakeHttp2Pool(server.CaFile());
  TConnectionPool& pool = *made;
  const TWatchdog watchdog(pool, std::chrono::seconds(20));
  constexpr int kRequests = 8;
  std::latch start(kRequests), holding(kRequests);
  std::atomic<int> streams{0}, reusedOnes{0};
  std::mutex failuresMutex;
  std::vector<std::string> failures;
  std::vector<std::thread> requests;
  for (int i = 0; i < kRequests; ++i) {
    requests.emplace_back([&] {
      TPoolLender lender(pool);
      start.arrive_and_wait();
      try {
        bool reused = false;
        const TStreamSocket& link = BorrowConnected(lender, server.Origin(), server.Port(), reused);
        streams += link.EndsReply() ? 1 : 0;
        reusedOnes += reused ? 1 : 0;
      } catch (const std::exception& error) {
        std::lock_guard lock(failuresMutex);
        failures.push_back(error.what());
      }
      holding.arrive_and_wait();
      lender.GiveBack(false);
    });
  }
  for (std::thread& request : requests) request.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(streams.load(), kRequests);
  EXPECT_EQ(reusedOnes.load(), kRequests - 1) << "only the learner made a connection";
  EXPECT_EQ(pool.Http2Connections(), 1u);
  // A second connection's handshake would be logged by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.Connections(), 1);
}

// Once an origin's server answered with HTTP/1.1, requests to it no longer wait
// for a learner: two new connections may be made at once, and a kept one is lent.
TEST(ConnectionPool, AnOriginThatAnsweredHttp1IsNotLearntAgain) {
  static const testing::TestPki pki;
  testing::TestServerOptions options = Concurrent();
  options.Tls = &pki.Server(testing::TestPki::Kind::Good);
  TestHttpServer server([](TestConnection& c) { c.WaitForClose(); }, options);
  const std::unique_ptr<TConnectionPool> made = MakeHttp2Pool(pki.CaFile());
  TConnectionPool& pool = *made;
  const TWatchdog watchdog(pool, std::chrono::seconds(5));
  const std::string origin = server.Origin();

  TPoolLender learner(pool);
  bool reused = true;
  TStreamSocket& link = BorrowConnected(learner, origin, server.Port(), reused);
  EXPECT_FALSE(reused);
  EXPECT_FALSE(link.EndsReply()) << "no stream: the server took no HTTP/2";
  EXPECT_EQ(link.NegotiatedProtocol(), "");
  learner.GiveBack(true);
  ASSERT_EQ(pool.IdleCount(), 1u);

  // Neither new socket is a learner the other must wait for.
  std::unique_ptr<TStreamSocket> first, second;
  try {
    first = pool.Lend(origin, reused, true);
    second = pool.Lend(origin, reused, true);
  } catch (const EAbortError&) {
    FAIL() << "a second new connection waited for the first to learn the protocol again";
  }
  EXPECT_FALSE(reused);
  auto kept = pool.Lend(origin, reused);
  EXPECT_TRUE(reused);
  EXPECT_EQ(pool.Http2Connections(), 0u);
  pool.TakeBack(origin, std::move(first), false);
  pool.TakeBack(origin, std::move(second), false);
  pool.TakeBack(origin, std::move(kept), false);
}

}  // namespace
}  // namespace pellora
