/*
 * Checks how a reply header is parsed: field names match regardless of case, repeated fields keep
 * their order, values lose surrounding blanks, folded lines are joined, and parsing stops at the
 * first empty line. One rule reads every status line, and ParseReplyHeader gives code 0 for any
 * line that ParseStatusLine refuses.
 */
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
  // Both Set-Cookie fields are returned in order, whatever the case of their names.
  EXPECT_EQ(header.Values("SET-COOKIE"), (std::vector<std::string>{"a=1; Path=/", "b=2"}));
  EXPECT_EQ(header.Value("content-length"), "12");
  // The continuation line "\ttwo" joins the value before it with one space.
  EXPECT_EQ(header.Value("X-Long"), "one two");
  // "BODY" comes after the empty line, and "no colon here" is no field, so neither is taken.
  EXPECT_FALSE(header.Has("Body"));  // after the empty line
  EXPECT_FALSE(header.Has("Location"));
}

TEST(ReplyHeader, AStatusLineWithoutAThreeDigitCodeGivesZero) {
  for (const char* status :
       {"HTTP/1.1 20 OK", "HTTP/1.1 2000", "HTTP/1.1", "", "HTTP/1.0 -12 x", "HTTP/1.0 099 x"}) {
    EXPECT_EQ(ParseReplyHeader(std::string(status) + "\r\n\r\n").Code, 0) << status;
  }
  // A bare LF is accepted as a line end.
  EXPECT_EQ(ParseReplyHeader("HTTP/1.0 404\n\n").Code, 404);
}

// One rule reads every status line: what it does not read is no status line.
TEST(ReplyHeader, TheStatusLineIsReadByOneStrictRule) {
  const struct {
    std::string Line;
    int32_t Code;  // 0: no status line
    std::string Reason;
  } cases[] = {
      {"HTTP/1.1 200 OK", 200, "OK"},
      {"HTTP/1.0 404", 404, ""},
      {"HTTP/1.1 503 ", 503, ""},
      {"HTTP/12.34 999 Odd\tbut printable \xe3\x81\x82", 999, "Odd\tbut printable \xe3\x81\x82"},
      {std::string("HTTP/1.1 200\0 OK", 16), 0, ""},
      {std::string("HTTP/1.1 200 O\0K", 16), 0, ""},
      {"HTTP/1.1 200 O\x7fK", 0, ""},
      {"XYZ 200 OK", 0, ""},
      {"http/1.1 200 OK", 0, ""},
      {"HTTP/1.1 +200 OK", 0, ""},
      {"HTTP/1.1 0200 OK", 0, ""},
      {"HTTP/1.1 2000", 0, ""},
      {"HTTP/1.1 099 x", 0, ""},
      {"HTTP/1.1  200 OK", 0, ""},
      {"HTTP/1.1 200OK", 0, ""},
      {"HTTP/1 200 OK", 0, ""},
      {"HTTP/.1 200 OK", 0, ""},
      {"HTTP/1.1", 0, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    const std::optional<TStatusLine> status = ParseStatusLine(c.Line);
    EXPECT_EQ(status.has_value(), c.Code != 0);
    if (status) {
      EXPECT_EQ(status->Code, c.Code);
      EXPECT_EQ(status->Reason, c.Reason);
    }
    // The header and the line agree.
    EXPECT_EQ(ParseReplyHeader(c.Line + "\r\n\r\n").Code, c.Code);
  }
}

}  // namespace
}  // namespace pellora
