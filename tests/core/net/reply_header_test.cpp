#include "core/net/http/reply_header.h"

#include <gtest/gtest.h>

namespace pellora {
namespace {

TEST(ReplyHeader, TakesTheStatusAndEveryFieldInOrder) {
  const TReplyHeader header = ParseReplyHeader(
      "HTTP/1.1 206 Partial Content\r\nSet-Cookie: a=1; Path=/\r\nset-cookie:b=2\r\n"
      "Content-Length:  12 \r\nX-Long: one\r\n\ttwo\r\nno colon here\r\n\r\nBODY: x\r\n");
  EXPECT_EQ(header.Version, "HTTP/1.1");
  EXPECT_EQ(header.Code, 206);
  EXPECT_EQ(header.Values("SET-COOKIE"), (std::vector<std::string>{"a=1; Path=/", "b=2"}));
  EXPECT_EQ(header.Value("content-length"), "12");
  EXPECT_EQ(header.Value("X-Long"), "one two");
  EXPECT_FALSE(header.Has("Body"));  // after the empty line
  EXPECT_FALSE(header.Has("Location"));
}

TEST(ReplyHeader, AStatusLineWithoutAThreeDigitCodeGivesZero) {
  for (const char* status : {"HTTP/1.1 20 OK", "HTTP/1.1 2000", "HTTP/1.1", "", "HTTP/1.0 -12 x",
                             "HTTP/1.0 099 x"}) {
    EXPECT_EQ(ParseReplyHeader(std::string(status) + "\r\n\r\n").Code, 0) << status;
  }
  EXPECT_EQ(ParseReplyHeader("HTTP/1.0 404\n\n").Code, 404);
}

}  // namespace
}  // namespace pellora
