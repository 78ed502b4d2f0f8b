#include "core/download/rate_limiter.h"

#include <algorithm>

#include "core/net/socket/stream_socket.h"

namespace pellora {

namespace {

class TSteadyClock : public TRateLimiter::TClock {
 public:
  TRateLimiter::TTime Now() override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                 TRateLimiter::TTime until) override {
    wake.wait_until(lock, until);
  }
};

}  // namespace

TRateLimiter::TRateLimiter(int64_t bytesPerSecond, std::shared_ptr<TClock> clock)
    : BytesPerSecond(std::max<int64_t>(bytesPerSecond, 1)),
      SliceBytes(static_cast<size_t>(
          std::clamp<int64_t>(BytesPerSecond / kSlicesPerSecond, 1, TStreamSocket::kBufferSize))),
      Clock(clock ? std::move(clock) : std::make_shared<TSteadyClock>()) {}

std::chrono::nanoseconds TRateLimiter::TimeOf(size_t bytes) const {
  return std::chrono::nanoseconds(static_cast<int64_t>(bytes) * 1'000'000'000 / BytesPerSecond);
}

size_t TRateLimiter::Allow(size_t room) {
  std::unique_lock lock(Mutex);
  if (Aborted || room == 0) return room;
  const size_t granted = std::min(room, SliceBytes);
  // Time not used is not saved up: after a quiet spell the count starts again
  // from now, and one slice may come at once. Beyond it each grant waits for the
  // time of the bytes granted before it.
  Paid = std::max(Paid, Clock->Now()) + TimeOf(granted);
  const TTime turn = Paid - TimeOf(SliceBytes);
  while (!Aborted && Clock->Now() < turn) Clock->WaitUntil(Wake, lock, turn);
  return granted;
}

void TRateLimiter::Received(size_t allowed, size_t received) {
  if (received >= allowed) return;
  std::lock_guard lock(Mutex);
  // What did not come is not paid for: the next grant comes sooner.
  Paid -= TimeOf(allowed - received);
}

void TRateLimiter::Abort() {
  {
    std::lock_guard lock(Mutex);
    Aborted = true;
  }
  Wake.notify_all();
}

}  // namespace pellora
