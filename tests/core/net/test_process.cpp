/*
 * Runs a helper program with its stdin and stdout on pipes and in a process group of its own,
 * reads its output line by line against a deadline, and ends it in bounded steps. The constructor
 * spawns the child and keeps only the parent's pipe ends. ReadLine keeps output past the last
 * returned line in pending_. Running reaps the child once through waitpid and records status_,
 * which WaitExit polls and Stop relies on. The destructor calls Stop, which closes stdin first, so
 * a child that exits at end of input needs no signal.
 */
#include "net/test_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace pellora::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Setting fd to -1 makes a second call a no-op, so Stop followed by the destructor never closes a
// descriptor number twice.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

TestProcess::TestProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::invalid_argument("test process: no program");
  int to_child[2];
  int from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) throw std::runtime_error("test process: pipe failed");
  // If the second pipe fails, the first is closed before throwing, since a constructor that throws
  // runs no destructor.
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    throw std::runtime_error("test process: pipe failed");
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies, so only these two ends reach the child.
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that a last kill also reaches whatever the child forked.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child lead a new group whose id equals its pid, which is what kill(-pid_) in
  // Stop relies on.
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int error =
      ::posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(to_child[0]);
  ::close(from_child[1]);
  // The child's ends were closed above, so the parent holds only these two; without that, the
  // parent's own copy of the write end would keep end of file from ever arriving.
  stdin_fd_ = to_child[1];
  stdout_fd_ = from_child[0];
  // posix_spawn returns its error number instead of setting errno, hence strerror(error).
  if (error != 0) {
    pid_ = -1;
    CloseFd(stdin_fd_);
    CloseFd(stdout_fd_);
    throw std::runtime_error("test process: cannot start " + argv[0] + ": " + std::strerror(error));
  }
}

TestProcess::~TestProcess() {
  Stop();
  CloseFd(stdout_fd_);
}

std::optional<std::string> TestProcess::ReadLine(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    // A complete buffered line is returned before any new read, so one read that brings several
    // lines serves several calls.
    if (const size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    // After end of file only complete buffered lines come out; a trailing partial line stays in
    // pending_.
    if (stdout_fd_ < 0) return std::nullopt;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd wait{stdout_fd_, POLLIN, 0};
    // The wait is what is left of the one deadline, so retrying after EINTR never extends the
    // total limit.
    const int ready = ::poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t count = ::read(stdout_fd_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    // Zero bytes is end of file: closing the descriptor makes every later call return at once.
    if (count <= 0) {
      CloseFd(stdout_fd_);
      return std::nullopt;
    }
    pending_.append(buffer, static_cast<size_t>(count));
  }
}

bool TestProcess::Running() {
  if (pid_ < 0 || reaped_) return false;
  const pid_t result = ::waitpid(pid_, &status_, WNOHANG);
  // ECHILD means there is nothing left to wait for; it counts as reaped so waitpid is not called
  // again.
  if (result == pid_ || (result < 0 && errno == ECHILD)) reaped_ = true;
  return !reaped_;
}

bool TestProcess::WaitExit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Running()) {
    if (Clock::now() >= deadline) return false;
    // Polls every 10 ms, so a child that exits is noticed within about one interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void TestProcess::Stop(std::initializer_list<int> signals, std::chrono::milliseconds grace) {
  // With the default signals {0, SIGTERM} the first step only waits up to grace for the child to
  // end on the closed stdin.
  CloseFd(stdin_fd_);
  for (const int signal : signals) {
    if (!Running()) return;
    if (signal != 0) ::kill(pid_, signal);
    if (WaitExit(grace)) return;
  }
  // Each step failed: the whole group is killed and the blocking waitpid reaps the leader, so no
  // zombie is left.
  if (!Running()) return;
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, &status_, 0);
  reaped_ = true;
}

}  // namespace pellora::testing
