// What a run shows of the body of each file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <iterator>
#include <string>

#include "core/download/fetcher.h"
#include "download/thread_operation_fixture.h"
#include "net/test_http_server.h"

namespace pellora {
namespace {

// What is shown of a body is kept as it arrives: the bytes of the file as stored,
// of the last reply only, also when they are fewer than the display holds.
TEST_F(ThreadOperationTest, TheShownBodyIsTheStartOfTheFileOfTheLastReply) {
  const struct {
    const char* name;
    std::string raw;  // the reply to its own number's file; empty: "body of <path>"
    std::string shown;
  } cases[] = {
      {"short body", "", "body of /d/f1.txt"},
      {"chunked body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
       "hello world"},
      {"redirect, then the file",
       "HTTP/1.0 302 Found\r\nLocation: /d/f9.txt\r\nContent-Length: 5\r\n\r\nmoved",
       "body of /d/f9.txt"},
      {"empty body", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
      {"missing file", "HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", "gone"},
  };
  // Each case is a number of its own, set up before the server sees any request.
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (!cases[i].raw.empty()) RawReplies["/d/f" + std::to_string(i + 1) + ".txt"] = cases[i].raw;
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string number = std::to_string(i + 1);
    Host.Fields.FromStart = Host.Fields.FromEnd = Host.Fields.ToStart = Host.Fields.ToEnd = number;
    Host.LastBody = "not shown";
    Run();
    EXPECT_EQ(Host.LastBody, cases[i].shown);
  }
}

TEST_F(ThreadOperationTest, OnlyTheStartOfALargeBodyIsShown) {
  Bodies["/d/f1.txt"] = std::string(3 * 1024 * 1024, 'x');
  Host.Fields.FromEnd = "1";
  Run();
  EXPECT_EQ(Host.LastBody.size(), kBodyPreviewBytes);
  EXPECT_NE(Host.LastHeader.find("Content-Type: application/octet-stream"), std::string::npos);
  EXPECT_EQ(Local("t1.txt"), Bodies["/d/f1.txt"]);
}

// A file that cannot be written shows the reply it failed in, not the one an
// earlier try of it got.
TEST_F(ThreadOperationTest, AFailedWriteShowsTheReplyOfItsOwnTry) {
  std::atomic<int> tries{0};
  testing::TestHttpServer server([&](testing::TestConnection& connection) {
    connection.ReadRequest();
    if (++tries == 1) {
      connection.Send(
          "HTTP/1.0 503 Busy\r\nX-Try: 1\r\nRetry-After: 0\r\n"
          "Content-Length: 4\r\n\r\nbusy");
    } else {
      connection.Send("HTTP/1.0 200 OK\r\nX-Try: 2\r\nContent-Length: 200000\r\n\r\n" +
                      std::string(200000, 'x'));
    }
  });
  Host.Fields.FromDir = server.Origin() + "/d";
  Host.Fields.FromEnd = Host.Fields.ToEnd = "1";
  Settings.Retries = 1;
  // The write fails under a file-size limit (this process's own, while it runs;
  // the server writes no file).
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old;
  limit.rlim_cur = 65536;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  Run();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  ASSERT_EQ(Host.Steps.size(), 1u);
  EXPECT_EQ(Host.Steps[0].Outcome, TStepOutcome::Failed);
  EXPECT_NE(Host.LastHeader.find("X-Try: 2\r\n"), std::string::npos) << Host.LastHeader;
  EXPECT_FALSE(Host.LastBody.empty());
  EXPECT_EQ(Host.LastBody, std::string(Host.LastBody.size(), 'x'));
  EXPECT_EQ(tries, 2);
}

}  // namespace
}  // namespace pellora
