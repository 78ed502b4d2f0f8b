#include "core/download/missing_files.h"

#include "core/download/cause_text.h"
#include "core/platform/int_conversion.h"

namespace pellora {

namespace {

// `gone`: every file of the kind was answered 404 or 410.
std::string KindText(TMissingKind kind, bool gone) {
  switch (kind) {
    case TMissingKind::NeedsAuthorization:
      return "認証が必要";
    case TMissingKind::Forbidden:
      return "アクセス禁止";
    case TMissingKind::ServerFailed:
      return "サーバエラー";
    case TMissingKind::TooManyRedirects:
      return "リダイレクトが多すぎます";
    case TMissingKind::Placeholder:
      return kPlaceholderReason;
    case TMissingKind::NotThere:
      break;
  }
  return gone ? "サーバにファイルがありません" : "ファイル以外の応答";
}

}  // namespace

TMissingKind MissingKindOf(int32_t replyCode, bool redirectsExhausted) {
  if (redirectsExhausted) return TMissingKind::TooManyRedirects;
  if (replyCode == 401 || replyCode == 407) return TMissingKind::NeedsAuthorization;
  if (replyCode == 403) return TMissingKind::Forbidden;
  if (replyCode == 429 || (replyCode >= 500 && replyCode <= 599)) return TMissingKind::ServerFailed;
  return TMissingKind::NotThere;
}

void TMissingFiles::Add(int32_t fromNumber, int32_t replyCode, bool redirectsExhausted) {
  AddOfKind(fromNumber, replyCode, MissingKindOf(replyCode, redirectsExhausted));
}

void TMissingFiles::AddPlaceholder(int32_t fromNumber) {
  AddOfKind(fromNumber, 200, TMissingKind::Placeholder);
}

void TMissingFiles::AddOfKind(int32_t fromNumber, int32_t replyCode, TMissingKind kind) {
  if (FirstNumbers.size() < kNumbersShown) FirstNumbers.push_back(fromNumber);
  SharedCode = Total == 0 || SharedCode == replyCode ? replyCode : -1;
  if (replyCode != 404 && replyCode != 410) AllGone = false;
  ++Total;
  ++ByKind[static_cast<size_t>(kind)];
}

std::string TMissingFiles::SummaryNote() const {
  if (Total == 0) return {};
  std::string numbers;
  for (const int32_t number : FirstNumbers) {
    numbers += (numbers.empty() ? "" : ", ") + IntToStr(number);
  }
  if (Total > static_cast<int32_t>(FirstNumbers.size())) {
    numbers += " ほか " + IntToStr(Total - static_cast<int32_t>(FirstNumbers.size())) + " 個";
  }
  std::string note =
      "ダウンロードできなかったファイル : " + IntToStr(Total) + " (From : " + numbers + ")";
  for (size_t kind = 0; kind < ByKind.size(); ++kind) {
    if (ByKind[kind] != Total) continue;  // more than one reason: each file said its own
    note += "\n理由 : " + KindText(static_cast<TMissingKind>(kind), AllGone);
    if (SharedCode > 0) note += " (" + IntToStr(SharedCode) + ")";
  }
  return note;
}

}  // namespace pellora
