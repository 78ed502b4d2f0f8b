#include "cli/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "cli/terminal_host.h"

namespace pellora {

namespace {

// The pipe's end the handler writes to; -1 while no watch runs.
volatile sig_atomic_t gWakeWrite = -1;

constexpr char kSignalled = 's';
constexpr char kQuit = 'q';

void OnStopSignal(int signal) {
  const int saved = errno;
  // Ctrl-C asks to stop after the current file; a second one, or a request to
  // end the program, stops at once.
  gInterrupts.fetch_add(signal == SIGINT ? 1 : 2);
  if (const int fd = gWakeWrite; fd >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, &kSignalled, 1);
  }
  errno = saved;
}

}  // namespace

TStopSignalWatch::TStopSignalWatch(std::function<void()> onSignal) : OnSignal(std::move(onSignal)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("Cannot make a pipe for signals");
  // The handler never blocks: a full pipe already holds a wake-up.
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  WakeRead = fds[0];
  gWakeWrite = fds[1];
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a question waiting for input ends too
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // The watcher takes no signal itself: the thread that waits for an answer must
  // get it, to end its wait.
  sigset_t stops, before;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  Watcher = std::thread([this] { Watch(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TStopSignalWatch::~TStopSignalWatch() {
  const int write = gWakeWrite;
  [[maybe_unused]] const ssize_t n = ::write(write, &kQuit, 1);
  Watcher.join();
  gWakeWrite = -1;
  ::close(write);
  ::close(WakeRead);
}

void TStopSignalWatch::Watch() {
  for (;;) {
    char byte = 0;
    const ssize_t n = ::read(WakeRead, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kQuit) return;
    OnSignal();
  }
}

}  // namespace pellora
