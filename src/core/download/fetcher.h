#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/download/body_start.h"
#include "core/download/rate_limiter.h"
#include "core/download/run_host.h"
#include "core/download/run_setup.h"
#include "core/net/base/abort_signal.h"
#include "core/net/cookies/cookie_jar.h"
#include "core/net/http/connection_pool.h"
#include "core/net/http/header_info.h"
#include "core/platform/temp_file.h"

namespace pellora {

class THttpExchange;
struct THttpRequest;

// One number to fetch.
struct TFetchJob {
  int32_t FromNumber = 0;
  std::string Url;            // as shown; spaces are encoded for the request
  std::string TempTarget;     // the body's file is made beside this path
  bool CheckTarget = true;    // TempTarget is the real target: refuse a read-only one
  bool PartialByUrl = false;  // the partial is found by the URL, not by TempTarget
  // Sent only when the job taken before it gave the file (see GivesTheFile) and
  // the run has not been asked to stop; else it ends as NotSent, without a
  // request. Only with one connection, where jobs are fetched one after another in
  // the order submitted.
  bool OnlyAfterTheFile = false;
  // Asked once, whatever the reply: for a request the run can do without.
  bool OneTry = false;
  // Asks only whether the number is there: the first byte of its body (see
  // THttpRequest::FirstByteOnly), which goes nowhere. No temporary file is made
  // (TempTarget is not used); the result's Bytes counts the body bytes that came.
  bool FirstByteOnly = false;
};

// What fetching a number gave.
struct TFetchResult {
  int32_t FromNumber = 0;
  std::unique_ptr<TTempFile> Temp;  // the body; null when no file could be made
  int32_t ReplyCode = 0;
  std::string Header;
  std::string BodyStart;         // the first bytes of the body's file, for display
  int64_t Bytes = 0;             // of the file: what an earlier try left included
  int64_t ResumedFrom = 0;       // bytes an earlier try left, completed by a 206 reply
  std::exception_ptr Failure;    // why the last try failed; null after a reply
  uint32_t TimedOutAfterMs = 0;  // the time-out, when it ended the last try
  // Not done, the request it needed next not sent: the run was asked to stop
  // (before its first try or a retry), or an OnlyAfterTheFile job's job before
  // gave no file.
  bool NotSent = false;
  bool RedirectsExhausted = false;  // the reply is a redirect past the last one followed
  // The reply is no file, and its body (an error page) is in Temp, to be stored as
  // the file where error pages are kept.
  bool PageKept = false;
  // The SHA-256 of the file's bytes in Temp (lower-case hex), resumed ones
  // included: only where the result gives the file and the run digests files.
  std::string Sha256;
};

// Whether a result is the file asked for, to be stored: a whole reply, or the rest
// of an earlier try's bytes in a 206.
bool GivesTheFile(const TFetchResult& result);

// What the transfer of one number has done so far, as its fetch thread last said.
struct TLiveTransfer {
  bool Found = false;          // the number is being fetched (or waits for a retry)
  std::string Header;          // of the reply whose body is arriving; empty before
  std::string BodyStart;       // its first bytes so far, when the run keeps them
  int64_t Bytes = 0;           // of the file so far, what an earlier try left included
  int64_t ExpectedBytes = -1;  // of the whole file, when the reply says
  int64_t BytesPerSecond = 0;  // since the reply came
  int Transfers = 0;           // numbers being fetched, this one included
  int64_t AllBytesPerSecond = 0;
};

// The transfers of a run. `Connections` threads, each running its requests as
// exchanges over the connections of the run's pool (a connection kept by one
// thread carries the next request to its server from any thread), with requests
// and connections set up as the run's set-up says, take the submitted jobs in
// order, fetch each into a
// temporary file (trying again with pauses as the retry rule says, and keeping the
// pause between request starts) and keep the results until the run takes them,
// in whatever order they finished. A body that breaks off stays in its partial
// file, and each later try of it (in this run or, as its partial stays, a later
// one) asks only for the rest.
//
// Threads: Submit, Take and AbortAll are called by the run's sequencing thread
// (AbortAll also from any other). The fetch threads never call the host: retries
// they make are handed to Take's caller. No lock is held while a transfer waits on
// the network; each transfer has its own time-out, and AbortAll wakes every one of
// them at once.
//
// Nobody wakes for nothing: a submitted job wakes one idle fetch thread; Take's
// caller wakes for the result it waits for, a retry notice, or news of the
// transfers (at most once per kNewsInterval, and once per kQuietInterval while
// there is none, for what it shows); StopRequested and AbortAll wake the fetch
// threads that pause before a try.
class TFetcher {
 public:
  // The requests share `cookies` (null: a jar of the fetcher's own); with
  // `keepBodyStart` each result keeps the start of its body for display.
  // `abortFlag` ends every transfer at once; `stopFlag` (the run stops after the
  // file in turn) only keeps jobs sent after the file from being sent.
  TFetcher(const TRunSetup& setup, std::shared_ptr<TCookieJar> cookies, bool keepBodyStart,
           const std::atomic<bool>& abortFlag, const std::atomic<bool>& stopFlag);
  ~TFetcher();  // ends what still runs; files of results not taken are removed
  TFetcher(const TFetcher&) = delete;
  TFetcher& operator=(const TFetcher&) = delete;

  // An error page stored as the file (the option to keep them) is cut after this
  // many bytes: no page is that long, and a server's endless one fills no disk.
  static constexpr int64_t kMaxStoredPageBytes = 16 << 20;
  // The body of a FirstByteOnly job whose server ignored the range (the whole
  // file) is read this far at most, then its connection is dropped: asking
  // whether a long file is there never costs all of it.
  static constexpr int64_t kMaxFirstByteBodyBytes = 1 << 20;
  static constexpr std::chrono::milliseconds kNewsInterval{100};
  // Streams of one HTTP/2 connection in flight at most, whatever the server allows.
  static constexpr int kMaxHttp2Streams = 100;
  // Reply bytes an HTTP/2 connection may hold ahead of its readers, shared by its
  // streams (each at least kMinStreamWindow).
  static constexpr int64_t kHttp2Buffer = 4 << 20;
  static constexpr int64_t kMinStreamWindow = 64 << 10;
  // While no transfer comes further, news is made up this often: what is shown
  // (the time taken, rates that fall) moves on during a silence.
  static constexpr std::chrono::milliseconds kQuietInterval{1000};

  void Submit(TFetchJob job);
  // Waits for the result of a submitted number. Meanwhile, on the calling thread,
  // `retried` gets every retry notice (of any number), `news` runs when transfers
  // have come further (a reply, body bytes), at most once per kNewsInterval and
  // at least once per kQuietInterval, and `poll`, when given, about every
  // `pollEvery` whatever happens (for a caller that has to look for something
  // nobody tells it).
  TFetchResult Take(int32_t fromNumber, const std::function<void()>& news,
                    const std::function<void(const TRetryNotice&)>& retried,
                    std::chrono::milliseconds pollEvery = {},
                    const std::function<void()>& poll = {});
  // The run's stop flag was raised: pauses before a try end now. Any thread.
  void StopRequested();
  // Ends every transfer at once; queued jobs end as aborted without a request.
  // Any thread.
  void AbortAll();
  // How far the transfer of `fromNumber` has come, and all transfers together.
  // Any thread; cheap enough to ask several times a second.
  TLiveTransfer Watch(int32_t fromNumber);

 private:
  // What a fetch thread publishes about its job: under Mutex, except Received.
  struct TLiveState {
    std::string Header;
    int64_t KeptBytes = 0;
    int64_t ExpectedBytes = -1;
    bool BodyStarted = false;
    std::chrono::steady_clock::time_point BodySince{};
    std::atomic<int64_t> Received{0};  // body bytes of this reply, set per packet
    // The body's first bytes, added by its fetch thread and read by Watch. Once
    // Full is set, a packet takes no lock.
    std::mutex ShownMutex;
    TBodyStart Shown;
    std::atomic<bool> ShownFull{false};
  };

  class TJobSink;

  bool Aborting() const { return AbortAll_.load() || AbortFlag.load(); }
  // The pool's bounds for `transfers` fetch threads.
  TConnectionPool::TLimits PoolLimits(int transfers) const;
  // A result is in Results: wakes Take's caller when it waits for this number.
  // Called with Mutex held.
  void ResultAdded(int32_t fromNumber);
  // A transfer came further (a reply, body bytes): wakes Take's caller when it
  // waits, news is due and it has not been told since its last news. Any fetch
  // thread.
  void NewsOf();
  void Work();
  TFetchResult Fetch(THttpExchange& exchange, THttpRequest& request, const TFetchJob& job);
  // How a wait ended: its time came, the run was asked to stop (nothing more is
  // asked of the server then), or it was aborted or is closing.
  enum class TWaitEnd { Elapsed, Stopped, Aborted };
  TWaitEnd Sleep(std::chrono::steady_clock::time_point until);
  // Waits for this request's turn under the pause between requests.
  TWaitEnd AwaitRequestTurn();
  static TFetchResult AbortedResult(int32_t fromNumber);

  const TRunSetup Setup;
  const bool KeepBodyStart;
  const std::shared_ptr<TRateLimiter> Limiter;  // shared by every connection; null: none
  TFolderListings Listings;                     // what the run's folders held before its files came
  const std::atomic<bool>& AbortFlag;
  const std::atomic<bool>& StopFlag;
  std::atomic<bool> AbortAll_{false};
  // Raised with AbortAll_: ends the waits of every connection, and every wait after it.
  const std::shared_ptr<TAbortSignal> ConnectionsAbort = std::make_shared<TAbortSignal>();
  std::mutex Mutex;
  std::condition_variable JobQueued;   // a fetch thread waits for a job
  std::condition_variable PauseEnds;   // fetch threads pausing before a try
  std::condition_variable TakerWakes;  // Take's caller
  // The number Take waits for (kNoNumber: none), and whether news of the transfers
  // came since Take last passed some on.
  static constexpr int64_t kNoNumber = INT64_MIN;
  std::atomic<int64_t> Awaited{kNoNumber};
  std::atomic<bool> News{false};
  // Take's caller passes news on from this time (steady clock ticks); before it,
  // news wakes nobody.
  std::atomic<int64_t> NewsDue{0};
  std::deque<TFetchJob> Queue;
  std::map<int32_t, TFetchResult> Results;
  std::deque<TRetryNotice> Notices;
  std::map<int32_t, std::shared_ptr<TLiveState>> Live;
  bool Closing = false;
  bool LastGaveTheFile = true;  // of the job taken last (one connection)
  std::chrono::steady_clock::time_point NextRequest{};
  const std::shared_ptr<TCookieJar> Cookies;  // shared by every request of the run
  std::unique_ptr<TConnectionPool> Pool;
  std::vector<std::thread> Threads;
};

}  // namespace pellora
