#pragma once

#include <atomic>

namespace pellora {

// A flag that wakes whoever waits on it: its descriptor belongs in the same poll
// as the sockets waited for, so a wait sleeps until its data, its time-out or a
// raise, with nothing to look at in between. Raise may come from any thread, also
// from a signal handler (it only stores an atomic and writes an eventfd). Raised
// stays raised, and the descriptor readable, until Clear, which belongs to the
// waiting side.
class TAbortSignal {
 public:
  TAbortSignal();  // ESockError when the system has no descriptor left
  ~TAbortSignal();
  TAbortSignal(const TAbortSignal&) = delete;
  TAbortSignal& operator=(const TAbortSignal&) = delete;

  void Raise() noexcept;
  bool Raised() const noexcept { return raised_.load(); }
  void Clear() noexcept;
  // Readable while raised; poll it for POLLIN beside what the wait is for.
  int Fd() const { return fd_; }
  // After a wake with nothing raised (a raise that a Clear overtook): empties the
  // descriptor so that the next wait sleeps again.
  void DropStaleWake() noexcept;

 private:
  int fd_ = -1;
  std::atomic<bool> raised_{false};
};

}  // namespace pellora
