// JSON lines for scripts: valid JSON in valid UTF-8 whatever bytes a text holds,
// inert on a terminal, and the text itself once read back.
#include "core/platform/json_line.h"

#include <gtest/gtest.h>

namespace pellora {
namespace {

TEST(JsonLine, StringsAreEscapedAndStrayBytesReplaced) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"http://example.com/img001.jpg", R"("http://example.com/img001.jpg")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0\x01\x1f", 6), R"("nul\u0000\u0001\u001f")"},
      {"esc\x1b[2J del\x7f", R"("esc\u001b[2J del\u007f")"},
      {"写真/データ.jpg", "\"写真/データ.jpg\""},
      {"emoji\xf0\x9f\x98\x80", "\"emoji\xf0\x9f\x98\x80\""},
      {"/ stays", R"("/ stays")"},
      // Well-formed, but acted on by a terminal or taken for a line end.
      {"c1\xc2\x9b", R"("c1\u009b")"},
      {"\xe2\x80\xae"
       "exe.txt",
       R"("\u202eexe.txt")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\xd8\x9c\xe2\x81\xa6", R"("\u061c\u2066")"},
      // No UTF-8: one U+FFFD per byte that starts no character.
      {"raw\xff", "\"raw\xef\xbf\xbd\""},
      {"cut\xe3\x81", "\"cut\xef\xbf\xbd\xef\xbf\xbd\""},
      {"cut\xe3\x81\"", "\"cut\xef\xbf\xbd\xef\xbf\xbd\\\"\""},  // the quote after it stays one
      {"overlong\xc0\xaf", "\"overlong\xef\xbf\xbd\xef\xbf\xbd\""},
      {"surrogate\xed\xa0\x80", "\"surrogate\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"past\xf4\x90\x80\x80", "\"past\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonString(c.in), c.out) << c.in;
  }
}

TEST(JsonLine, MembersMakeOneObjectOnOneLine) {
  TJsonLine line;
  line.Text("name", "a\nb")
      .Integer("n", -2147483648LL)
      .Flag("yes", true)
      .Null("none")
      .Seconds("t", std::chrono::milliseconds(12345))
      .Seconds("quick", std::chrono::milliseconds(7));
  EXPECT_EQ(line.Line(),
            R"({"name":"a\nb","n":-2147483648,"yes":true,"none":null,"t":12.345,"quick":0.007})"
            "\n");
  EXPECT_EQ(TJsonLine().Line(), "{}\n");
}

}  // namespace
}  // namespace pellora
