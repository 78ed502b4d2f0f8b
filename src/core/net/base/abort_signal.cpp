#include "core/net/base/abort_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "core/net/base/sock_error.h"

namespace pellora {

namespace {

void Drain(int fd) {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
}

}  // namespace

TAbortSignal::TAbortSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) throw ESockError("Cannot make the descriptor that wakes a wait");
}

TAbortSignal::~TAbortSignal() {
  ::close(fd_);
}

void TAbortSignal::Raise() noexcept {
  raised_.store(true);
  const uint64_t one = 1;
  // Fails only when the counter is full, and then the descriptor is readable anyway.
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void TAbortSignal::Clear() noexcept {
  // Nothing raised, nothing to drain: a kept connection is cleared before every
  // request. A raise that is under way when this runs is flagged before it writes;
  // the wake it leaves behind is a stale one, which a wait drops.
  if (raised_.exchange(false)) Drain(fd_);
}

void TAbortSignal::DropStaleWake() noexcept {
  if (Raised()) return;
  Drain(fd_);
  // A raise that came while draining is not lost: its flag is still seen.
}

}  // namespace pellora
