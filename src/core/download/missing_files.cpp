/*
 * Sorts the files a run could not store by what their server answered and tallies them for the
 * run's summary. Add turns a reply code, or exhausted redirects, into a kind through
 * MissingKindOf, and AddPlaceholder records a 200 placeholder; both go through AddOfKind.
 * AddOfKind keeps the first numbers, the one reply code shared by all, whether all were 404 or
 * 410, and a count per kind. SummaryNote builds its text from these, naming a reason only when one
 * kind covers every file.
 */
#include "core/download/missing_files.h"

#include "core/download/cause_text.h"
#include "core/platform/int_conversion.h"
#include "core/text/message_catalog.h"

namespace pellora {

namespace {

// `gone`: every file of the kind was answered 404 or 410.
std::string KindText(TMissingKind kind, bool gone) {
  switch (kind) {
    case TMissingKind::NeedsAuthorization:
      return Text(TMessageId::MissingNeedsAuthorization);
    case TMissingKind::Forbidden:
      return Text(TMessageId::MissingForbidden);
    case TMissingKind::ServerFailed:
      return Text(TMessageId::MissingServerError);
    case TMissingKind::TooManyRedirects:
      return Text(TMessageId::ReasonTooManyRedirects);
    case TMissingKind::Placeholder:
      return PlaceholderReason();
    case TMissingKind::NotThere:
      break;
  }
  // NotThere lands here: "not on the server" only when every missing file got 404 or 410,
  // otherwise a reply such as 400 reads as "not a file".
  return Text(gone ? TMessageId::MissingNotOnServer : TMessageId::MissingNotAFile);
}

}  // namespace

TMissingKind MissingKindOf(int32_t replyCode, bool redirectsExhausted) {
  // Checked before the code, so a 302 whose redirects ran out counts as TooManyRedirects, not
  // NotThere.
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
  // Recorded as 200, so AllGone turns false, and a run whose missing files are all placeholders
  // shows "(200)".
  AddOfKind(fromNumber, 200, TMissingKind::Placeholder);
}

void TMissingFiles::AddOfKind(int32_t fromNumber, int32_t replyCode, TMissingKind kind) {
  if (FirstNumbers.size() < kNumbersShown) FirstNumbers.push_back(fromNumber);
  // For codes 404, 404, 410 this gives 404, 404, -1, and -1 then stays, since no later code equals
  // it.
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
  // With 13 missing and 10 shown, the catalog text adds that 3 more are missing.
  if (Total > static_cast<int32_t>(FirstNumbers.size())) {
    numbers = Text(TMessageId::MissingNumbersMore,
                   {numbers, IntToStr(Total - static_cast<int32_t>(FirstNumbers.size()))});
  }
  std::string note = Text(TMessageId::MissingFilesLine, {IntToStr(Total), numbers});
  for (size_t kind = 0; kind < ByKind.size(); ++kind) {
    if (ByKind[kind] != Total) continue;  // more than one reason: each file said its own
    note +=
        "\n" + Text(TMessageId::ReasonLine, {KindText(static_cast<TMissingKind>(kind), AllGone)});
    // A code is added only when every missing file got the same one (SharedCode not -1 or 0).
    if (SharedCode > 0) note += " (" + IntToStr(SharedCode) + ")";
  }
  return note;
}

}  // namespace pellora
