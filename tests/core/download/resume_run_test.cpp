// Runs that resume a body that broke off: within the run (a retry) and in a later
// run, whatever the server answers to the range; and what stays of a partial.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/download/thread_operation.h"
#include "core/platform/temp_file.h"
#include "core/settings/settings.h"
#include "download/recording_host.h"
#include "net/http_test_routes.h"
#include "net/test_http_server.h"
#include "partial_marks.h"
#include "sha256_hex.h"
#include "temp_dir.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::HasLine;
using testing::RandomBytes;
using testing::Reply;
using testing::Sha256Hex;
using testing::TestConnection;
using testing::TestHttpServer;
using testing::TRecordingHost;

// How the server answers one request.
enum class TAnswer {
  AsServersDo,  // the file, or the rest asked for when If-Range names this version
  Cut,          // as servers do, but the connection drops after half the body
  CutEarly,     // as servers do, but the connection drops after 1000 bytes of the body
  Stall,        // as servers do, but after half the body nothing more comes
  WholeFile,    // the whole file even to a range: a server without ranges
  WrongOffset,  // a 206 that starts one byte before the range asked for
  OtherTotal,   // a 206 of the rest, under the same tag, of a file 1000 bytes longer
  Busy,         // 503
};

// "/d/f<n>.txt" is a 200000-byte file with the tag Tag (none when empty); each
// path answers its scripted answers in turn, then as servers do.
class ResumeRunTest : public ::testing::Test {
 protected:
  ResumeRunTest()
      : Server([this](TestConnection& connection) { Serve(connection); }, Concurrent()) {
    std::filesystem::create_directory(Dir.File("to"));
    Fields = {Server.Origin() + "/d", "f*.txt", "1", "1", "無制限", 0,
              Dir.File("to"),         "t*.txt", "1", "1", "無制限", 0};
  }

  static testing::TestServerOptions Concurrent() {
    testing::TestServerOptions options;
    options.Concurrent = true;
    return options;
  }

  std::string FileOf(const std::string& path) {
    std::lock_guard lock(Mutex);
    return Version + path + RandomBytes(200000, static_cast<unsigned>(path.size()));
  }

  void Serve(TestConnection& connection) {
    const std::string request = connection.ReadRequest();
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    TAnswer answer = TAnswer::AsServersDo;
    std::string tag;
    {
      std::lock_guard lock(Mutex);
      if (auto script = Scripts.find(path); script != Scripts.end() && !script->second.empty()) {
        answer = script->second.front();
        script->second.pop_front();
      }
      tag = Tag;
    }
    const std::string file = FileOf(path);
    if (answer == TAnswer::Busy) {
      connection.Send(Reply("503 Busy", {"Retry-After: 0"}, "busy, try again"));
      return;
    }
    size_t from = 0;
    const size_t range = request.find("\r\nRange: bytes=");
    if (range != std::string::npos) {
      std::lock_guard lock(Mutex);
      SeenAtRange.clear();
      std::error_code error;
      for (std::filesystem::directory_iterator entry(Dir.File("to"), error), end;
           !error && entry != end; entry.increment(error)) {
        SeenAtRange.insert(entry->path().filename().string());
      }
    }
    if (range != std::string::npos && !tag.empty() && HasLine(request, "If-Range: " + tag) &&
        answer != TAnswer::WholeFile) {
      from = std::stoul(request.substr(range + 15));
      if (answer == TAnswer::WrongOffset) --from;
    }
    const std::string whole =
        answer == TAnswer::OtherTotal && from > 0 ? file + std::string(1000, 'x') : file;
    std::vector<std::string> fields = {"Content-Length: " + std::to_string(whole.size() - from)};
    if (!tag.empty()) fields.push_back("ETag: " + tag);
    std::string status = "200 OK";
    if (from > 0) {
      status = "206 Partial Content";
      fields.push_back("Content-Range: bytes " + std::to_string(from) + "-" +
                       std::to_string(whole.size() - 1) + "/" + std::to_string(whole.size()));
    }
    const std::string reply = Reply(status, fields, whole.substr(from));
    if (answer == TAnswer::CutEarly) {
      connection.Send(reply.substr(0, reply.size() - (file.size() - from) + 1000));
      return;
    }
    if (answer != TAnswer::Cut && answer != TAnswer::Stall) {
      connection.Send(reply);
      return;
    }
    connection.Send(reply.substr(0, reply.size() - (file.size() - from) / 2));
    if (answer == TAnswer::Stall) connection.WaitForClose();
  }

  TThread_Operation& Run(
      const std::function<void(TRecordingHost&, TThread_Operation&)>& prepare = {}) {
    Host = std::make_unique<TRecordingHost>();
    Host->Fields = Fields;
    Settings.TimeOut = 5000;
    Settings.DetectPlaceholder = false;  // the runs ask for their numbers only
    TRunSetup setup = MakeRunSetup(Settings);
    setup.DigestFiles = DigestFiles;
    Engine = std::make_unique<TThread_Operation>(*Host, setup);
    if (prepare) prepare(*Host, *Engine);
    Engine->Execute();
    return *Engine;
  }

  // Every name in the To folder and below, relative to it.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir.File("to"))) {
      names.insert(std::filesystem::relative(entry.path(), Dir.File("to")).string());
    }
    return names;
  }
  size_t Requests() const { return Server.Requests().size(); }
  // The size of the partial of t1.txt; 0 while there is none.
  size_t PartialSize() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(Dir.File("to/.t1.txt.pel-part"), error);
    return error ? 0 : static_cast<size_t>(size);
  }
  std::string Request(size_t index) const { return Server.Requests().at(index); }
  std::string Range(size_t bytes) const { return "Range: bytes=" + std::to_string(bytes) + "-"; }

  std::mutex Mutex;
  std::map<std::string, std::deque<TAnswer>> Scripts;
  std::string Tag = "\"v1\"";
  std::string Version = "v1";
  std::set<std::string> SeenAtRange;  // the To folder when a range was asked for
  TestHttpServer Server;
  TTempDir Dir;
  TRunFields Fields;
  TSettings Settings;
  bool DigestFiles = false;
  std::unique_ptr<TRecordingHost> Host;
  std::unique_ptr<TThread_Operation> Engine;
};

// What a cut or a stall leaves of "v1/d/f<n>.txt" and its 200000 bytes.
constexpr size_t kSize = 2 + 9 + 200000;
constexpr size_t kHalf = kSize - kSize / 2;

// A retry asks for the rest and gets a byte-exact file, whether the number is
// named for sure or only in the To base until its turn (closing up, fetched ahead);
// its digest covers the bytes of both tries.
TEST_F(ResumeRunTest, ARetryAsksOnlyForTheRest) {
  Fields.FromEnd = Fields.ToEnd = "2";
  Settings.Retries = 1;
  Settings.Connections = 2;
  DigestFiles = true;
  for (const bool pack : {false, true}) {
    SCOPED_TRACE(pack ? "closing up" : "numbers kept");
    std::filesystem::remove_all(Dir.File("to"));
    std::filesystem::create_directory(Dir.File("to"));
    Settings.NumPack = pack;
    Scripts["/d/f2.txt"] = {TAnswer::Cut};
    const size_t before = Requests();
    const TThread_Operation& run = Run();
    EXPECT_EQ(run.EndReason, TRunEnd::Finished);
    ASSERT_EQ(Requests() - before, 3u);
    std::vector<std::string> forTwo;
    for (size_t i = before; i < Requests(); ++i) {
      if (Request(i).starts_with("GET /d/f2.txt ")) forTwo.push_back(Request(i));
    }
    ASSERT_EQ(forTwo.size(), 2u);
    EXPECT_FALSE(HasLine(forTwo[0], "If-Range: \"v1\""));
    EXPECT_TRUE(HasLine(forTwo[1], Range(kHalf))) << forTwo[1];
    EXPECT_TRUE(HasLine(forTwo[1], "If-Range: \"v1\"")) << forTwo[1];
    EXPECT_TRUE(Dir.Read("to/t2.txt") == FileOf("/d/f2.txt"));
    EXPECT_TRUE(Dir.Read("to/t1.txt") == FileOf("/d/f1.txt"));
    // Fetched ahead while closing up, its name is a guess: the partial goes by its URL.
    const std::string partial =
        pack ? PartialFilePath(Dir.File("to/x"), {Server.Origin() + "/d/f2.txt", true})
             : Dir.File("to/.t2.txt.pel-part");
    EXPECT_EQ(SeenAtRange.count(std::filesystem::path(partial).filename().string()), 1u) << partial;
    EXPECT_EQ(Names(), (std::set<std::string>{"t1.txt", "t2.txt"}));
    ASSERT_EQ(Host->Steps.size(), 2u);
    EXPECT_EQ(Host->Steps[1].Outcome, TStepOutcome::Stored);
    EXPECT_EQ(Host->Steps[1].Bytes, static_cast<int64_t>(kSize));
    EXPECT_EQ(Host->Steps[0].Sha256, Sha256Hex(FileOf("/d/f1.txt")));
    EXPECT_EQ(Host->Steps[1].Sha256, Sha256Hex(FileOf("/d/f2.txt")));
  }
}

// A resumed file is shown from its start, which an earlier try received, whether
// that start fills the display or the rest of the file completes it.
TEST_F(ResumeRunTest, TheShownBodyOfAResumedFileIsItsStart) {
  Settings.Retries = 1;
  for (const TAnswer first : {TAnswer::Cut, TAnswer::CutEarly}) {
    SCOPED_TRACE(first == TAnswer::Cut ? "more kept than shown" : "fewer kept than shown");
    std::filesystem::remove_all(Dir.File("to"));
    std::filesystem::create_directory(Dir.File("to"));
    Scripts["/d/f1.txt"] = {first};
    const size_t before = Requests();
    EXPECT_EQ(Run().EndReason, TRunEnd::Finished);
    ASSERT_EQ(Requests() - before, 2u);
    const size_t kept = first == TAnswer::Cut ? kHalf : 1000;
    EXPECT_TRUE(HasLine(Request(before + 1), Range(kept))) << Request(before + 1);
    EXPECT_TRUE(Host->LastBody == FileOf("/d/f1.txt").substr(0, kBodyPreviewBytes));
    // So is what was shown while the rest arrived.
    for (const TTransferProgress& shown : Host->Progress) {
      EXPECT_TRUE(FileOf("/d/f1.txt").starts_with(shown.BodyStart));
    }
  }
}

// However an earlier run ended in the middle of a body, the next run asks for the
// rest. A killed run is a child process ended by SIGKILL.
TEST_F(ResumeRunTest, ALaterRunResumesWhatAnEarlierOneLeft) {
  const auto abortAtHalf = [this](TRecordingHost& host, TThread_Operation& run) {
    host.OnIdle = [this, &run] {
      if (PartialSize() >= kHalf) run.Abort();
    };
  };
  for (const std::string ending : {"failed", "stopped", "killed"}) {
    SCOPED_TRACE(ending);
    std::filesystem::remove_all(Dir.File("to"));
    std::filesystem::create_directory(Dir.File("to"));
    const size_t before = Requests();
    if (ending == "failed") {
      Scripts["/d/f1.txt"] = {TAnswer::Cut};
      EXPECT_EQ(Run().EndReason, TRunEnd::ConnectionError);
    } else if (ending == "stopped") {
      Scripts["/d/f1.txt"] = {TAnswer::Stall};
      EXPECT_EQ(Run(abortAtHalf).EndReason, TRunEnd::StoppedByUser);
    } else {
      Scripts["/d/f1.txt"] = {TAnswer::Stall};
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        Run();
        ::_exit(0);
      }
      for (int i = 0; i < 500 && PartialSize() < kHalf; ++i) std::this_thread::sleep_for(10ms);
      ::kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status));
    }
    EXPECT_EQ(Names(), WithMarks(Dir.File("to"), {".t1.txt.pel-part"}));
    EXPECT_EQ(PartialSize(), kHalf);

    const TThread_Operation& run = Run();
    EXPECT_EQ(run.EndReason, TRunEnd::Finished);
    ASSERT_EQ(Requests() - before, 2u);
    EXPECT_TRUE(HasLine(Request(before + 1), Range(kHalf))) << Request(before + 1);
    EXPECT_TRUE(Dir.Read("to/t1.txt") == FileOf("/d/f1.txt"));
    EXPECT_EQ(Names(), std::set<std::string>{"t1.txt"});
    EXPECT_EQ(Host->Steps.back().Sha256, "");  // no digest unless the run takes them
  }
}

// What a later run is told when it asks for the rest: the file is byte-exact
// whatever it is, and so is its digest: the bytes the earlier run left count
// only where the reply continues them.
TEST_F(ResumeRunTest, EveryAnswerToTheRangeEndsByteExact) {
  DigestFiles = true;
  const struct {
    std::string name;
    std::deque<TAnswer> answers;  // after the cut
    std::string version;          // of the file meanwhile
    size_t requests;              // of the second run
    bool secondHasRange;
  } cases[] = {
      {"the rest", {}, "v1", 1, false},
      {"a server without ranges", {TAnswer::WholeFile}, "v1", 1, false},
      {"a range at another offset", {TAnswer::WrongOffset}, "v1", 2, false},
      {"a range of another length", {TAnswer::OtherTotal}, "v1", 2, false},
      {"a new version", {}, "v2", 1, false},
      {"busy, then the rest", {TAnswer::Busy}, "v1", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Dir.File("to"));
    std::filesystem::create_directory(Dir.File("to"));
    {
      std::lock_guard lock(Mutex);
      Version = "v1";
      Tag = "\"v1\"";
      Scripts["/d/f1.txt"] = {TAnswer::Cut};
    }
    Settings.Retries = 0;
    EXPECT_EQ(Run().EndReason, TRunEnd::ConnectionError);
    ASSERT_EQ(Host->Steps.size(), 1u);
    EXPECT_EQ(Host->Steps[0].Outcome, TStepOutcome::Failed);
    EXPECT_EQ(Host->Steps[0].Sha256, "");
    EXPECT_TRUE(Host->Steps[0].FailureText.starts_with("From : 1\n")) << Host->Steps[0].FailureText;
    Settings.Retries = 1;
    {
      std::lock_guard lock(Mutex);
      Version = c.version;
      Tag = "\"" + c.version + "\"";
      Scripts["/d/f1.txt"] = c.answers;
    }
    const size_t before = Requests();
    const TThread_Operation& run = Run();
    EXPECT_EQ(run.EndReason, TRunEnd::Finished);
    ASSERT_EQ(Requests() - before, c.requests);
    EXPECT_TRUE(HasLine(Request(before), Range(kHalf))) << Request(before);
    EXPECT_TRUE(HasLine(Request(before), "If-Range: \"v1\"")) << Request(before);
    if (c.requests > 1) {
      EXPECT_EQ(HasLine(Request(before + 1), "If-Range: \"v1\""), c.secondHasRange);
    }
    EXPECT_TRUE(Dir.Read("to/t1.txt") == FileOf("/d/f1.txt"));
    EXPECT_EQ(Names(), std::set<std::string>{"t1.txt"});
    ASSERT_EQ(Host->Steps.size(), 1u);
    EXPECT_EQ(Host->Steps[0].Sha256, Sha256Hex(FileOf("/d/f1.txt")));
  }
}

// Bytes added to (or cut from) a partial after its body broke off are not the
// server's: the next run asks for the whole file.
TEST_F(ResumeRunTest, APartialChangedBetweenRunsIsFetchedWhole) {
  Scripts["/d/f1.txt"] = {TAnswer::Cut};
  EXPECT_EQ(Run().EndReason, TRunEnd::ConnectionError);
  ASSERT_EQ(PartialSize(), kHalf);
  std::ofstream(Dir.File("to/.t1.txt.pel-part"), std::ios::binary | std::ios::app) << "mine";
  const size_t before = Requests();
  EXPECT_EQ(Run().EndReason, TRunEnd::Finished);
  ASSERT_EQ(Requests() - before, 1u);
  EXPECT_EQ(Request(before).find("Range"), std::string::npos) << Request(before);
  EXPECT_TRUE(Dir.Read("to/t1.txt") == FileOf("/d/f1.txt"));
  EXPECT_EQ(Names(), std::set<std::string>{"t1.txt"});
}

// Bytes that nothing identifies are never appended to: the next try is the
// request of any file, byte for byte, and a failed run leaves nothing.
TEST_F(ResumeRunTest, WithoutAValidatorNothingIsResumed) {
  Tag.clear();
  Settings.Retries = 1;
  Scripts["/d/f1.txt"] = {TAnswer::Cut, TAnswer::Cut};
  EXPECT_EQ(Run().EndReason, TRunEnd::ConnectionError);
  ASSERT_EQ(Requests(), 2u);
  EXPECT_EQ(Request(0), Request(1));
  EXPECT_EQ(Request(0).find("Range"), std::string::npos);
  EXPECT_TRUE(Names().empty());
}

// A partial that another run holds is not touched: this run writes its own.
TEST_F(ResumeRunTest, APartialInUseIsLeftToItsHolder) {
  TTempFile held(Dir.File("to/t1.txt"), TTempFile::TTargetCheck::RefuseReadOnly,
                 {Server.Origin() + "/d/f1.txt"});
  held.PrepareBody(true, 0, "\"v1\"");
  std::ofstream(held.Path(), std::ios::binary) << "being written";
  EXPECT_EQ(Run().EndReason, TRunEnd::Finished);
  EXPECT_FALSE(HasLine(Request(0), Range(13)));
  EXPECT_TRUE(Dir.Read("to/t1.txt") == FileOf("/d/f1.txt"));
  EXPECT_EQ(Dir.Read("to/.t1.txt.pel-part"), "being written");
  EXPECT_EQ(Names(), WithMarks(Dir.File("to"), {"t1.txt", ".t1.txt.pel-part"}));
}

}  // namespace
}  // namespace pellora
