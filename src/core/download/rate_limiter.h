#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/net/base/receive_pacer.h"

namespace pellora {

// A limit on the bytes per second that all the connections of a run receive
// together. Each receive may take a small slice (a twentieth of a second's
// worth) and waits until its turn comes: the bytes come in an even stream,
// shared among the connections in the order they asked, and a server is never
// drained in one read and then left alone for a second. After a quiet spell at
// most one slice may come at once.
//
// Any thread. Abort ends every wait at once and lets every later receive through
// unpaced, for a run that is ending.
class TRateLimiter : public TReceivePacer {
 public:
  using TTime = std::chrono::steady_clock::time_point;

  // What the limiter reads the time from and how it waits: the steady clock, or a
  // test's own.
  class TClock {
   public:
    virtual ~TClock() = default;
    virtual TTime Now() = 0;
    // Waits on `wake` (with `lock` held) until `until` or a notification,
    // whichever comes first; a spurious return is allowed.
    virtual void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                           TTime until) = 0;
  };

  static constexpr int kSlicesPerSecond = 20;

  explicit TRateLimiter(int64_t bytesPerSecond, std::shared_ptr<TClock> clock = nullptr);

  size_t Allow(size_t room) override;
  void Received(size_t allowed, size_t received) override;
  void Abort();

  // The most one receive may take.
  size_t Slice() const { return SliceBytes; }

 private:
  std::chrono::nanoseconds TimeOf(size_t bytes) const;

  const int64_t BytesPerSecond;
  const size_t SliceBytes;
  const std::shared_ptr<TClock> Clock;
  std::mutex Mutex;
  std::condition_variable Wake;
  // When the bytes granted so far have all had their time: a grant of n bytes
  // moves it on by n bytes' time, from now at the earliest.
  TTime Paid{};
  bool Aborted = false;
};

}  // namespace pellora
