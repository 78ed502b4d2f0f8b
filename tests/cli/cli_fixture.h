// The fixture of the headless front-end's end-to-end tests: the real binary, run
// against the loopback test server in a throw-away folder.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/settings_keys.h"
#include "net/test_http_server.h"
#include "net/test_pki.h"
#include "settings/setting_samples.h"

extern char** environ;

namespace pellora {

using testing::Reply;
using testing::TempDir;
using testing::TestConnection;
using testing::TestHttpServer;

struct TResult {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// How pellora-cli is started besides its arguments and environment.
struct TSpawn {
  // Called once with its process id after it has started.
  std::function<void(pid_t)> WhileRunning;
  // A command that starts it, e.g. {"prlimit", "--fsize=..."}.
  std::vector<std::string> Prefix;
  // Its output is a pipe that nobody reads.
  bool OutputClosed = false;
  // Its output is a pseudo-terminal, read as a pipe is; of this many columns when
  // not 0.
  bool Terminal = false;
  unsigned short Columns = 0;
  // Called with its process id and its output so far whenever more has come.
  std::function<void(pid_t, const std::string&)> OnOutput;
};

// A pseudo-terminal's controlling side and the path of its other side; -1 on failure.
inline int OpenTerminal(std::string& path) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || !::ptsname(master)) {
    ::close(master);
    return -1;
  }
  path = ::ptsname(master);
  return master;
}

// Runs pellora-cli with `args` and its own environment, in which no locale is set
// unless `env` sets one. Gives up (and kills it) after 20 s.
inline TResult RunCli(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const TSpawn& spawn = {}) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  std::string terminal;
  if (spawn.Terminal) {
    ::close(out[0]);
    out[0] = OpenTerminal(terminal);
    if (out[0] < 0) return {};
    if (spawn.Columns > 0) {
      const winsize size{24, spawn.Columns, 0, 0};
      ::ioctl(out[0], TIOCSWINSZ, &size);
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spawn.Terminal) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, terminal.c_str(), O_RDWR | O_NOCTTY,
                                     0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> argStrings = spawn.Prefix;
  argStrings.push_back(PELLORA_CLI_PATH);
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The locale of whoever runs the tests does not choose the language: a test names
  // its own, and says nothing for the Japanese texts that most tests pin.
  const std::set<std::string> locale = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!env.count(name) && !locale.count(name)) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  TResult result;
  if (spawned != 0) return result;
  if (spawn.OutputClosed) ::close(out[0]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pollfd fds[2] = {{spawn.OutputClosed ? -1 : out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = spawn.OutputClosed ? 1 : 2;
  if (spawn.WhileRunning) spawn.WhileRunning(pid);
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (::poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.Out : result.Err).append(buffer, static_cast<size_t>(n));
        if (i == 0 && spawn.OnOutput) spawn.OnOutput(pid, result.Out);
      }
    }
  }
  if (open > 0) ::kill(pid, SIGKILL);
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

class CliTest : public ::testing::Test {
 protected:
  CliTest()
      : Server([this](TestConnection& connection) {
          const std::string request = connection.ReadRequest();
          const size_t start = request.find(' ') + 1;
          const std::string path = request.substr(start, request.find(' ', start) - start);
          if (SlowMs > 0) connection.Pause(std::chrono::milliseconds(SlowMs));
          if (FailOnce.erase(path) > 0) {
            connection.Send(Reply("503 Busy", {"Retry-After: 0"}, "busy"));
          } else if (Forbidden.count(path)) {
            connection.Send(Reply("403 Forbidden", {}, "not for you"));
          } else if (Missing.count(path)) {
            connection.Send(Reply("404 Not Found", {}, "no " + path));
          } else if (Halfway.count(path)) {
            const std::string part = "the first part of " + path;
            connection.Send(
                Reply("200 OK", {"Content-Length: " + std::to_string(2 * part.size())}, part));
            connection.WaitForClose();
          } else if (Unfinished.count(path)) {
            connection.Send(Reply("200 OK", {}, "the first part of " + path));
            UnfinishedSent = true;
            connection.WaitForClose();
          } else {
            const auto body = Bodies.find(path);
            connection.Send(
                Reply("200 OK", {}, body != Bodies.end() ? body->second : "body of " + path));
          }
        }) {
    std::filesystem::create_directories(Dir.Path("tmp"));
    Env = {{"XDG_CONFIG_HOME", Dir.Path("config")}, {"TMPDIR", Dir.Path("tmp")}};
  }

  // A job file in the program's format for numbers 1..`end` of "f*.txt". Its runs
  // ask for nothing but their numbers: no request for a server's placeholder.
  std::string Job(int end, const std::string& extra = "") {
    const std::string path = Dir.Path("job.pel");
    std::ofstream(path) << "//Pellora1 Settings//\r\nFr_BaseDir = " << Server.Origin()
                        << "/d\r\nFr_FileName = f*.txt\r\nFr_StartPoint = 1\r\nFr_EndPoint = "
                        << end << "\r\nTo_BaseDir = " << Dir.Path("out")
                        << "\r\nSt_DetectPlaceholder = false\r\n"
                        << extra;
    return path;
  }
  std::string Local(const std::string& name) const {
    return testing::ReadFileBytes(Dir.Path("out") + "/" + name);
  }
  // The names in the To folder.
  std::set<std::string> Stored() const {
    std::set<std::string> names;
    if (!std::filesystem::exists(Dir.Path("out"))) return names;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.Path("out"))) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // Waits (at most 10 s) until the server has sent the first part of an
  // unfinished body.
  void AwaitUnfinished() const {
    for (int i = 0; i < 1000 && !UnfinishedSent; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::set<std::string> Missing;
  std::set<std::string> Forbidden;
  std::set<std::string> FailOnce;    // answered 503 the first time only
  std::set<std::string> Unfinished;  // the body stops in the middle until the client goes
  std::set<std::string> Halfway;     // the same after half its announced length
  std::map<std::string, std::string> Bodies;
  std::atomic<bool> UnfinishedSent{false};
  int SlowMs = 0;
  TestHttpServer Server;
  TempDir Dir;
  std::map<std::string, std::string> Env;
};

// What the first Ctrl-C says on standard error.
constexpr const char* kWaitingForTheFileNote =
    "pellora-cli: stopping after the file in flight; Ctrl-C again stops at once\n";

inline size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
    ++count;
  }
  return count;
}

}  // namespace pellora
