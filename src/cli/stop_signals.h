#pragma once

#include <functional>
#include <thread>

namespace pellora {

// Ctrl-C, SIGTERM and SIGHUP while a run goes on. Each adds to gInterrupts (one per
// Ctrl-C, two for the others) and wakes a thread of its own that calls `onSignal`,
// so the run hears of a stop at once instead of looking for one on a timer.
// Interrupted system calls are not restarted: a question waiting for input ends too.
// One at a time in a process; the handlers stay installed after it ends.
class TStopSignalWatch {
 public:
  explicit TStopSignalWatch(std::function<void()> onSignal);
  ~TStopSignalWatch();
  TStopSignalWatch(const TStopSignalWatch&) = delete;
  TStopSignalWatch& operator=(const TStopSignalWatch&) = delete;

 private:
  void Watch();

  std::function<void()> OnSignal;
  int WakeRead = -1;
  std::thread Watcher;
};

}  // namespace pellora
