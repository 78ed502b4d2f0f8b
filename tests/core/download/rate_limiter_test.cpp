#include "core/download/rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace pellora {
namespace {

using namespace std::chrono_literals;
using TTime = TRateLimiter::TTime;

// Time that passes only when the limiter waits: a wait ends at once at its end,
// which becomes the time now. Frozen, the time stands still and only a
// notification ends a wait.
class TFakeClock : public TRateLimiter::TClock {
 public:
  TTime Now() override { return TTime(std::chrono::nanoseconds(Nanos.load())); }
  void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                 TTime until) override {
    if (Frozen) {
      ++FrozenWaits;
      wake.wait(lock);
      return;
    }
    const int64_t end = std::chrono::nanoseconds(until.time_since_epoch()).count();
    LongestWait = std::max(LongestWait.load(), end - Nanos.load());
    if (end > Nanos) Nanos = end;
  }
  std::chrono::nanoseconds Elapsed() const { return std::chrono::nanoseconds(Nanos.load()); }

  std::atomic<int64_t> Nanos{0};
  std::atomic<int64_t> LongestWait{0};
  std::atomic<bool> Frozen{false};
  std::atomic<int> FrozenWaits{0};
};

constexpr int64_t kRate = 50 * 1024;  // bytes per second

// Receives as a connection of a busy server does: all it is allowed, every time.
size_t Take(TRateLimiter& limiter) {
  const size_t allowed = limiter.Allow(65536);
  limiter.Received(allowed, allowed);
  return allowed;
}

TEST(RateLimiter, ReadsAreSlicesOfATwentiethOfASecond) {
  const struct {
    int64_t Rate;
    size_t Slice;
  } cases[] = {{50 * 1024, 2560}, {1024, 51}, {1048576LL * 1024, 65536}, {1, 1}};
  for (const auto& c : cases) {
    TRateLimiter limiter(c.Rate, std::make_shared<TFakeClock>());
    EXPECT_EQ(limiter.Slice(), c.Slice) << c.Rate;
    EXPECT_EQ(limiter.Allow(65536), c.Slice) << c.Rate;
    EXPECT_EQ(limiter.Allow(1), 1u) << c.Rate;  // never more than there is room for
    EXPECT_EQ(limiter.Allow(0), 0u) << c.Rate;
  }
}

// A busy connection gets the rate and no more, in slices that come a slice's time
// apart: no read of a whole second's worth followed by a second of nothing.
TEST(RateLimiter, AConnectionReceivesAtTheRateInAnEvenStream) {
  const auto clock = std::make_shared<TFakeClock>();
  TRateLimiter limiter(kRate, clock);
  int64_t bytes = 0;
  while (clock->Elapsed() < 10s) {
    const size_t allowed = Take(limiter);
    EXPECT_LE(allowed, limiter.Slice());
    bytes += static_cast<int64_t>(allowed);
  }
  EXPECT_GE(bytes, 10 * kRate);
  EXPECT_LE(bytes, 10 * kRate + 2 * static_cast<int64_t>(limiter.Slice()));
  EXPECT_LE(clock->LongestWait, std::chrono::nanoseconds(50ms).count());
}

// Time left unused is not saved up: after a quiet spell one slice comes at once,
// the next waits its turn.
TEST(RateLimiter, AQuietSpellSavesUpOneSliceAtMost) {
  const auto clock = std::make_shared<TFakeClock>();
  TRateLimiter limiter(kRate, clock);
  Take(limiter);
  clock->Nanos += std::chrono::nanoseconds(60s).count();
  const auto before = clock->Elapsed();
  Take(limiter);
  EXPECT_EQ(clock->Elapsed(), before);
  Take(limiter);
  EXPECT_EQ(clock->Elapsed() - before, 50ms);
}

// Bytes allowed but not received (the server had sent fewer) are not counted.
TEST(RateLimiter, BytesThatDidNotComeAreNotCounted) {
  const auto clock = std::make_shared<TFakeClock>();
  TRateLimiter limiter(kRate, clock);
  for (int i = 0; i < 1000; ++i) limiter.Received(limiter.Allow(65536), i % 2 == 0 ? 0 : 1);
  EXPECT_LE(clock->Elapsed(), 50ms);  // 500 bytes came: far less than a slice's time
}

// Connections share the one rate, turn by turn, also from threads of their own.
TEST(RateLimiter, ConnectionsShareTheRate) {
  const auto clock = std::make_shared<TFakeClock>();
  TRateLimiter limiter(kRate, clock);
  std::vector<int64_t> each(16);
  while (clock->Elapsed() < 10s) {
    for (int64_t& bytes : each) bytes += static_cast<int64_t>(Take(limiter));
  }
  int64_t all = 0;
  for (const int64_t bytes : each) {
    all += bytes;
    EXPECT_GE(bytes, 10 * kRate / 16 - static_cast<int64_t>(limiter.Slice()));
  }
  EXPECT_LE(all, 10 * kRate + 17 * static_cast<int64_t>(limiter.Slice()));

  const auto threadClock = std::make_shared<TFakeClock>();
  TRateLimiter shared(kRate, threadClock);
  std::atomic<int64_t> received{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      while (threadClock->Elapsed() < 5s) received += static_cast<int64_t>(Take(shared));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_GE(received.load(), 5 * kRate - 16 * static_cast<int64_t>(shared.Slice()));
  EXPECT_LE(received.load(), 5 * kRate + 17 * static_cast<int64_t>(shared.Slice()));
}

// An abort ends a wait at once, and nothing is paced after it.
TEST(RateLimiter, AbortEndsEveryWait) {
  const auto clock = std::make_shared<TFakeClock>();
  clock->Frozen = true;
  TRateLimiter limiter(kRate, clock);
  Take(limiter);  // the one slice that comes at once
  auto waiting = std::async(std::launch::async, [&] { return Take(limiter); });
  // The waiting thread is ended also when a check below fails.
  const std::unique_ptr<TRateLimiter, void (*)(TRateLimiter*)> abortAtEnd(
      &limiter, [](TRateLimiter* used) { used->Abort(); });
  for (int i = 0; i < 500 && clock->FrozenWaits == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(clock->FrozenWaits, 1);
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);  // the time stands still
  limiter.Abort();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), limiter.Slice());
  EXPECT_EQ(limiter.Allow(65536), 65536u);
}

}  // namespace
}  // namespace pellora
