// Server text on a terminal: controls and stray bytes are shown, never obeyed.
#include "core/platform/terminal_text.h"

#include <gtest/gtest.h>

namespace pellora {
namespace {

TEST(TerminalText, ControlsAndStrayBytesAreShownAsEscapes) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"HTTP/1.1 503 Service Unavailable", "HTTP/1.1 503 Service Unavailable"},
      {"サーバまでの接続が確立できません\n理由\tです",
       "サーバまでの接続が確立できません\n理由\tです"},
      {"ok\x1b]52;c;ZXZpbA==\x07", "ok\\x1b]52;c;ZXZpbA==\\x07"},  // clipboard write
      {"a\rstored  f1.txt", "a\\x0dstored  f1.txt"},               // a line overwritten
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b"
       "2J",
       "csi\\xc2\\x9b2J"},               // C1 control, well-formed UTF-8
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},  // the first character after C1
      {"raw\x9b"
       "2J",
       "raw\\x9b2J"},                    // a byte that starts no character
      {"cut\xe3\x81", "cut\\xe3\\x81"},  // a character cut short
      {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
      {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
      {"emoji\xf0\x9f\x98\x80", "emoji\xf0\x9f\x98\x80"},
      // Bidirectional controls: a name that would read "txt.exe" backwards.
      {"404 \xe2\x80\xae"
       "exe.txt",
       "404 \\xe2\\x80\\xaeexe.txt"},                                  // U+202E
      {"\xe2\x80\xaa\xe2\x80\xac", "\\xe2\\x80\\xaa\\xe2\\x80\\xac"},  // U+202A, U+202C
      {"\xe2\x81\xa6"
       "a\xe2\x81\xa9",
       "\\xe2\\x81\\xa6a\\xe2\\x81\\xa9"},                             // U+2066, U+2069
      {"\xe2\x80\x8e\xe2\x80\x8f", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f"},  // U+200E, U+200F
      {"\xd8\x9c", "\\xd8\\x9c"},                                      // U+061C
      // Their neighbours stay: a zero-width joiner, a narrow no-break space, a word
      // joiner, the character after the isolates.
      {"\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa0\xe2\x81\xaa",
       "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa0\xe2\x81\xaa"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalText(c.in), c.out) << c.in;
}

// Wide characters take two columns; a text cut to fit keeps its end and never
// splits a character, and what is left fits the columns given.
TEST(TerminalText, WideCharactersCountTwoColumnsWhenATextIsCutToFit) {
  const struct {
    std::string in;
    size_t columns;    // of `in`
    size_t room;       // given to KeepEndColumns
    std::string kept;  // what it gives
  } cases[] = {
      {"http://h/d/f1.txt", 17, 17, "http://h/d/f1.txt"},
      {"http://h/d/f1.txt", 17, 10, "…d/f1.txt"},
      {"写真データ1.txt", 15, 15, "写真データ1.txt"},
      {"写真データ1.txt", 15, 13, "…データ1.txt"},
      {"写真データ1.txt", 15, 12, "…ータ1.txt"},  // no half of a wide character
      {"ｶﾀｶﾅＡＢ", 8, 6, "…ＡＢ"},                // half-width kana, full-width letters
      {"🙂x", 3, 3, "🙂x"},
      {"abc", 3, 2, ""},  // not even "…" and a character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in + " in " + std::to_string(c.room));
    EXPECT_EQ(TerminalColumns(c.in), c.columns);
    const std::string kept = KeepEndColumns(c.in, c.room);
    EXPECT_EQ(kept, c.kept);
    EXPECT_LE(TerminalColumns(kept), c.room);
  }
}

}  // namespace
}  // namespace pellora
