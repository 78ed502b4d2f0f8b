#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/download/run_host.h"
#include "core/download/run_messages.h"
#include "core/download/run_setup.h"

namespace pellora {

class TCookieJar;
class TFetcher;
struct TFetchResult;

// The numbers a probe asks about: the URL of each as a run names it, from the job's
// From start up to the largest number its file name pattern writes in full.
struct TProbeTarget {
  int32_t Start = 0;
  int32_t Highest = 0;
  std::function<std::string(int32_t)> UrlOf;
  // The URL asked for to spot a placeholder (PlaceholderUrlOf); nullopt: none.
  std::optional<std::string> PlaceholderUrl;
};

// The From side of a job as a run would fetch it. EConvertError when its start is
// no integer.
TProbeTarget ProbeTargetOf(const TRunFields& fields, bool autoSlash);

// How a probe ended.
enum class TProbeEnd {
  EndFound,          // First and Last are the run's
  NoEndFound,        // every number asked had a file, up to Highest or the request limit
  NoStart,           // no file at the start nor at the numbers just after it
  Refused,           // 401, 403, 407: authorization needed, refused or forbidden
  ServerFailed,      // 5xx or 429, after the retries
  ConnectionFailed,  // the connection, a time-out, the certificate, the address
  LocalError,        // the cookies file could not be read
  Stopped,           // Stop was called
};

// A server that answers every number with the same page ("no such image") would
// pass for a run without end. Its page is known by asking once for a number no run
// has (PlaceholderUrlOf, as a run asks before it starts): a reply with a file there
// gives its whole length and Content-Type, and a reply of the probe with both the
// same is taken for that page, not a file. (The probe sees one byte of each body;
// a run compares the bodies too, see TPlaceholder.)
struct TProbePlaceholder {
  std::string Url;           // the address asked for
  int64_t TotalLength = -1;  // of the whole body: Content-Range's total, else Content-Length
  std::string ContentType;   // lower case, as sent otherwise

  // The placeholder's signature, when `header` is a reply with a file.
  static TProbePlaceholder Of(std::string url, const std::string& header);
  bool Matches(const std::string& header) const;
};

// How far a probe has come.
struct TProbeProgress {
  int32_t Requests = 0;
  int32_t Asking = 0;              // the number asked for now
  std::optional<int32_t> Present;  // the highest number found with a file so far
  std::optional<int32_t> Missing;  // the lowest number known to be past the end
};

struct TProbeResult {
  TProbeEnd End = TProbeEnd::Stopped;
  int32_t Start = 0;             // the number the probe started from
  int32_t Highest = 0;           // the largest number it would ask for
  int32_t Tolerance = 1;         // missing numbers in a row that end the run
  std::optional<int32_t> First;  // the first number with a file, from Start on
  std::optional<int32_t> Last;   // the run's last number (EndFound), else the highest found
  int32_t Requests = 0;          // requests sent, the placeholder's included
  int32_t WholeFiles = 0;        // replies that ignored the range: the whole file was sent
  int64_t BodyBytes = 0;         // body bytes received in all
  bool RequestLimitReached = false;
  std::optional<TProbePlaceholder> Placeholder;  // the server answers numbers that cannot exist
  // Where the probe ended on a reply or a failure: the number and the reply's code
  // (0 for a failure); for ConnectionFailed and LocalError the failure itself.
  int32_t FailedNumber = 0;
  int32_t FailedCode = 0;
  std::exception_ptr Failure;
  uint32_t TimedOutAfterMs = 0;  // the time-out, when it ended the last try
  bool ViaProxy = false;         // the proxy option is on
  std::string CookieFile;        // the one that could not be read
};

// Finds where a run of numbered files really starts and ends with a few small
// requests instead of whole files. Every request goes through the run's own
// fetcher, set up as a run is (pause between requests, rate limit, proxy,
// authorization, header texts, cookies, retries), one at a time, asking only for
// the first byte of each file and keeping nothing of its body.
//
// The end: from the first number found, steps that double (+1, +2, +4, ...) until
// a number with no file, then a binary search between the last number found and
// that one. Gaps: a number counts as there when it or one of the Tolerance - 1
// after it has a file (StopAfterMissing, 1 when that is 0, as a run with that
// setting does not end at a shorter hole).
//
// Threads: Run on any one thread (it blocks); Stop from any thread. The progress
// function is called on Run's thread.
class TRunProbe {
 public:
  // At most this many requests: a server that has a file for every number would
  // otherwise be asked about each power of two and each of its neighbours.
  static constexpr int32_t kMaxRequests = 300;
  // A start without a file is looked for this far after it (or Tolerance, when more).
  static constexpr int32_t kStartSearch = 10;

  TRunProbe(TRunSetup setup, TProbeTarget target);
  ~TRunProbe();
  TRunProbe(const TRunProbe&) = delete;
  TRunProbe& operator=(const TRunProbe&) = delete;

  void SetProgress(std::function<void(const TProbeProgress&)> progress) {
    Progress = std::move(progress);
  }
  TProbeResult Run();
  // Ends the probe at once: the request in flight is abandoned. Any thread.
  void Stop();
  bool StopRequested() const { return Stopping.load(); }

 private:
  struct THalt {};  // thrown to end the probe once Result says why

  void Probe();
  void AskPlaceholder();
  // The first number with a file among the start and the numbers after it.
  int32_t FindFirst();
  // The first number with a file in the tolerance window from `number`.
  std::optional<int32_t> Witness(int64_t number);
  // Whether `number` has a file (asked once, then remembered).
  bool Exists(int32_t number);
  // One request; ends the probe when it fails, and when its reply refuses or
  // fails.
  TFetchResult Ask(int32_t number);
  // The same for `url`, asked under `number`. One that the probe can do without
  // (`optional`) is asked once, and only a stop ends the probe there: its failure
  // is in the result.
  TFetchResult Ask(int32_t number, const std::string& url, bool optional);
  [[noreturn]] void Halt(TProbeEnd end, int32_t number = 0, int32_t code = 0);
  void Report(int32_t asking);
  void SetRunningFetcher(TFetcher* fetcher);

  TRunSetup Setup;
  TProbeTarget Target;
  std::function<void(const TProbeProgress&)> Progress;
  std::atomic<bool> Stopping{false};
  const std::atomic<bool> NeverStops{false};  // the fetcher's stop-after-the-file flag
  std::mutex RunningMutex;
  TFetcher* Running = nullptr;  // under RunningMutex; Stop reaches it
  TFetcher* Fetcher = nullptr;  // the same, for Run's thread
  std::shared_ptr<TCookieJar> Cookies;
  std::map<int32_t, bool> Known;        // numbers asked, and whether each had a file
  std::optional<int32_t> PastEnd;       // the lowest number known to be past the end
  bool RangeRefusedEverywhere = false;  // 416 for the placeholder's address too
  TProbeResult Result;
};

// What a probe found, for the person: its text and caption. The front-end adds
// how to use the numbers (a command line's options, a question in the window).
TRunMessage ProbeReport(const TProbeResult& result, bool namesSettingKeys);

}  // namespace pellora
