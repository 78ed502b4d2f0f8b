// Waiting, the time-out and the ends of a wait of TStreamSocket.
#include <poll.h>

#include <algorithm>
#include <climits>

#include "core/net/socket/stream_socket.h"

namespace pellora {

namespace {

using Clock = std::chrono::steady_clock;

// How often OnPump runs while a wait goes on.
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

}  // namespace

short TStreamSocket::WaitFor(int fd, short events) {
  // Without a pump nothing needs the thread before the socket, the deadline or an
  // abort does: the wait sleeps until one of them.
  int wait_ms = OnPump ? static_cast<int>(kPumpInterval.count()) : -1;
  if (timer_enabled_) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
    const int until_deadline = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
    wait_ms = wait_ms < 0 ? until_deadline : std::min(wait_ms, until_deadline);
  }
  short revents = 0;
  if (!Canceled()) {
    // A negative descriptor (no socket, no shared signal) is left out by poll.
    pollfd watched[] = {{fd, events, 0},
                        {cancel_.Fd(), POLLIN, 0},
                        {AbortSignal ? AbortSignal->Fd() : -1, POLLIN, 0}};
    if (::poll(watched, std::size(watched), wait_ms) > 0) {
      revents = watched[0].revents;
      if (watched[1].revents != 0) cancel_.DropStaleWake();
      if (watched[2].revents != 0) AbortSignal->DropStaleWake();
    }
  }
  PumpAndCheckTimer();
  return revents;
}

void TStreamSocket::PumpAndCheckTimer() {
  last_pump_ = Clock::now();
  if (OnPump) OnPump();
  CheckTimer();
}

void TStreamSocket::PumpIfDue() {
  if (Clock::now() - last_pump_ >= kPumpInterval) PumpAndCheckTimer();
}

void TStreamSocket::CheckTimer() {
  if (timer_enabled_ && Clock::now() >= deadline_) TimerFired();
}

void TStreamSocket::TimerOn() {
  StatusMessage(8, "Timer On");
  timed_out_ = false;
  timer_enabled_ = TimeOut != 0;
  deadline_ = Clock::now() + std::chrono::milliseconds(TimeOut);
}

void TStreamSocket::TimerOff() {
  StatusMessage(8, "Timer Off");
  timer_enabled_ = false;
}

void TStreamSocket::TimerFired() {
  StatusMessage(8, "Timer Triggered");
  TimerOff();
  timed_out_ = true;
  lookup_done_ = true;
  Abort();
}

void TStreamSocket::RaiseAborted(const char* text) {
  cancel_.Clear();
  throw EAbortError(
      text, CauseOf(timed_out_ ? TSockCause::TKind::TimedOut : TSockCause::TKind::Canceled));
}

}  // namespace pellora
