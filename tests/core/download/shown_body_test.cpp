// What a run shows of the body of each file.
#include <gtest/gtest.h>

#include <string>

#include "core/download/fetcher.h"
#include "download/thread_operation_fixture.h"

namespace pellora {
namespace {

// What is shown of a body is kept as it arrives: the bytes of the file as stored,
// of the last reply only, also when they are fewer than the display holds.
TEST_F(ThreadOperationTest, TheShownBodyIsTheStartOfTheFileOfTheLastReply) {
  const struct {
    const char* name;
    std::string raw;  // the reply to /d/f1.txt; empty: "body of /d/f1.txt"
    std::string shown;
  } cases[] = {
      {"short body", "", "body of /d/f1.txt"},
      {"chunked body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
       "hello world"},
      {"redirect, then the file",
       "HTTP/1.0 302 Found\r\nLocation: /d/f9.txt\r\nContent-Length: 9\r\n\r\nmoved, see",
       "body of /d/f9.txt"},
      {"empty body", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
      {"missing file", "HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", "gone"},
  };
  Host.Fields.FromEnd = Host.Fields.ToEnd = "1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawReplies.clear();
    if (!c.raw.empty()) RawReplies["/d/f1.txt"] = c.raw;
    Host.LastBody = "not shown";
    Run();
    EXPECT_EQ(Host.LastBody, c.shown);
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

}  // namespace
}  // namespace pellora
