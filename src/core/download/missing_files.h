#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pellora {

// What kept a file from being stored although its server answered.
enum class TMissingKind {
  NotThere,            // 404, 410 and any other reply that is no file
  NeedsAuthorization,  // 401, 407: credentials missing or refused
  Forbidden,           // 403
  ServerFailed,        // 5xx or 429, after the retries
  TooManyRedirects,
  Placeholder,  // 200 with what the server answers for a number it does not have
};

TMissingKind MissingKindOf(int32_t replyCode, bool redirectsExhausted);

// The missing files of a run, for its summary and exit status: their From numbers
// (the first few) and what kept them missing.
class TMissingFiles {
 public:
  static constexpr size_t kNumbersShown = 10;

  void Add(int32_t fromNumber, int32_t replyCode, bool redirectsExhausted);
  // A 200 reply that was the run's placeholder (see TPlaceholder).
  void AddPlaceholder(int32_t fromNumber);
  int32_t Count() const { return Total; }
  bool Any(TMissingKind kind) const { return ByKind[static_cast<size_t>(kind)] > 0; }
  // Added to a summary: how many files could not be downloaded, their From
  // numbers (the first kNumbersShown, then how many more) and the reason, when
  // one covers them all. Empty when nothing is missing.
  std::string SummaryNote() const;

 private:
  std::vector<int32_t> FirstNumbers;
  int32_t Total = 0;
  void AddOfKind(int32_t fromNumber, int32_t replyCode, TMissingKind kind);

  std::array<int32_t, 6> ByKind{};
  int32_t SharedCode = 0;  // the reply code of every missing file; -1 when they differ
  bool AllGone = true;     // every missing file was answered 404 or 410
};

}  // namespace pellora
