// What a run shows of the body of each file.
#include <gtest/gtest.h>

#include <iterator>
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

}  // namespace
}  // namespace pellora
