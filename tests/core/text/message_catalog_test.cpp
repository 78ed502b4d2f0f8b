/*
 * Tests the message table and how its texts are filled. Each row's id must equal its index, both
 * languages must have a text with the same placeholders, and English texts must hold no Japanese
 * characters. FillTemplate's handling of arguments and stray braces is also checked, and Text
 * follows the current language set by TLanguageScope. Placeholders and FirstJapanese are the
 * helpers for these checks.
 */
#include "core/text/message_catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "language_scope.h"

namespace pellora {
namespace {

using testing::TLanguageScope;

// The placeholders a template names, "{1}" to "{9}".
std::set<std::string> Placeholders(std::string_view text) {
  std::set<std::string> found;
  // Every "{" is tried, but it is kept only when one digit from 1 to 9 and a "}" follow it. "{0}",
  // "{12}" and a lone brace are not placeholders.
  for (size_t open = text.find('{'); open != std::string_view::npos;
       open = text.find('{', open + 1)) {
    if (open + 2 < text.size() && text[open + 1] >= '1' && text[open + 1] <= '9' &&
        text[open + 2] == '}') {
      found.insert(std::string(text.substr(open, 3)));
    }
  }
  return found;
}

// The first character of the Japanese scripts or of their full-width punctuation in a
// UTF-8 text (U+3000 to U+30FF, U+4E00 to U+9FFF, U+FF00 to U+FFEF); empty if none.
std::string FirstJapanese(std::string_view text) {
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Only a three-byte UTF-8 sequence, whose lead byte is 1110xxxx, can encode these ranges.
    if ((lead & 0xF0) != 0xE0) continue;
    // The lead's low four bits are followed by six bits from each next byte. For example, "代" is
    // E4 BB A3, which gives 0x4000 | 0xEC0 | 0x23 = 0x4EE3.
    const unsigned code = (lead & 0x0Fu) << 12 |
                          (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    if ((code >= 0x3000 && code <= 0x30FF) || (code >= 0x4E00 && code <= 0x9FFF) ||
        (code >= 0xFF00 && code <= 0xFFEF)) {
      return std::string(text.substr(i, 3));
    }
  }
  return {};
}

TEST(MessageCatalog, EveryIdHasBothTextsWithTheSamePlaceholders) {
  ASSERT_FALSE(MessageTemplates().empty());
  for (size_t i = 0; i < MessageTemplates().size(); ++i) {
    const TMessageTemplate& row = MessageTemplates()[i];
    SCOPED_TRACE("id " + std::to_string(i) + ": " + row.Japanese);
    ASSERT_EQ(static_cast<size_t>(row.Id), i);
    const std::string_view japanese = TemplateIn(TLanguage::Japanese, row.Id);
    const std::string_view english = TemplateIn(TLanguage::English, row.Id);
    EXPECT_FALSE(japanese.empty());
    EXPECT_FALSE(english.empty());
    EXPECT_EQ(Placeholders(japanese), Placeholders(english));
    EXPECT_EQ(FirstJapanese(english), "") << english;
    // Rendered, no placeholder is left unfilled.
    const std::string filled =
        TextIn(TLanguage::English, row.Id, {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"});
    EXPECT_TRUE(Placeholders(filled).empty()) << filled;
  }
  // The check itself sees Japanese text.
  EXPECT_EQ(FirstJapanese("200 代替ページ"), "代");
  EXPECT_EQ(FirstJapanese("From : 1（x）"), "（");
}

TEST(MessageCatalog, FillsPlaceholdersInTheTemplatesOrder) {
  const struct {
    std::string_view Pattern;
    std::string Expected;
  } cases[] = {
      {"{2} before {1}", "b before a"},
      {"{1} and {1} again", "a and a again"},
      {"{1}{2}", "ab"},
      {"no {3} argument", "no {3} argument"},  // shown as it is, not dropped
      {"{0} {x} { {", "{0} {x} { {"},
      {"open at the end {", "open at the end {"},
      {"{12}", "{12}"},
  };
  // With only two arguments, "{3}" stays as it is written, and so does any brace that is not a
  // placeholder.
  for (const auto& c : cases) EXPECT_EQ(FillTemplate(c.Pattern, {"a", "b"}), c.Expected);
  // An argument's own braces are text, never placeholders.
  EXPECT_EQ(FillTemplate("[{1}] {2}", {"{2}", "x"}), "[{2}] x");
}

TEST(MessageCatalog, TextFollowsTheCurrentLanguage) {
  // Outside any scope, this test sees Japanese. The scope below switches Text to English, while
  // TextIn takes its language as an argument.
  EXPECT_EQ(Text(TMessageId::SummaryFinished, {"3"}),
            "ダウンロードが終わりました。\n\nダウンロードファイル数 : 3");
  const TLanguageScope english(TLanguage::English);
  EXPECT_EQ(Text(TMessageId::SummaryFinished, {"3"}), "Download finished.\n\nFiles downloaded: 3");
  EXPECT_EQ(TextIn(TLanguage::Japanese, TMessageId::CaptionFinished), "完了");
}

}  // namespace
}  // namespace pellora
