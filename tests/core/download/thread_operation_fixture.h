/*
 * A gtest fixture that runs the download engine against a loopback HTTP server whose reply to each
 * path is picked from the maps declared below. A test fills those maps, Host.Fields and Settings,
 * then calls Run, and reads the results back from the engine, from Host and from the files under
 * ToDir. The constructor points TMPDIR at a private folder, so a test can check that nothing was
 * left there. The destructor puts the old TMPDIR value back.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/download/run_setup.h"
#include "core/download/thread_operation.h"
#include "core/settings/settings.h"
#include "download/recording_host.h"
#include "net/test_http_server.h"
#include "temp_dir.h"

namespace pellora {

// Serves "/<path>" with "body of <path>", except for the paths given a status;
// "stall" paths get no answer at all.
class ThreadOperationTest : public ::testing::Test {
 protected:
  ThreadOperationTest()
      : Server([this](testing::TestConnection& connection) {
          // The path is the text between the first and second spaces of the request line, so "GET
          // /d/f1.txt HTTP/1.0" gives "/d/f1.txt".
          const std::string request = connection.ReadRequest();
          const size_t start = request.find(' ') + 1;
          const std::string path = request.substr(start, request.find(' ', start) - start);
          // The To folder is listed when this request arrives, before any reply is sent. A test
          // can therefore see what exists on disk mid-run. Each observed path overwrites
          // SeenDuring.
          if (Observe.count(path)) SeenDuring = Entries(ToDir);
          // The action runs before the reply is chosen, so it can be combined with any of the
          // reply kinds below.
          if (const auto action = AtRequest.find(path); action != AtRequest.end()) action->second();
          // Precedence is Scripts, then RawReplies, then Stall, then Statuses, then Bodies, and
          // last the default "body of <path>".
          if (const auto script = Scripts.find(path); script != Scripts.end()) {
            script->second(connection);
            return;
          }
          if (const auto raw = RawReplies.find(path); raw != RawReplies.end()) {
            connection.Send(raw->second);
            return;
          }
          if (Stall.count(path)) {
            connection.Pause(std::chrono::milliseconds(1500));
            return;
          }
          const auto status = Statuses.find(path);
          if (status != Statuses.end()) {
            connection.Send(
                testing::Reply(status->second, {"Content-Type: text/html"}, "error page " + path));
          } else {
            const auto body = Bodies.find(path);
            connection.Send(
                testing::Reply("200 OK", {"Content-Type: application/octet-stream"},
                               body != Bodies.end() ? body->second : "body of " + path));
          }
        }) {
    // TMPDIR is saved and redirected here so that TempFolderEmpty can check the engine's use of
    // the temp folder. An old value that is empty is restored as unset.
    TempFolder = Dir.File("tmp");
    std::filesystem::create_directory(TempFolder);
    OldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", TempFolder.c_str(), 1);
    ToDir = Dir.File("to");
    std::filesystem::create_directory(ToDir);
    // With these defaults a run fetches /d/f1.txt to /d/f5.txt into t1.txt to t5.txt in ToDir,
    // which the tests rely on.
    Host.Fields = {Server.Origin() + "/d",
                   "f*.txt",
                   "1",
                   "5",
                   "無制限",
                   0,
                   ToDir,
                   "t*.txt",
                   "1",
                   "5",
                   "無制限",
                   0};
    Settings.TimeOut = 5000;
    // The runs ask for their numbers only (PlaceholderRunTest asks for more).
    Settings.DetectPlaceholder = false;
  }
  ~ThreadOperationTest() override {
    if (OldTmp.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", OldTmp.c_str(), 1);
    }
  }

  TThread_Operation& Run() {
    // Each call builds a fresh engine from the current Host and Settings and destroys the previous
    // one. Only the reference from the latest Run is usable. Host records such as Messages
    // accumulate across runs unless a test clears them.
    Engine = std::make_unique<TThread_Operation>(Host, MakeRunSetup(Settings));
    // Execute returns when the run has ended, so the engine's counts and Host's records are final
    // when Run returns.
    Engine->Execute();
    return *Engine;
  }
  std::string Local(const std::string& name) const { return Dir.Read("to/" + name); }
  bool LocalExists(const std::string& name) const {
    return std::filesystem::exists(Dir.File("to/" + name));
  }
  bool TempFolderEmpty() const { return std::filesystem::is_empty(TempFolder); }
  // The names in a folder, sorted.
  static std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    // The listing is flat, not recursive, and holds bare file names.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // Files of unfinished transfers anywhere below the To folder.
  std::vector<std::string> HiddenFiles() const {
    std::vector<std::string> hidden;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ToDir)) {
      // A leading dot marks a partial body written beside its target, as in ".t1.txt.pel…". Any
      // other dotfile below ToDir counts as well.
      if (entry.path().filename().string().starts_with(".")) hidden.push_back(entry.path());
    }
    return hidden;
  }

  std::map<std::string, std::string> Statuses;
  std::map<std::string, std::string> Bodies;
  std::map<std::string, std::string> RawReplies;  // sent as they are
  std::set<std::string> Stall;
  std::set<std::string> Observe;  // paths at whose request the To folder is listed
  std::set<std::string> SeenDuring;
  std::map<std::string, std::function<void()>> AtRequest;  // run as the path is asked for
  // Paths whose connection a test scripts itself, after the request is read.
  std::map<std::string, std::function<void(testing::TestConnection&)>> Scripts;
  // The maps above are declared before Server, so they are built before it and destroyed after it,
  // and the handler never outlives them.
  testing::TestHttpServer Server;
  TTempDir Dir;
  std::string TempFolder, OldTmp, ToDir;
  testing::TRecordingHost Host;
  TSettings Settings;
  std::unique_ptr<TThread_Operation> Engine;
};

}  // namespace pellora
