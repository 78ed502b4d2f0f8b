#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace pellora::testing {

// A helper program that a test runs beside itself (a server script, a web server), in
// a process group of its own. Its stdin and stdout are pipes held by the test: closing
// stdin is how a well-behaved child is asked to end. Its stderr is the test's own, so
// what it complains about shows in the test's output.
class TestProcess {
 public:
  // Starts `argv[0]` (a full path) with these arguments; throws when it cannot start.
  explicit TestProcess(const std::vector<std::string>& argv);
  ~TestProcess();
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // The next line the child writes to stdout, without its newline; nothing when none
  // came within `limit` or the child closed its stdout.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit);
  // True while the child has not exited (reaps it once it has).
  bool Running();
  // Ends the child, each step bounded: closes its stdin, then for each of `signals` sends
  // it (0 sends nothing: it only waits) and waits up to `grace` for the child to exit, and
  // kills its whole group at last. Idempotent.
  void Stop(std::initializer_list<int> signals = {0, SIGTERM},
            std::chrono::milliseconds grace = std::chrono::seconds(3));
  // How the child ended, as waitpid reported it; meaningful once Running() is false.
  int WaitStatus() const { return status_; }

 private:
  bool WaitExit(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;  // stdout read past the last line returned
};

}  // namespace pellora::testing
