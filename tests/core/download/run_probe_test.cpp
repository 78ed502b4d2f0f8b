#include "core/download/run_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/download/fetcher.h"
#include "core/sequence/mapping.h"
#include "net/test_http_server.h"
#include "temp_dir.h"

namespace pellora {
namespace {

using testing::Reply;
using testing::TestConnection;
using testing::TestHttpServer;

// A gallery on a loopback server at "/g/img<N>.jpg": the numbers that have a
// file, and how the server answers the others and the range.
struct TGallery {
  std::function<bool(int64_t)> Has = [](int64_t) { return false; };
  bool IgnoresRange = false;  // files come whole, with 200
  enum class TElse { NotFound, SamePage, NewPageEachTime, RangeRefused } Else = TElse::NotFound;
  std::map<int64_t, std::string> Statuses;  // numbers answered with this status line
  std::set<int64_t> Cut;                    // numbers whose connection closes unanswered
};

bool InRanges(int64_t number, std::initializer_list<std::pair<int64_t, int64_t>> ranges) {
  for (const auto& [first, last] : ranges) {
    if (number >= first && number <= last) return true;
  }
  return false;
}

std::string LengthOf(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size());
}

// The file of a number: its length differs from its neighbours'.
std::string FileOf(int64_t number) {
  return std::string(static_cast<size_t>(300 + number % 97), 'j');
}

class RunProbeTest : public ::testing::Test {
 protected:
  RunProbeTest() : Server([this](TestConnection& connection) { Serve(connection); }) {
    Setup.TimeOutMs = 5000;
    Setup.DetectPlaceholders = true;
  }

  void Serve(TestConnection& connection) {
    const std::string request = connection.ReadRequest();
    const size_t start = request.find("/g/img");
    if (start == std::string::npos) {
      connection.Send(Reply("400 Bad Request", {}, ""));
      return;
    }
    const int64_t number = std::stoll(request.substr(start + 6));
    {
      std::lock_guard lock(Mutex);
      Asked.push_back(number);
    }
    if (OnRequest) OnRequest(number);
    if (Gallery.Cut.count(number)) {
      connection.Close();
      return;
    }
    if (const auto status = Gallery.Statuses.find(number); status != Gallery.Statuses.end()) {
      connection.Send(Reply(status->second, {"Content-Type: text/html"}, "refused"));
      return;
    }
    if (Gallery.Has(number)) {
      const std::string file = FileOf(number);
      if (Gallery.IgnoresRange) {
        ++WholeSent;
        connection.Send(Reply("200 OK", {"Content-Type: image/jpeg", LengthOf(file)}, file));
      } else {
        connection.Send(Reply("206 Partial Content",
                              {"Content-Type: image/jpeg", "Content-Length: 1",
                               "Content-Range: bytes 0-0/" + std::to_string(file.size())},
                              file.substr(0, 1)));
      }
      return;
    }
    switch (Gallery.Else) {
      case TGallery::TElse::NotFound:
        connection.Send(Reply("404 Not Found", {"Content-Type: text/html"}, "no such file"));
        return;
      case TGallery::TElse::SamePage:
        ++WholeSent;
        {
          const std::string page = "<html>no such image</html>";
          connection.Send(Reply("200 OK", {"Content-Type: text/html", LengthOf(page)}, page));
          return;
        }
      case TGallery::TElse::RangeRefused:
        connection.Send(Reply("416 Range Not Satisfiable", {"Content-Range: bytes */0"}, ""));
        return;
      case TGallery::TElse::NewPageEachTime: {
        ++WholeSent;
        const std::string page(static_cast<size_t>(++PagesMade), 'p');
        connection.Send(Reply("200 OK", {"Content-Type: text/html", LengthOf(page)}, page));
        return;
      }
    }
  }

  TProbeTarget Target(const std::string& pattern = "img*.jpg", const std::string& start = "1") {
    const TRunFields fields{Server.Origin() + "/g/",
                            pattern,
                            start,
                            start,
                            "無制限",
                            0,
                            "/unused",
                            "t*.jpg",
                            start,
                            start,
                            "無制限",
                            0};
    return ProbeTargetOf(fields, false);
  }

  TProbeResult Probe(const std::string& pattern = "img*.jpg", const std::string& start = "1") {
    TRunProbe probe(Setup, Target(pattern, start));
    return probe.Run();
  }

  std::vector<int64_t> AskedNumbers() {
    std::lock_guard lock(Mutex);
    return Asked;
  }

  TGallery Gallery;
  TRunSetup Setup;
  std::function<void(int64_t)> OnRequest;
  std::atomic<int> WholeSent{0};
  int PagesMade = 0;
  std::mutex Mutex;
  std::vector<int64_t> Asked;
  TestHttpServer Server;
};

// Each request asks for the first byte only.
TEST_F(RunProbeTest, FindsARunWithFewFirstByteRequests) {
  Gallery.Has = [](int64_t n) { return n >= 1 && n <= 240; };
  const TProbeResult result = Probe();

  EXPECT_EQ(result.End, TProbeEnd::EndFound);
  EXPECT_EQ(result.First, 1);
  EXPECT_EQ(result.Last, 240);
  // Doubling and halving, each about log2(240), plus the placeholder's and the
  // start's own request.
  const int bound = 2 * static_cast<int>(std::ceil(std::log2(240))) + 2;
  EXPECT_LE(result.Requests, bound);
  EXPECT_EQ(result.Requests, static_cast<int>(AskedNumbers().size()));
  EXPECT_EQ(result.WholeFiles, 0);
  EXPECT_FALSE(result.Placeholder);
  for (const std::string& request : Server.Requests()) {
    EXPECT_NE(request.find("\r\nRange: bytes=0-0\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("If-Range"), std::string::npos) << request;
  }
  EXPECT_EQ(ProbeReport(result, true).Text.find("範囲指定を無視"), std::string::npos);
}

struct TRunCase {
  const char* Name;
  std::function<bool(int64_t)> Has;
  int32_t StopAfterMissing;
  const char* Start;
  int32_t First, Last;
};

// Holes shorter than the tolerance are no end; a start without a file is looked
// past; the end is a file followed by as many numbers without one as the
// tolerance says.
TEST_F(RunProbeTest, FindsWhereRunsStartAndEnd) {
  const TRunCase cases[] = {
      {"holes shorter than the tolerance",
       [](int64_t n) {
         return InRanges(n, {{1, 49}, {53, 129}, {131, 240}});
       },
       4, "1", 1, 240},
      {"holes everywhere, two at most", [](int64_t n) { return n >= 1 && n <= 1000 && n % 3 != 0; },
       3, "1", 1, 1000},
      {"no file at the start", [](int64_t n) { return n >= 4 && n <= 57; }, 0, "1", 4, 57},
      {"a run far from zero", [](int64_t n) { return n >= 5000 && n <= 5003; }, 0, "5000", 5000,
       5003},
      {"one file", [](int64_t n) { return n == 7; }, 1, "7", 7, 7},
  };
  for (const TRunCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Gallery.Has = c.Has;
    Setup.StopAfterMissing = c.StopAfterMissing;
    const TProbeResult result = Probe("img*.jpg", c.Start);
    EXPECT_EQ(result.End, TProbeEnd::EndFound);
    EXPECT_EQ(result.First, c.First);
    EXPECT_EQ(result.Last, c.Last);
  }
}

// With a hole as long as the tolerance the run has two ends; whichever is found
// is a file followed by that many numbers without one, and never a shorter hole.
TEST_F(RunProbeTest, AnEndIsAFileBeforeAHoleAsLongAsTheTolerance) {
  const std::function<bool(int64_t)> gallery = [](int64_t n) {
    // The short hole lies where the doubling steps land.
    return InRanges(n, {{1, 63}, {66, 100}, {106, 300}});
  };
  Gallery.Has = gallery;
  for (const int32_t tolerance : {3, 5}) {
    SCOPED_TRACE(tolerance);
    Setup.StopAfterMissing = tolerance;
    const TProbeResult result = Probe();
    ASSERT_EQ(result.End, TProbeEnd::EndFound);
    ASSERT_TRUE(result.Last);
    EXPECT_TRUE(gallery(*result.Last));
    for (int64_t n = *result.Last + 1; n <= *result.Last + tolerance; ++n) {
      EXPECT_FALSE(gallery(n)) << *result.Last;
    }
  }
}

TEST_F(RunProbeTest, NoFileNearTheStartIsReported) {
  const TProbeResult result = Probe("img*.jpg", "20");
  EXPECT_EQ(result.End, TProbeEnd::NoStart);
  EXPECT_FALSE(result.First);
  EXPECT_NE(ProbeReport(result, true)
                .Text.find("From : 20 から 29 までにファイルが見つかりませんでした。"),
            std::string::npos);
}

// A server that ignores the range sends every file whole: the probe still
// finds the run, and says what that cost.
TEST_F(RunProbeTest, CountsFilesSentWholeWhereTheRangeIsIgnored) {
  Gallery.Has = [](int64_t n) { return n >= 1 && n <= 240; };
  Gallery.IgnoresRange = true;
  const TProbeResult result = Probe();
  EXPECT_EQ(result.End, TProbeEnd::EndFound);
  EXPECT_EQ(result.Last, 240);
  EXPECT_GT(result.WholeFiles, 0);
  EXPECT_EQ(result.WholeFiles, WholeSent.load());
  const std::string report = ProbeReport(result, true).Text;
  EXPECT_NE(report.find(std::to_string(result.WholeFiles) +
                        " 件はサーバが範囲指定を無視してファイル全体を送ってきました"),
            std::string::npos)
      << report;
}

// Every number is answered with a file: the same page past the run is taken for
// what it is; pages that differ every time leave the end unknown, after a
// bounded number of requests.
TEST_F(RunProbeTest, ServersThatAnswerEveryNumber) {
  Gallery.Has = [](int64_t n) { return n >= 1 && n <= 240; };
  Gallery.Else = TGallery::TElse::SamePage;
  TProbeResult result = Probe();
  EXPECT_EQ(result.End, TProbeEnd::EndFound);
  EXPECT_EQ(result.Last, 240);
  ASSERT_TRUE(result.Placeholder);
  EXPECT_EQ(result.Placeholder->Url, Server.Origin() + "/g/img99999999999.jpg");
  EXPECT_EQ(result.Placeholder->ContentType, "text/html");
  EXPECT_EQ(result.Placeholder->TotalLength, 26);
  EXPECT_NE(ProbeReport(result, true)
                .Text.find("存在しないはずのファイル " + Server.Origin() + "/g/img99999999999.jpg"),
            std::string::npos);
  // 416 for the address that cannot be there too: it says nothing of a file.
  Gallery.Else = TGallery::TElse::RangeRefused;
  EXPECT_EQ(Probe().Last, 240);

  struct TEverything {
    const char* Pattern;
    int32_t Highest;
  };
  for (const TEverything& c :
       {TEverything{"img*.jpg", 2147483647}, TEverything{"img???.jpg", 999}}) {
    SCOPED_TRACE(c.Pattern);
    Gallery.Else = TGallery::TElse::NewPageEachTime;
    result = Probe(c.Pattern);
    EXPECT_EQ(result.End, TProbeEnd::NoEndFound);
    EXPECT_EQ(result.Highest, c.Highest);
    // Files up to the pattern's last number.
    ASSERT_TRUE(result.Last);
    EXPECT_GE(*result.Last, c.Highest - 1);
    EXPECT_FALSE(result.RequestLimitReached);
    EXPECT_LE(result.Requests, TRunProbe::kMaxRequests);
    EXPECT_NE(ProbeReport(result, true).Text.find("終点が見つかりませんでした"), std::string::npos);
  }

  // Where each step costs a window of requests, their limit ends it.
  Gallery.Has = [](int64_t n) { return n % 100 == 99; };
  Gallery.Else = TGallery::TElse::NotFound;
  Setup.StopAfterMissing = 100;
  result = Probe("img*.jpg", "99");
  EXPECT_EQ(result.End, TProbeEnd::NoEndFound);
  EXPECT_TRUE(result.RequestLimitReached);
  EXPECT_EQ(result.Requests, TRunProbe::kMaxRequests);
}

// A refusal or a failing server ends the probe where it happened; only the
// placeholder's number may be refused (a server that hides what it lacks).
TEST_F(RunProbeTest, RefusalsAndServerFailuresEndTheProbe) {
  struct TCase {
    const char* Status;
    TProbeEnd End;
    const char* Says;
  };
  const TCase cases[] = {
      {"403 Forbidden", TProbeEnd::Refused, "サーバがアクセスを拒否したため (403)"},
      {"401 Unauthorized", TProbeEnd::Refused, "サーバが認証を求めたため (401)"},
      {"503 Service Unavailable", TProbeEnd::ServerFailed, "サーバエラーのため (503)"},
  };
  Gallery.Has = [](int64_t n) { return n >= 1 && n <= 240; };
  Setup.Retries = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Status);
    Gallery.Statuses = {{16, c.Status}};
    const size_t before = AskedNumbers().size();
    const TProbeResult result = Probe();
    EXPECT_EQ(result.End, c.End);
    EXPECT_EQ(result.FailedNumber, 16);
    EXPECT_EQ(result.FailedCode, std::stoi(c.Status));
    EXPECT_EQ(result.Requests, static_cast<int>(AskedNumbers().size() - before));
    EXPECT_EQ(AskedNumbers().back(), 16);
    const std::string report = ProbeReport(result, true).Text;
    EXPECT_NE(report.find(std::string("From : 16\n") + c.Says), std::string::npos) << report;
  }
  Gallery.Statuses = {{99999999999, "403 Forbidden"}};
  const TProbeResult result = Probe();
  EXPECT_EQ(result.End, TProbeEnd::EndFound);
  EXPECT_EQ(result.Last, 240);
}

// The placeholder's request is one the probe can do without, as a run can: asked
// once, and whatever becomes of it, the run's own numbers are asked.
TEST_F(RunProbeTest, ThePlaceholdersRequestIsAskedOnceAndMayFail) {
  constexpr int64_t kPlaceholder = 99999999999;
  Gallery.Has = [](int64_t n) { return n >= 1 && n <= 240; };
  Setup.Retries = 2;
  for (const char* status : {"503 Service Unavailable", "403 Forbidden", ""}) {
    SCOPED_TRACE(*status ? status : "cut");
    Gallery.Statuses.clear();
    Gallery.Cut.clear();
    if (*status) {
      Gallery.Statuses[kPlaceholder] = status;
    } else {
      Gallery.Cut.insert(kPlaceholder);
    }
    const size_t before = AskedNumbers().size();
    const TProbeResult result = Probe();
    EXPECT_EQ(result.End, TProbeEnd::EndFound);
    EXPECT_EQ(result.First, 1);
    EXPECT_EQ(result.Last, 240);
    EXPECT_FALSE(result.Placeholder);
    const std::vector<int64_t> asked = AskedNumbers();
    EXPECT_EQ(std::count(asked.begin() + static_cast<ptrdiff_t>(before), asked.end(), kPlaceholder),
              1);
  }
}

TEST_F(RunProbeTest, AConnectionThatFailsEndsTheProbeWithItsReason) {
  const int port = testing::UnusedPort();
  TRunProbe probe(
      Setup, ProbeTargetOf({"http://127.0.0.1:" + std::to_string(port) + "/g/", "img*.jpg", "1",
                            "1", "無制限", 0, "/unused", "t*.jpg", "1", "1", "無制限", 0},
                           false));
  const TProbeResult result = probe.Run();
  EXPECT_EQ(result.End, TProbeEnd::ConnectionFailed);
  const TRunMessage message = ProbeReport(result, true);
  EXPECT_EQ(message.Caption, "接続エラー");
  EXPECT_NE(message.Text.find("終点の調査を中止しました。"), std::string::npos) << message.Text;
}

// Stop ends the probe at once from another thread, also while a request waits
// for its reply; what was found so far is kept.
TEST_F(RunProbeTest, StopsFromAnotherThread) {
  Gallery.Has = [](int64_t n) { return n >= 1 && n <= 240; };
  std::promise<void> asked;
  std::atomic<bool> released{false};
  OnRequest = [&](int64_t number) {
    if (number != 16) return;
    asked.set_value();
    // Bounded: the probe gives the request up long before.
    for (int i = 0; i < 100 && !released.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  TRunProbe probe(Setup, Target());
  std::vector<TProbeProgress> seen;
  probe.SetProgress([&](const TProbeProgress& progress) { seen.push_back(progress); });
  auto running = std::async(std::launch::async, [&] { return probe.Run(); });
  ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  probe.Stop();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  released = true;
  const TProbeResult result = running.get();
  EXPECT_EQ(result.End, TProbeEnd::Stopped);
  EXPECT_EQ(result.Last, 8);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().Asking, 16);
  EXPECT_EQ(seen.back().Present, 8);
  EXPECT_NE(ProbeReport(result, true).Text.find("最後のファイル : From : 8"), std::string::npos);

  TRunProbe early(Setup, Target());
  early.Stop();
  const TProbeResult none = early.Run();
  EXPECT_EQ(none.End, TProbeEnd::Stopped);
  EXPECT_EQ(none.Requests, 0);
}

// Probe requests carry what a run's requests carry: credentials, header texts,
// the cookies of the run's file, and go through its proxy.
TEST_F(RunProbeTest, AsksAsTheRunWould) {
  Gallery.Has = [](int64_t n) { return n >= 1 && n <= 3; };
  TTempDir dir;
  dir.Write("cookies.txt", "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc\n");
  Setup.CookieFile = dir.File("cookies.txt");
  Setup.HeaderInfo.UserId = "user";
  Setup.HeaderInfo.Password = "pw";
  Setup.HeaderInfo.Referer = "http://referer.test/";
  Setup.HeaderInfo.LocalMailAddress = "ProbeAgent/1";
  TestHttpServer proxy([](TestConnection& connection) { testing::ForwardAsProxy(connection); });
  Setup.Proxy = "127.0.0.1";
  Setup.ProxyPort = static_cast<uint32_t>(proxy.Port());
  const TProbeResult result = Probe();
  EXPECT_EQ(result.End, TProbeEnd::EndFound);
  EXPECT_EQ(result.Last, 3);
  EXPECT_EQ(proxy.Requests().size(), static_cast<size_t>(result.Requests));
  for (const std::string& request : Server.Requests()) {
    EXPECT_NE(request.find("Authorization: Basic dXNlcjpwdw=="), std::string::npos) << request;
    EXPECT_NE(request.find("Referer: http://referer.test/"), std::string::npos) << request;
    EXPECT_NE(request.find("User-Agent: ProbeAgent/1"), std::string::npos) << request;
    EXPECT_NE(request.find("Cookie: session=abc"), std::string::npos) << request;
  }

  Setup.CookieFile = dir.File("missing.txt");
  const TProbeResult unread = Probe();
  EXPECT_EQ(unread.End, TProbeEnd::LocalError);
  EXPECT_EQ(unread.Requests, 0);
  EXPECT_EQ(ProbeReport(unread, true).Caption, "Cookieファイルエラー");
}

// The fetcher's first-byte job: one byte asked for, no file made beside its
// target, whatever the reply.
TEST_F(RunProbeTest, FirstByteJobsMakeNoFile) {
  Gallery.Has = [](int64_t n) { return n == 1 || n == 2; };
  Gallery.Statuses = {{3, "404 Not Found"}};
  TTempDir dir;
  const std::atomic<bool> abort{false}, stop{false};
  TRunSetup setup = Setup;
  setup.StoreErrorPages = true;  // a page would have a file of its own
  TFetcher fetcher(setup, nullptr, true, abort, stop);
  for (int32_t number : {1, 3}) {
    TFetchJob job;
    job.FromNumber = number;
    job.Url = Server.Origin() + "/g/img" + std::to_string(number) + ".jpg";
    job.TempTarget = dir.File("img" + std::to_string(number) + ".jpg");
    job.FirstByteOnly = true;
    fetcher.Submit(job);
    const TFetchResult result = fetcher.Take(number, {}, {});
    EXPECT_FALSE(result.Failure);
    EXPECT_FALSE(result.Temp);
    EXPECT_FALSE(result.PageKept);
    EXPECT_EQ(result.ReplyCode, number == 1 ? 206 : 404);
    EXPECT_EQ(result.Bytes, number == 1 ? 1 : 7);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path));
}

TEST(RunProbeNumbers, HighestNumberAPatternWritesInFull) {
  const std::pair<const char*, int32_t> cases[] = {
      {"img???.jpg", 999},
      {"img*.jpg", 2147483647},
      {"a?b?c.jpg", 99},
      {"img\\???.jpg", 99},
      {"img\\*.jpg", 2147483647},
      {"plain.jpg", 2147483647},
      {"??????????.jpg", 2147483647},
      {"?????????.jpg", 999999999},
  };
  for (const auto& [pattern, highest] : cases) {
    EXPECT_EQ(HighestNumberOf(pattern), highest) << pattern;
  }
}

}  // namespace
}  // namespace pellora
