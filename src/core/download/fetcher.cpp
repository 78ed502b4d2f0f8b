#include "core/download/fetcher.h"

#include <optional>

#include "core/download/cause_text.h"
#include "core/download/retry_policy.h"
#include "core/download/run_names.h"
#include "core/net/base/text_fields.h"
#include "core/net/http/connection_pool.h"
#include "core/net/http/http_exchange.h"
#include "core/net/http/resume_range.h"
#include "core/net/tls/tls_channel.h"
#include "core/platform/file_system.h"
#include "core/platform/sha256.h"

namespace pellora {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes per second of `bytes` since `since`; the first instants count as a tenth
// of a second, so the rate does not leap at the first packet.
int64_t RateOf(int64_t bytes, Clock::time_point since, Clock::time_point now) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
  return bytes * 1000 / std::max<int64_t>(ms, 100);
}

// The status line of a reply header, for saying why a try is repeated: the
// server's words, as much of them as a message shows of a server's text.
std::string StatusLine(const std::string& header) {
  std::string line = header.substr(0, header.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Shortened(line);
}

}  // namespace

bool GivesTheFile(const TFetchResult& result) {
  return !result.Failure && (result.ReplyCode == 200 || result.ResumedFrom > 0);
}

TFetcher::TFetcher(const TRunSetup& setup, std::shared_ptr<TCookieJar> cookies, bool keepBodyStart,
                   const std::atomic<bool>& abortFlag, const std::atomic<bool>& stopFlag)
    : Setup(setup),
      KeepBodyStart(keepBodyStart),
      Limiter(setup.RateLimitKiBs > 0
                  ? std::make_shared<TRateLimiter>(int64_t{setup.RateLimitKiBs} * 1024)
                  : nullptr),
      AbortFlag(abortFlag),
      StopFlag(stopFlag),
      // What one connection's reply sets goes with the next file on any other.
      Cookies(cookies ? std::move(cookies) : std::make_shared<TCookieJar>()) {
  const int count = std::max(setup.Connections, 1);
  // Each thread may keep a connection to each server of a chain of redirects (the
  // gallery's, its image host, ...): with fewer, every file would close the one
  // the next file needs first.
  Pool = std::make_unique<TConnectionPool>(
      [this] {
        auto socket = std::make_unique<TStreamSocket>();
        Setup.ApplyToConnection(*socket);
        socket->Pacer = Limiter;
        socket->AbortSignal = ConnectionsAbort;
        return socket;
      },
      !setup.Proxy.empty(), PoolLimits(count));
  for (int i = 0; i < count; ++i) Threads.emplace_back([this] { Work(); });
}

TConnectionPool::TLimits TFetcher::PoolLimits(int transfers) const {
  const int http1 = std::min(transfers, TRunSetup::kMaxHttp1Connections);
  TConnectionPool::TLimits limits;
  limits.MaxIdle = static_cast<size_t>(http1) * 4;
  limits.MaxHttp1 = static_cast<size_t>(http1);
  limits.OffersHttp2 = Setup.Http2;
  limits.Http2.MaxStreams = static_cast<uint32_t>(kMaxHttp2Streams);
  // The streams' windows together fit in the connection's: a stream whose reader
  // is slow (a rate limit, a slow disk) never holds up the others, whose replies
  // would otherwise wait for room the server cannot have, and time out.
  const int64_t streams = std::min(transfers, kMaxHttp2Streams);
  const int64_t window =
      std::clamp<int64_t>(kHttp2Buffer / streams, kMinStreamWindow, kHttp2Buffer);
  limits.Http2.StreamWindow = static_cast<int32_t>(window);
  limits.Http2.ConnectionWindow = static_cast<int32_t>(std::max(kHttp2Buffer, window * streams));
  limits.Http2.TimeOut = std::chrono::milliseconds(Setup.TimeOutMs);
  return limits;
}

TFetcher::~TFetcher() {
  {
    std::lock_guard lock(Mutex);
    Closing = true;
    AbortAll_ = true;
  }
  if (Limiter) Limiter->Abort();
  ConnectionsAbort->Raise();
  Pool->AbortWaits();
  JobQueued.notify_all();
  PauseEnds.notify_all();
  for (std::thread& thread : Threads) thread.join();
}

void TFetcher::Submit(TFetchJob job) {
  {
    std::lock_guard lock(Mutex);
    if (Aborting()) {
      Results[job.FromNumber] = AbortedResult(job.FromNumber);
      ResultAdded(job.FromNumber);
      return;
    }
    Queue.push_back(std::move(job));
  }
  JobQueued.notify_one();
}

void TFetcher::ResultAdded(int32_t fromNumber) {
  if (Awaited.load() == fromNumber) TakerWakes.notify_one();
}

void TFetcher::NewsOf() {
  if (Awaited.load(std::memory_order_relaxed) == kNoNumber) return;
  if (News.load(std::memory_order_relaxed) || News.exchange(true)) return;
  // Before its time, Take's caller wakes for it by itself (see Take); the clock is
  // read after the news is set, so a caller that found none is past that time.
  if (Clock::now().time_since_epoch().count() < NewsDue.load()) return;
  // Through the lock: Take's caller either sees the news before it waits or is
  // waiting when the notice comes.
  { std::lock_guard lock(Mutex); }
  TakerWakes.notify_one();
}

TFetchResult TFetcher::Take(int32_t fromNumber, const std::function<void()>& news,
                            const std::function<void(const TRetryNotice&)>& retried,
                            std::chrono::milliseconds pollEvery,
                            const std::function<void()>& poll) {
  std::unique_lock lock(Mutex);
  Awaited.store(fromNumber);
  // The first report comes an interval after the turn starts, whatever came (a
  // file that comes whole before that costs one wake-up); then one per interval
  // while transfers come further, and one per kQuietInterval while none does, so
  // that the clock and the rates shown move on.
  News.store(true);
  Clock::time_point newsDue = Clock::now() + kNewsInterval;
  Clock::time_point quietDue = newsDue;
  NewsDue.store(newsDue.time_since_epoch().count());
  Clock::time_point lastPoll = Clock::now();
  const bool polls = pollEvery.count() > 0 && poll;
  for (;;) {
    if (!Notices.empty()) {
      std::deque<TRetryNotice> notices;
      notices.swap(Notices);
      lock.unlock();
      for (const TRetryNotice& notice : notices) {
        if (retried) retried(notice);
      }
      lock.lock();
      continue;
    }
    if (const auto found = Results.find(fromNumber); found != Results.end()) {
      TFetchResult result = std::move(found->second);
      Results.erase(found);
      Awaited.store(kNoNumber);
      return result;
    }
    // The clock before the news: see NewsOf.
    const Clock::time_point now = Clock::now();
    if (polls && now >= lastPoll + pollEvery) {
      lastPoll = now;
      lock.unlock();
      poll();
      lock.lock();
      continue;
    }
    const bool hasNews = News.load();
    if ((hasNews && now >= newsDue) || now >= quietDue) {
      News.store(false);
      newsDue = now + kNewsInterval;
      quietDue = now + kQuietInterval;
      NewsDue.store(newsDue.time_since_epoch().count());
      lock.unlock();
      if (news) news();
      lock.lock();
      continue;
    }
    // Asleep until a result, a notice, news due now, or the quiet report; before
    // news is due, once at the time it is due (news meanwhile wakes nobody).
    Clock::time_point until = quietDue;
    if (hasNews || now < newsDue) until = std::min(until, newsDue);
    if (polls) until = std::min(until, lastPoll + pollEvery);
    TakerWakes.wait_until(lock, until);
  }
}

void TFetcher::StopRequested() {
  { std::lock_guard lock(Mutex); }
  PauseEnds.notify_all();
}

void TFetcher::AbortAll() {
  {
    std::lock_guard lock(Mutex);
    AbortAll_ = true;
    for (const TFetchJob& job : Queue) {
      Results[job.FromNumber] = AbortedResult(job.FromNumber);
      ResultAdded(job.FromNumber);
    }
    Queue.clear();
  }
  if (Limiter) Limiter->Abort();
  ConnectionsAbort->Raise();
  Pool->AbortWaits();
  PauseEnds.notify_all();
}

TLiveTransfer TFetcher::Watch(int32_t fromNumber) {
  TLiveTransfer view;
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(Mutex);
  view.Transfers = static_cast<int>(Live.size());
  for (const auto& [number, state] : Live) {
    const int64_t received = state->Received.load(std::memory_order_relaxed);
    const int64_t rate = state->BodyStarted ? RateOf(received, state->BodySince, now) : 0;
    view.AllBytesPerSecond += rate;
    if (number != fromNumber) continue;
    view.Found = true;
    // Enough to show; a header can be far longer, and every report carries it.
    view.Header = state->Header.substr(0, kBodyPreviewBytes);
    if (KeepBodyStart) {
      std::lock_guard shownLock(state->ShownMutex);
      view.BodyStart = state->Shown.Shown();
    }
    view.Bytes = state->KeptBytes + received;
    view.ExpectedBytes = state->ExpectedBytes;
    view.BytesPerSecond = rate;
  }
  return view;
}

TFetchResult TFetcher::AbortedResult(int32_t fromNumber) {
  TFetchResult result;
  result.FromNumber = fromNumber;
  result.Failure = std::make_exception_ptr(EAbortError("Socket send aborted"));
  return result;
}

void TFetcher::Work() {
  THttpRequest request;
  Setup.ApplyToRequest(request);
  request.Cookies = Cookies;
  request.InputFileMode = true;  // each body goes to its temporary file
  request.OutputFileMode = false;
  // Bytes that are no reply never pass for a missing file.
  request.RefuseNonHttpReplies = true;
  // With several connections each keeps its server connection between files
  // where the server allows it: a file then costs one round trip, not two. One
  // http connection sends the request bytes of old unless asked to keep it; over
  // https a file would otherwise cost a handshake as well.
  request.KeepConnection = Setup.Connections > 1 || Setup.KeepAlive;
  request.KeepSecureConnection = true;
  TPoolLender connections(*Pool);
  THttpExchange exchange(request, connections);

  std::unique_lock lock(Mutex);
  // Hands a result over; Take's caller is woken after the lock is let go, so that
  // it does not wake only to wait for the lock. The lock is held again after it.
  const auto handOver = [&](TFetchResult result) {
    const int32_t number = result.FromNumber;
    Results[number] = std::move(result);
    if (Awaited.load() != number) return;
    lock.unlock();
    TakerWakes.notify_one();
    lock.lock();
  };
  for (;;) {
    JobQueued.wait(lock, [&] { return Closing || !Queue.empty(); });
    if (Closing) return;
    TFetchJob job = std::move(Queue.front());
    Queue.pop_front();
    // A stop ends the run after the file before it: nothing is asked after that.
    if (job.OnlyAfterTheFile && (!LastGaveTheFile || StopFlag.load())) {
      TFetchResult result;
      result.FromNumber = job.FromNumber;
      result.NotSent = true;
      handOver(std::move(result));
      continue;
    }
    lock.unlock();
    TFetchResult result = Fetch(exchange, request, job);
    lock.lock();
    LastGaveTheFile = GivesTheFile(result);
    Live.erase(job.FromNumber);
    handOver(std::move(result));
  }
}

TFetcher::TWaitEnd TFetcher::Sleep(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(Mutex);
  // StopRequested, AbortAll and the end of the fetcher wake it.
  const bool woken =
      PauseEnds.wait_until(lock, until, [&] { return Closing || Aborting() || StopFlag.load(); });
  if (!woken) return TWaitEnd::Elapsed;
  if (Closing || Aborting()) return TWaitEnd::Aborted;
  return TWaitEnd::Stopped;
}

TFetcher::TWaitEnd TFetcher::AwaitRequestTurn() {
  if (Aborting()) return TWaitEnd::Aborted;
  if (StopFlag.load()) return TWaitEnd::Stopped;
  if (Setup.RequestIntervalMs <= 0) return TWaitEnd::Elapsed;
  std::chrono::steady_clock::time_point turn;
  {
    std::lock_guard lock(Mutex);
    turn = std::max(std::chrono::steady_clock::now(), NextRequest);
    NextRequest = turn + std::chrono::milliseconds(Setup.RequestIntervalMs);
  }
  return Sleep(turn);
}

// The body of each reply of one job: into the job's temporary file (which learns
// what the reply is before its body is written), and on show as it comes.
class TFetcher::TJobSink final : public TBodySink {
 public:
  // `temp` is null for a FirstByteOnly job.
  TJobSink(TFetcher& fetcher, int32_t number, TTempFile* temp, TLiveState& live)
      : Fetcher(fetcher), Number(number), Temp(temp), Live(live) {}

  TBodyOutput BodyOutput(const THttpReply& reply) override {
    const bool isFile = Temp && IsTheFile(reply);
    TBodyOutput output = !Temp ? FirstByteOutput() : isFile ? FileOutput(reply) : PageOutput(reply);
    StartDigest(isFile, reply.KeptBytes);
    // What an earlier try left is read before this reply's body is written after it.
    TBodyStart shown;
    if (Temp && Fetcher.KeepBodyStart && reply.KeptBytes > 0) {
      const auto wanted = std::min<int64_t>(reply.KeptBytes, kBodyPreviewBytes);
      shown =
          TBodyStart(ReadFilePrefix(Temp->Path(), static_cast<size_t>(wanted)), reply.KeptBytes);
    }
    {
      std::lock_guard lock(Fetcher.Mutex);
      {
        std::lock_guard shownLock(Live.ShownMutex);
        Live.Shown = std::move(shown);
        Live.ShownFull.store(!Fetcher.KeepBodyStart || Live.Shown.Full(),
                             std::memory_order_relaxed);
      }
      Live.Header = reply.Text;
      Live.KeptBytes = reply.KeptBytes;
      Live.ExpectedBytes = reply.Framing.Length > 0 ? reply.KeptBytes + reply.Framing.Length : -1;
      Live.Received.store(0, std::memory_order_relaxed);
      Live.BodySince = Clock::now();
      Live.BodyStarted = true;
    }
    Received = 0;
    Fetcher.NewsOf();
    return output;
  }

  // Whether a reply's body is the file asked for: a whole one, or the rest of what
  // an earlier try left.
  static bool IsTheFile(const THttpReply& reply) {
    return reply.Code == 200 || reply.KeptBytes > 0;
  }

  // Into the partial (held open), after the bytes the reply continues.
  TBodyOutput FileOutput(const THttpReply& reply) {
    const std::string validator = reply.Code == 200 ? ResumeValidatorOf(reply.Header) : "";
    // The whole file's length, as a whole reply announces it.
    const int64_t total = reply.Code == 200 && reply.Framing.Kind == TBodyFraming::TKind::Length
                              ? reply.Framing.Length
                              : -1;
    const std::string path = Temp->PrepareBody(true, reply.KeptBytes, validator, total);
    const int fd = Temp->BodyDescriptor();
    return fd >= 0 ? TBodyOutput::ToOpenFile(fd, path, reply.KeptBytes)
                   : TBodyOutput::ToFile(path, reply.KeptBytes);
  }

  // Each reply that is the file starts the digest over, so bytes of an earlier
  // reply count only where they are in the file this one continues: read back from
  // the partial (kept bytes are written before this body, never while it comes).
  // A page's bytes are no file's.
  void StartDigest(bool isFile, int64_t keptBytes) {
    Digesting = isFile && Fetcher.Setup.DigestFiles;
    if (!Digesting) return;
    if (!Digest) Digest.emplace();
    Digest->Reset();
    if (keptBytes > 0) Digest->AddFilePrefix(Temp->Path(), keptBytes);
  }

  // A page nobody keeps (a redirect's, or any with error pages not stored) is read
  // only as far as a display shows it; one stored as the file goes to the page
  // file, never into the file's own bytes. Either way it is read for one time-out
  // period at most: a server that sends it without end, or a byte at a time,
  // fills neither the disk nor the time.
  TBodyOutput PageOutput(const THttpReply& reply) {
    const std::optional<TBodyOutput::TClock::time_point> until = PageDeadline();
    const bool redirect = reply.Code >= 300 && reply.Code <= 399 && !reply.Location.empty();
    PageKept = Fetcher.Setup.StoreErrorPages && !redirect;
    if (!PageKept) {
      TBodyOutput output = TBodyOutput::ToNowhere();
      output.ReadAsPage(static_cast<int64_t>(kBodyPreviewBytes), until);
      return output;
    }
    const std::string path = Temp->PrepareBody(false, 0, "");
    const int fd = Temp->BodyDescriptor();
    TBodyOutput output =
        fd >= 0 ? TBodyOutput::ToOpenFile(fd, path, 0) : TBodyOutput::ToFile(path, 0);
    output.ReadAsPage(kMaxStoredPageBytes, until);
    return output;
  }

  // Whatever a first-byte request gets back, file or page, only says whether the
  // number is there: read like a page nobody keeps, as far as a server that
  // ignored the range may send a file.
  TBodyOutput FirstByteOutput() const {
    TBodyOutput output = TBodyOutput::ToNowhere();
    output.ReadAsPage(kMaxFirstByteBodyBytes, PageDeadline());
    return output;
  }

  // A page is read for one time-out period at most.
  std::optional<TBodyOutput::TClock::time_point> PageDeadline() const {
    if (Fetcher.Setup.TimeOutMs <= 0) return std::nullopt;
    return TBodyOutput::TClock::now() + std::chrono::milliseconds(Fetcher.Setup.TimeOutMs);
  }

  // Whether the body of the last reply that was no file went to the page file.
  bool PageKept = false;

  // Where the run digests files: the SHA-256 of the file's bytes, those of the
  // last reply that was the file and those an earlier try left that it continues.
  // Empty otherwise.
  std::string FileDigest() { return Digesting ? Digest->HexDigest() : std::string(); }

  void BodyData(const char* data, size_t size) override {
    if (Digesting) Digest->Add(data, size);
    Received += static_cast<int64_t>(size);
    Live.Received.store(Received, std::memory_order_relaxed);
    if (!Live.ShownFull.load(std::memory_order_relaxed)) {
      std::lock_guard shownLock(Live.ShownMutex);
      Live.Shown.Add(data, size);
      Live.ShownFull.store(Live.Shown.Full(), std::memory_order_relaxed);
    }
    Fetcher.NewsOf();
  }

 private:
  TFetcher& Fetcher;
  const int32_t Number;
  TTempFile* const Temp;
  TLiveState& Live;
  int64_t Received = 0;           // of the body under way
  std::optional<TSha256> Digest;  // made for the first file's body, where the run digests files
  bool Digesting = false;         // the body under way is the file's, and is digested
};

TFetchResult TFetcher::Fetch(THttpExchange& exchange, THttpRequest& request, const TFetchJob& job) {
  TFetchResult result;
  result.FromNumber = job.FromNumber;
  const std::string url = RequestUrl(job.Url);
  try {
    if (!job.FirstByteOnly) {
      result.Temp = std::make_unique<TTempFile>(
          job.TempTarget,
          job.CheckTarget ? TTempFile::TTargetCheck::RefuseReadOnly : TTempFile::TTargetCheck::None,
          TPartialOrigin{url, job.PartialByUrl}, &Listings);
    }
  } catch (...) {
    result.Failure = std::current_exception();
    return result;
  }
  TTempFile* const temp = result.Temp.get();  // null: a first-byte job
  const auto live = std::make_shared<TLiveState>();
  {
    std::lock_guard lock(Mutex);
    Live[job.FromNumber] = live;
  }
  TJobSink sink(*this, job.FromNumber, temp, *live);
  request.Sink = &sink;
  request.FirstByteOnly = job.FirstByteOnly;
  const std::unique_ptr<THttpRequest, void (*)(THttpRequest*)> forget(
      &request, [](THttpRequest* used) { used->Sink = nullptr; });
  const int attempts = job.OneTry ? 1 : 1 + std::max(Setup.Retries, 0);
  for (int attempt = 1;; ++attempt) {
    const TWaitEnd turn = AwaitRequestTurn();
    if (turn == TWaitEnd::Aborted) return AbortedResult(job.FromNumber);
    if (turn == TWaitEnd::Stopped) {
      result.NotSent = true;  // a stop asks nothing more
      break;
    }
    std::string reason;
    {
      // A new try shows nothing of the last until its own reply comes.
      std::lock_guard lock(Mutex);
      live->Header.clear();
      {
        std::lock_guard shownLock(live->ShownMutex);
        live->Shown = TBodyStart();
      }
      live->BodyStarted = false;
      live->KeptBytes = 0;
      live->ExpectedBytes = -1;
      live->Received.store(0, std::memory_order_relaxed);
    }
    // Nor does the result keep anything of the last try's reply.
    result.ReplyCode = 0;
    result.Header.clear();
    result.RedirectsExhausted = false;
    result.PageKept = false;
    result.ResumedFrom = 0;
    result.Bytes = 0;
    result.Sha256.clear();
    result.Failure = nullptr;
    result.TimedOutAfterMs = 0;
    try {
      request.ResumeFrom = temp ? temp->ResumableBytes() : 0;
      request.ResumeValidator = temp ? temp->Validator() : std::string();
      request.ResumeTotal = temp ? temp->KnownTotal() : -1;
      exchange.Run(CmdType::CmdGET, url);
      const THttpReply& reply = exchange.Reply();
      // Only the file's body ends in its file: a page leaves it as it was.
      if (!temp) {
        result.Bytes = exchange.ReceivedBytes();
      } else if (TJobSink::IsTheFile(reply)) {
        temp->BodyComplete();
        result.ResumedFrom = reply.Code == 206 ? reply.KeptBytes : 0;
        result.Bytes = result.ResumedFrom + exchange.ReceivedBytes();
        result.Sha256 = sink.FileDigest();
      } else {
        result.PageKept = sink.PageKept;
      }
      result.ReplyCode = reply.Code;
      result.Header = reply.Text;
      result.RedirectsExhausted = exchange.RedirectsExhausted();
      if (!IsRetriableReply(reply.Code) || attempt >= attempts) break;
      reason = StatusLine(reply.Text);
    } catch (const ECertificateError&) {
      result.Failure = std::current_exception();  // no other try makes it valid
      break;
    } catch (const ERedirectError&) {
      result.Failure = std::current_exception();  // the server would point there again
      break;
    } catch (const ESockError& error) {
      result.Failure = std::current_exception();
      result.TimedOutAfterMs = exchange.TimedOut() ? Setup.TimeOutMs : 0;
      result.ReplyCode = 0;
      result.Header.clear();
      if (Aborting() || attempt >= attempts) break;
      reason = SockCauseText(error.Cause);
      if (reason.empty()) reason = error.what();
    } catch (...) {
      // A failed write: the reply read so far is the one shown with the failure.
      result.Failure = std::current_exception();
      std::lock_guard lock(Mutex);
      result.Header = live->Header;
      break;
    }
    const auto delay = RetryDelay(attempt + 1, result.Failure ? std::string() : result.Header,
                                  std::chrono::system_clock::now());
    {
      std::lock_guard lock(Mutex);
      Notices.push_back({job.FromNumber, job.Url, attempt + 1, attempts,
                         static_cast<int64_t>(delay.count()), reason});
    }
    TakerWakes.notify_one();
    const TWaitEnd pause = Sleep(std::chrono::steady_clock::now() + delay);
    if (pause == TWaitEnd::Aborted) return AbortedResult(job.FromNumber);
    if (pause == TWaitEnd::Stopped) {
      // Not done: what the last try gave was to be tried again, not stored or
      // reported as the file's answer. The bytes it kept stay for the next run.
      result.NotSent = true;
      break;
    }
  }
  if (KeepBodyStart && !result.Header.empty()) {
    // A copy: Watch shows the live state until the result is handed over, and a
    // finished file shows its body there, not an empty one.
    std::lock_guard shownLock(live->ShownMutex);
    result.BodyStart = live->Shown.Shown();
  }
  return result;
}

}  // namespace pellora
