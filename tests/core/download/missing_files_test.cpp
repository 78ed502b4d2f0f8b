/*
 * Checks the summary note TMissingFiles writes for files a run could not fetch. Of adds each
 * listed file in order, and a case table compares SummaryNote with the expected text: empty with
 * no files, else the count and numbers, plus a reason only when one reason covers every file, with
 * the code shown only when all files share it.
 */
#include "core/download/missing_files.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellora {
namespace {

// RedirectsExhausted defaults to false, so most cases give only number and code; {5, 302, true}
// marks a redirect limit.
struct TMissed {
  int32_t Number;
  int32_t Code;
  bool RedirectsExhausted = false;
};

TMissingFiles Of(const std::vector<TMissed>& missed) {
  TMissingFiles files;
  for (const TMissed& file : missed) files.Add(file.Number, file.Code, file.RedirectsExhausted);
  return files;
}

// The summary names the first numbers and the reason only where one covers them all.
TEST(MissingFiles, TheSummarySaysWhichNumbersAndWhy) {
  const struct {
    std::vector<TMissed> Missed;
    std::string Note;
  } cases[] = {
      {{}, ""},
      {{{7, 401}, {13, 407}, {31, 401}},
       "ダウンロードできなかったファイル : 3 (From : 7, 13, 31)\n理由 : 認証が必要"},
      {{{2, 403}}, "ダウンロードできなかったファイル : 1 (From : 2)\n理由 : アクセス禁止 (403)"},
      {{{2, 503}, {3, 429}},
       "ダウンロードできなかったファイル : 2 (From : 2, 3)\n理由 : サーバエラー"},
      {{{5, 302, true}},
       "ダウンロードできなかったファイル : 1 (From : 5)\n理由 : リダイレクトが多すぎます (302)"},
      {{{4, 204}},
       "ダウンロードできなかったファイル : 1 (From : 4)\n理由 : ファイル以外の応答 (204)"},
      {{{2, 404}, {4, 403}}, "ダウンロードできなかったファイル : 2 (From : 2, 4)"},
      {{{3, 404}, {4, 410}},
       "ダウンロードできなかったファイル : 2 (From : 3, 4)\n理由 : サーバにファイルがありません"},
      {{{3, 404}, {4, 400}},
       "ダウンロードできなかったファイル : 2 (From : 3, 4)\n理由 : ファイル以外の応答"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Of(c.Missed).SummaryNote(), c.Note);
  }

  // Twelve files numbered 10 to 120: the note lists the first ten and counts the other two.
  std::vector<TMissed> many;
  for (int32_t n = 1; n <= 12; ++n) many.push_back({n * 10, 404});
  EXPECT_EQ(Of(many).SummaryNote(),
            "ダウンロードできなかったファイル : 12 (From : 10, 20, 30, 40, 50, 60, 70, 80, 90, "
            "100 ほか 2 個)\n理由 : サーバにファイルがありません (404)");
}

}  // namespace
}  // namespace pellora
