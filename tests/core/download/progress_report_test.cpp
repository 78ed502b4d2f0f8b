// What the run shows of a file while it arrives: its bytes before it is stored, of
// that file only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/download/thread_operation.h"
#include "core/settings/settings.h"
#include "download/recording_host.h"
#include "net/test_http_server.h"
#include "temp_dir.h"

namespace pellora {
namespace {

using testing::TestConnection;
using testing::TestHttpServer;
using testing::TRecordingHost;

constexpr int kFiles = 3;
constexpr size_t kBodySize = 20000;
constexpr size_t kFirstPart = 7000;

std::string BodyOf(int number) {
  return "file " + std::to_string(number) + " " + std::string(kBodySize - 7, char('a' + number));
}

// Records, in order, the files shown, the progress of each and the end of each step.
class TLoggingHost : public TRecordingHost {
 public:
  struct TEntry {
    char Kind;  // 'c' current file, 'p' progress, 's' step finished
    int32_t Number;
    TTransferProgress Progress;
  };
  std::vector<TEntry> Log;
  std::atomic<int64_t> SeenBytes[kFiles + 1] = {};

  void ShowCurrentFile(const std::string& url, const std::string& path) override {
    TRecordingHost::ShowCurrentFile(url, path);
    Log.push_back({'c', std::stoi(url.substr(url.rfind('f') + 1)), {}});
  }
  void ShowTransferProgress(const TTransferProgress& progress) override {
    Log.push_back({'p', progress.FromNumber, progress});
    if (progress.FromNumber >= 1 && progress.FromNumber <= kFiles) {
      SeenBytes[progress.FromNumber] = progress.Bytes;
    }
  }
  void StepFinished(const TStepResult& result) override {
    TRecordingHost::StepFinished(result);
    Log.push_back({'s', result.FromNumber, {}});
  }
};

// Each file comes in two parts: the second only once the run has shown the first
// (or after 5 s, when the test fails).
class ProgressReportTest : public ::testing::Test {
 protected:
  ProgressReportTest()
      : Server(
            [this](TestConnection& connection) {
              const std::string request = connection.ReadRequest();
              const size_t at = request.find("/f") + 2;
              const int number = std::stoi(request.substr(at));
              if (number == Broken) return;  // closed without a reply
              const std::string body = BodyOf(number);
              connection.Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kBodySize) +
                              "\r\nX-File: " + std::to_string(number) + "\r\n\r\n" +
                              body.substr(0, kFirstPart));
              for (int i = 0; i < 500 && Host.SeenBytes[number] < int64_t(kFirstPart); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              connection.Send(body.substr(kFirstPart));
            },
            Concurrent()) {
    std::filesystem::create_directory(Dir.File("to"));
    Host.Fields = {Server.Origin() + "/d", "f*", "1", std::to_string(kFiles), "無制限", 0,
                   Dir.File("to"),         "t*", "1", std::to_string(kFiles), "無制限", 0};
    Settings.TimeOut = 10000;
    Settings.DetectPlaceholder = false;  // the runs ask for their numbers only
  }

  static testing::TestServerOptions Concurrent() {
    testing::TestServerOptions options;
    options.Concurrent = true;
    return options;
  }

  void Run(int connections) {
    Settings.Connections = connections;
    TThread_Operation run(Host, MakeRunSetup(Settings));
    run.Execute();
  }

  int Broken = 0;
  TLoggingHost Host;
  TestHttpServer Server;
  TTempDir Dir;
  TSettings Settings;
};

TEST_F(ProgressReportTest, BytesOfTheFileInTurnAreShownBeforeItIsStoredAndOfItOnly) {
  for (const int connections : {1, 3}) {
    SCOPED_TRACE(connections);
    Host.Log.clear();
    Host.Steps.clear();
    for (auto& seen : Host.SeenBytes) seen = 0;
    Run(connections);
    ASSERT_EQ(Host.Steps.size(), size_t(kFiles));
    int32_t current = 0;
    bool stepOpen = false;
    bool partSeen[kFiles + 1] = {};
    bool othersSeen = false;
    for (const TLoggingHost::TEntry& entry : Host.Log) {
      if (entry.Kind == 'c') {
        current = entry.Number;
        stepOpen = true;
        continue;
      }
      if (entry.Kind == 's') {
        EXPECT_EQ(entry.Number, current);
        EXPECT_TRUE(partSeen[current]) << "file " << current << " stored before its bytes showed";
        stepOpen = false;
        continue;
      }
      const TTransferProgress& progress = entry.Progress;
      // Only the file whose turn it is, and only what is its own.
      ASSERT_TRUE(stepOpen);
      ASSERT_EQ(progress.FromNumber, current);
      if (!progress.Header.empty()) {
        EXPECT_NE(progress.Header.find("X-File: " + std::to_string(current) + "\r\n"),
                  std::string::npos)
            << progress.Header;
        EXPECT_EQ(progress.ExpectedBytes, int64_t(kBodySize));
      }
      EXPECT_EQ(progress.BodyStart, BodyOf(current).substr(0, progress.BodyStart.size()));
      EXPECT_EQ(progress.Connections, connections);
      EXPECT_LE(progress.Transfers, connections);
      if (progress.Bytes >= int64_t(kFirstPart)) {
        partSeen[current] = true;
        EXPECT_GT(progress.BytesPerSecond, 0);
        EXPECT_GE(progress.AllBytesPerSecond, progress.BytesPerSecond);
        EXPECT_GE(progress.BodyStart.size(), kFirstPart);
      }
      othersSeen = othersSeen || progress.Transfers > 1;
    }
    // With several connections the next files arrive meanwhile, and that shows.
    EXPECT_EQ(othersSeen, connections > 1);
    EXPECT_EQ(Host.GaugePos, kFiles + 1);
  }
}

TEST_F(ProgressReportTest, AFailedFileLeavesTheGaugeWhereItWas) {
  Broken = 2;
  Run(1);
  ASSERT_EQ(Host.Steps.size(), 2u);
  EXPECT_EQ(Host.Steps[1].Outcome, TStepOutcome::Failed);
  EXPECT_EQ(Host.GaugePos, 2);
}

}  // namespace
}  // namespace pellora
