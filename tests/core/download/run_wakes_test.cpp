// What wakes a run while it waits: a stop or an abort from another thread, news of
// the transfers, and during a silence a report about once a second, never a fast
// timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/download/thread_operation.h"
#include "core/settings/settings.h"
#include "download/recording_host.h"
#include "net/test_http_server.h"
#include "temp_dir.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::TestConnection;
using testing::TestHttpServer;

constexpr size_t kBodySize = 100;
constexpr size_t kPart = 10;

// Counts the host's wake-ups and the progress reports it got; it asks for no
// polling, so each wake-up is one the run made.
class TCountingHost : public testing::TRecordingHost {
 public:
  std::atomic<int> Wakes{0};
  std::atomic<int> Reports{0};
  void Idle() override { ++Wakes; }
  void ShowTransferProgress(const TTransferProgress& progress) override {
    ++Reports;
    TRecordingHost::ShowTransferProgress(progress);
  }
};

// "/d/f1.txt" gets what Mode says; the other numbers a body of their own.
class RunWakesTest : public ::testing::Test {
 protected:
  enum class TMode {
    Held,    // the header and kPart bytes, the rest once Released (or after 20 s)
    Silent,  // nothing until Released, then the whole reply
    Busy,    // 503 with a long Retry-After
  };

  RunWakesTest()
      : Server(
            [this](TestConnection& connection) {
              const std::string request = connection.ReadRequest();
              if (request.find("GET /d/f1.txt ") == std::string::npos) {
                connection.Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nother");
                return;
              }
              if (Mode == TMode::Busy) {
                connection.Send(
                    "HTTP/1.0 503 Busy\r\nRetry-After: 60\r\nContent-Length: 4\r\n\r\nbusy");
                return;
              }
              const std::string body(kBodySize, 'b');
              if (Mode == TMode::Silent) {
                for (int i = 0; i < 2000 && !Released; ++i) std::this_thread::sleep_for(10ms);
              }
              connection.Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kBodySize) +
                              "\r\n\r\n" + body.substr(0, kPart));
              for (int i = 0; i < 2000 && !Released; ++i) std::this_thread::sleep_for(10ms);
              connection.Send(body.substr(kPart));
            },
            Concurrent()) {
    std::filesystem::create_directory(Dir.File("to"));
    Host.Fields = {Server.Origin() + "/d", "f*.txt", "1", "2", "無制限", 0,
                   Dir.File("to"),         "t*.txt", "1", "2", "無制限", 0};
    Settings.TimeOut = 0;                // nothing ends a wait but the run itself
    Settings.DetectPlaceholder = false;  // the runs ask for their numbers only
  }
  ~RunWakesTest() override { Released = true; }

  static testing::TestServerOptions Concurrent() {
    testing::TestServerOptions options;
    options.Concurrent = true;
    return options;
  }

  // Runs on this thread while `during` runs on another once the first request came;
  // the seconds the run took.
  double RunWhile(const std::function<void(TThread_Operation&)>& during) {
    TThread_Operation run(Host, MakeRunSetup(Settings));
    std::thread other([&] {
      for (int i = 0; i < 1000 && Server.Requests().empty(); ++i) std::this_thread::sleep_for(10ms);
      std::this_thread::sleep_for(200ms);  // the reply is being read or waited on
      during(run);
    });
    const Clock::time_point start = Clock::now();
    run.Execute();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    other.join();
    End = run.EndReason;
    Stored = run.DownloadCount;
    return seconds;
  }

  std::atomic<TMode> Mode{TMode::Held};
  std::atomic<bool> Released{false};
  TCountingHost Host;
  TestHttpServer Server;
  TTempDir Dir;
  TSettings Settings;
  TRunEnd End = TRunEnd::Finished;
  int32_t Stored = -1;
};

// Neither a pause before another try nor a body that stops coming is polled: the
// stop or the abort itself ends the wait, long before the server would.
TEST_F(RunWakesTest, AStopOrAnAbortEndsAWaitThatNobodyPolls) {
  const struct {
    const char* name;
    TMode mode;
    bool abort;
  } cases[] = {
      {"a stop in the pause before a retry", TMode::Busy, false},
      {"an abort of a body that stops coming", TMode::Held, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mode = c.mode;
    Settings.Retries = 3;
    for (const int connections : {1, 2}) {
      SCOPED_TRACE(connections);
      Settings.Connections = connections;
      const double seconds = RunWhile([&](TThread_Operation& run) {
        if (c.abort) {
          run.Abort();
        } else {
          run.Terminate();
        }
      });
      EXPECT_LT(seconds, 15.0);
      EXPECT_EQ(End, TRunEnd::StoppedByUser);
      EXPECT_EQ(Stored, 0);
    }
  }
}

// While the file in turn does not come, the run sleeps: its host wakes for the news
// of what came (at most ten times a second) and, during a silence, about once a
// second so that the time shown moves on, never on a fast timer.
TEST_F(RunWakesTest, AWaitingRunWakesItsHostOnlyForNewsAndTheClock) {
  const struct {
    const char* name;
    TMode mode;
  } cases[] = {{"the body stops", TMode::Held}, {"no reply yet", TMode::Silent}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mode = c.mode;
    for (const int connections : {1, 2}) {
      SCOPED_TRACE(connections);
      Settings.Connections = connections;
      Host.Wakes = 0;
      Host.Reports = 0;
      Host.Progress.clear();
      Released = false;
      int reportsInSilence = 0;
      RunWhile([&](TThread_Operation&) {
        std::this_thread::sleep_for(1500ms);
        reportsInSilence = Host.Reports.load();
        Released = true;
      });
      EXPECT_EQ(End, TRunEnd::Finished);
      EXPECT_EQ(Stored, 2);
      // A poll every 10 ms would have woken it more than a hundred times.
      EXPECT_LE(Host.Wakes.load(), 10);
      // The first report soon after the turn starts, another a second later.
      EXPECT_GE(reportsInSilence, 2);
      if (c.mode != TMode::Held) continue;
      // What came before the silence is on show during it.
      bool partShown = false;
      for (const TTransferProgress& progress : Host.Progress) {
        partShown = partShown || (progress.FromNumber == 1 && progress.Bytes == int64_t(kPart));
      }
      EXPECT_TRUE(partShown);
    }
  }
}

}  // namespace
}  // namespace pellora
