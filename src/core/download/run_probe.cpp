#include "core/download/run_probe.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/download/fetcher.h"
#include "core/download/missing_files.h"
#include "core/download/placeholder.h"
#include "core/download/run_names.h"
#include "core/net/base/text_fields.h"
#include "core/net/cookies/cookie_file.h"
#include "core/net/cookies/cookie_jar.h"
#include "core/net/http/reply_header.h"
#include "core/net/http/resume_range.h"
#include "core/platform/int_conversion.h"
#include "core/sequence/mapping.h"

namespace pellora {

namespace {

std::optional<int64_t> ParseLength(const std::string& text) {
  int64_t value = -1;
  const std::string_view trimmed = TrimBlanks(text);
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

// Whether a reply to the first byte says the number has a file: the byte (206), the
// whole file from a server that ignores ranges (200), or a file too short to have
// a first byte (416).
bool IsFileReply(int32_t code) {
  return code == 200 || code == 206 || code == 416;
}

}  // namespace

TProbeTarget ProbeTargetOf(const TRunFields& fields, bool autoSlash) {
  const TRunNames names = TRunNames::FromFields(fields, autoSlash);
  TProbeTarget target;
  target.Start = StrToInt(fields.FromStart);
  target.Highest = HighestNumberOf(names.FromPattern);
  target.UrlOf = [names](int32_t number) { return names.Names(number, number).Url; };
  target.PlaceholderUrl = PlaceholderUrlOf(names, target.Start, target.Highest);
  return target;
}

TProbePlaceholder TProbePlaceholder::Of(std::string url, const std::string& header) {
  const TReplyHeader reply = ParseReplyHeader(header);
  TProbePlaceholder placeholder;
  placeholder.Url = std::move(url);
  if (const auto range = reply.Value("Content-Range"); range && reply.Code == 206) {
    if (const auto parsed = ParseContentRange(*range)) placeholder.TotalLength = parsed->Total;
  } else if (const auto length = reply.Value("Content-Length")) {
    placeholder.TotalLength = ParseLength(*length).value_or(-1);
  }
  placeholder.ContentType =
      AsciiLower(std::string(TrimBlanks(reply.Value("Content-Type").value_or(""))));
  return placeholder;
}

bool TProbePlaceholder::Matches(const std::string& header) const {
  const TProbePlaceholder other = Of(Url, header);
  return other.TotalLength == TotalLength && other.ContentType == ContentType;
}

TRunProbe::TRunProbe(TRunSetup setup, TProbeTarget target)
    : Setup(std::move(setup)), Target(std::move(target)) {
  // One request at a time: each step depends on the answer before it.
  Setup.Connections = 1;
}

TRunProbe::~TRunProbe() = default;

void TRunProbe::Stop() {
  Stopping.store(true);
  std::lock_guard lock(RunningMutex);
  if (Running) Running->AbortAll();
}

void TRunProbe::SetRunningFetcher(TFetcher* fetcher) {
  std::lock_guard lock(RunningMutex);
  Running = fetcher;
  Fetcher = fetcher;
}

TProbeResult TRunProbe::Run() {
  Result = {};
  Known.clear();
  RangeRefusedEverywhere = false;
  PastEnd.reset();
  Result.Start = Target.Start;
  Result.Highest = std::max(Target.Highest, Target.Start);
  Result.Tolerance = std::max(Setup.StopAfterMissing, 1);
  Result.ViaProxy = Setup.ProxySwitchedOn;
  try {
    // The cookies a run starts with.
    Cookies = std::make_shared<TCookieJar>();
    if (!Setup.CookieFile.empty()) {
      try {
        LoadCookies(ReadCookieFile(Setup.CookieFile), *Cookies, CookieClockNow());
      } catch (const EFileError&) {
        Result.Failure = std::current_exception();
        Result.CookieFile = Setup.CookieFile;
        Halt(TProbeEnd::LocalError);
      }
    }
    TFetcher fetcher(Setup, Cookies, false, Stopping, NeverStops);
    // Stop reaches the fetcher while it is there, however the probe ends.
    SetRunningFetcher(&fetcher);
    const std::unique_ptr<TRunProbe, void (*)(TRunProbe*)> forget(
        this, [](TRunProbe* probe) { probe->SetRunningFetcher(nullptr); });
    Probe();
  } catch (const THalt&) {
    // Result says why.
  }
  return Result;
}

void TRunProbe::Probe() {
  AskPlaceholder();
  const int32_t first = FindFirst();
  Result.First = first;

  // Steps that double from the first file, until a number without a file in its
  // window. `present` always has a file.
  int64_t present = first;
  std::optional<int64_t> missing;
  for (int64_t step = 1; !missing; step *= 2) {
    if (present >= Result.Highest) {
      Result.Last = static_cast<int32_t>(present);
      Halt(TProbeEnd::NoEndFound);
    }
    const int64_t next = std::min<int64_t>(present + step, Result.Highest);
    if (const auto found = Witness(next)) {
      present = *found;
    } else {
      missing = next;
    }
  }

  // Binary search: `low` has a file, and neither `high` nor the Tolerance - 1 after
  // it have one. A window with a file from `middle` finds it before `high` (whose
  // window has none), so `low` stays a file and below `high`. It ends at a file
  // followed by Tolerance numbers without one: the end a run with the same
  // tolerance meets, when no longer gap lies before it.
  int64_t low = present;
  int64_t high = *missing;
  PastEnd = static_cast<int32_t>(high);
  while (high - low > 1) {
    const int64_t middle = low + (high - low) / 2;
    if (const auto found = Witness(middle)) {
      low = *found;
    } else {
      high = middle;
      PastEnd = static_cast<int32_t>(high);
    }
  }
  Result.Last = static_cast<int32_t>(low);
  Result.End = TProbeEnd::EndFound;
}

void TRunProbe::AskPlaceholder() {
  if (!Setup.DetectPlaceholders || !Target.PlaceholderUrl) return;
  // Whatever becomes of it says nothing about the run's own numbers, as for a run:
  // a server may refuse or drop a request for a file that cannot be there. It is
  // asked under the start's number, which is asked for only after it.
  const TFetchResult fetched = Ask(Target.Start, *Target.PlaceholderUrl, true);
  if (!fetched.Failure && (fetched.ReplyCode == 200 || fetched.ReplyCode == 206)) {
    Result.Placeholder = TProbePlaceholder::Of(*Target.PlaceholderUrl, fetched.Header);
  }
  // A server that refuses the range of a file that cannot be there refuses it of
  // any: 416 then says nothing of a file.
  RangeRefusedEverywhere = !fetched.Failure && fetched.ReplyCode == 416;
}

int32_t TRunProbe::FindFirst() {
  const int64_t last = std::min<int64_t>(
      int64_t{Target.Start} + std::max(kStartSearch, Result.Tolerance) - 1, Result.Highest);
  for (int64_t number = Target.Start; number <= last; ++number) {
    if (Exists(static_cast<int32_t>(number))) return static_cast<int32_t>(number);
  }
  Halt(TProbeEnd::NoStart);
}

std::optional<int32_t> TRunProbe::Witness(int64_t number) {
  const int64_t last = std::min<int64_t>(number + Result.Tolerance - 1, Result.Highest);
  for (int64_t n = number; n <= last; ++n) {
    if (Exists(static_cast<int32_t>(n))) return static_cast<int32_t>(n);
  }
  return std::nullopt;
}

bool TRunProbe::Exists(int32_t number) {
  if (const auto known = Known.find(number); known != Known.end()) return known->second;
  const TFetchResult fetched = Ask(number);
  bool file =
      IsFileReply(fetched.ReplyCode) && !(fetched.ReplyCode == 416 && RangeRefusedEverywhere);
  if (file && Result.Placeholder && Result.Placeholder->Matches(fetched.Header)) file = false;
  Known[number] = file;
  if (file && (!Result.Last || number > *Result.Last)) Result.Last = number;
  return file;
}

TFetchResult TRunProbe::Ask(int32_t number) {
  return Ask(number, Target.UrlOf(number), false);
}

TFetchResult TRunProbe::Ask(int32_t number, const std::string& url, bool optional) {
  if (Stopping.load()) Halt(TProbeEnd::Stopped);
  if (Result.Requests >= kMaxRequests) {
    Result.RequestLimitReached = true;
    Halt(TProbeEnd::NoEndFound);
  }
  Report(number);
  TFetchJob job;
  job.FromNumber = number;
  job.Url = url;
  job.CheckTarget = false;
  job.FirstByteOnly = true;
  job.OneTry = optional;
  Fetcher->Submit(job);
  int retries = 0;
  TFetchResult fetched = Fetcher->Take(number, {}, [&](const TRetryNotice&) { ++retries; });
  if (Stopping.load()) Halt(TProbeEnd::Stopped);
  Result.Requests = WrapAdd(Result.Requests, 1 + retries);
  Result.BodyBytes += fetched.Bytes;
  if (optional) {
    if (fetched.ReplyCode == 200) ++Result.WholeFiles;
    return fetched;
  }
  if (fetched.Failure) {
    Result.Failure = fetched.Failure;
    Result.TimedOutAfterMs = fetched.TimedOutAfterMs;
    Halt(TProbeEnd::ConnectionFailed, number);
  }
  if (fetched.ReplyCode == 200) ++Result.WholeFiles;
  switch (MissingKindOf(fetched.ReplyCode, fetched.RedirectsExhausted)) {
    case TMissingKind::NeedsAuthorization:
    case TMissingKind::Forbidden:
      Halt(TProbeEnd::Refused, number, fetched.ReplyCode);
    case TMissingKind::ServerFailed:
      Halt(TProbeEnd::ServerFailed, number, fetched.ReplyCode);
    case TMissingKind::NotThere:
    case TMissingKind::TooManyRedirects:
    case TMissingKind::Placeholder:
      break;
  }
  return fetched;
}

void TRunProbe::Halt(TProbeEnd end, int32_t number, int32_t code) {
  Result.End = end;
  Result.FailedNumber = number;
  Result.FailedCode = code;
  throw THalt{};
}

void TRunProbe::Report(int32_t asking) {
  if (Progress) Progress({Result.Requests, asking, Result.Last, PastEnd});
}

}  // namespace pellora
