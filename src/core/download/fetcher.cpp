#include "core/download/fetcher.h"

#include "core/download/cause_text.h"
#include "core/download/retry_policy.h"
#include "core/download/run_names.h"
#include "core/net/http_client.h"
#include "core/net/reply_header.h"
#include "core/net/resume_range.h"
#include "core/net/tls_channel.h"
#include "core/platform/file_system.h"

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
// server's words, as many as a line of text shows.
std::string StatusLine(const std::string& header) {
  constexpr size_t kShown = 200;
  std::string line = header.substr(0, header.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() <= kShown) return line;
  size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return line.substr(0, cut) + "...";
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
      StopFlag(stopFlag) {
  const int count = std::max(setup.Connections, 1);
  // What one connection's reply sets goes with the next file on any other.
  if (!cookies) cookies = std::make_shared<TCookieJar>();
  for (int i = 0; i < count; ++i) {
    auto client = std::make_unique<THttpClient>();
    setup.ApplyTo(*client);
    client->Cookies = cookies;
    client->InputFileMode = true;  // each body goes to its temporary file
    client->OutputFileMode = false;
    // With several connections each keeps its server connection between files
    // where the server allows it: a file then costs one round trip, not two. One
    // http connection sends the request bytes of old unless asked to keep it; over
    // https a file would otherwise cost a handshake as well.
    client->KeepConnection = count > 1 || setup.KeepAlive;
    client->KeepSecureConnection = true;
    client->Pacer = Limiter;
    client->AbortSignal = ClientsAbort;
    Clients.push_back(std::move(client));
  }
  for (const auto& client : Clients) {
    Threads.emplace_back([this, raw = client.get()] { Work(*raw); });
  }
}

TFetcher::~TFetcher() {
  {
    std::lock_guard lock(Mutex);
    Closing = true;
    AbortAll_ = true;
  }
  if (Limiter) Limiter->Abort();
  ClientsAbort->Raise();
  Changed.notify_all();
  for (std::thread& thread : Threads) thread.join();
}

void TFetcher::Submit(TFetchJob job) {
  {
    std::lock_guard lock(Mutex);
    if (Aborting()) {
      Results[job.FromNumber] = AbortedResult(job.FromNumber);
    } else {
      Queue.push_back(std::move(job));
    }
  }
  Changed.notify_all();
}

TFetchResult TFetcher::Take(int32_t fromNumber, const std::function<void()>& idle,
                            const std::function<void(const TRetryNotice&)>& retried) {
  for (;;) {
    std::deque<TRetryNotice> notices;
    {
      std::unique_lock lock(Mutex);
      Changed.wait_for(lock, std::chrono::milliseconds(10),
                       [&] { return Results.count(fromNumber) > 0 || !Notices.empty(); });
      notices.swap(Notices);
      if (notices.empty()) {
        if (const auto found = Results.find(fromNumber); found != Results.end()) {
          TFetchResult result = std::move(found->second);
          Results.erase(found);
          return result;
        }
      }
    }
    if (AbortFlag.load() && !AbortAll_.load()) AbortAll();
    for (const TRetryNotice& notice : notices) {
      if (retried) retried(notice);
    }
    if (notices.empty() && idle) idle();
  }
}

void TFetcher::AbortAll() {
  {
    std::lock_guard lock(Mutex);
    AbortAll_ = true;
    for (const TFetchJob& job : Queue) Results[job.FromNumber] = AbortedResult(job.FromNumber);
    Queue.clear();
  }
  if (Limiter) Limiter->Abort();
  ClientsAbort->Raise();
  Changed.notify_all();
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

void TFetcher::Work(THttpClient& client) {
  for (;;) {
    TFetchJob job;
    {
      std::unique_lock lock(Mutex);
      Changed.wait(lock, [&] { return Closing || !Queue.empty(); });
      if (Closing) return;
      job = std::move(Queue.front());
      Queue.pop_front();
      // A stop ends the run after the file before it: nothing is asked after that.
      if (job.OnlyAfterTheFile && (!LastGaveTheFile || StopFlag.load())) {
        TFetchResult result;
        result.FromNumber = job.FromNumber;
        result.NotSent = true;
        Results[job.FromNumber] = std::move(result);
        Changed.notify_all();
        continue;
      }
    }
    TFetchResult result = Fetch(client, job);
    {
      std::lock_guard lock(Mutex);
      LastGaveTheFile = GivesTheFile(result);
      Live.erase(job.FromNumber);
      Results[job.FromNumber] = std::move(result);
    }
    Changed.notify_all();
  }
}

TFetcher::TWaitEnd TFetcher::Sleep(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(Mutex);
  while (!Closing && !Aborting()) {
    if (StopFlag.load()) return TWaitEnd::Stopped;
    // Short slices: the run's stop and abort flags are no condition anybody notifies.
    const auto slice =
        std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    if (Changed.wait_until(lock, slice) == std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= until) {
      return TWaitEnd::Elapsed;
    }
  }
  return TWaitEnd::Aborted;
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

TFetchResult TFetcher::Fetch(THttpClient& client, const TFetchJob& job) {
  TFetchResult result;
  result.FromNumber = job.FromNumber;
  const std::string url = RequestUrl(job.Url);
  try {
    result.Temp = std::make_unique<TTempFile>(
        job.TempTarget,
        job.CheckTarget ? TTempFile::TTargetCheck::RefuseReadOnly : TTempFile::TTargetCheck::None,
        TPartialOrigin{url, job.PartialByUrl});
  } catch (...) {
    result.Failure = std::current_exception();
    return result;
  }
  TTempFile& temp = *result.Temp;
  const auto live = std::make_shared<TLiveState>();
  {
    std::lock_guard lock(Mutex);
    Live[job.FromNumber] = live;
  }
  // The partial learns what each reply is before its body is written; the display
  // learns it too.
  client.OnBodyStart = [this, &temp, &client, &live](TStreamSocket&) {
    const bool isFile = client.ReplyCode == 200 || client.BodyKeepBytes > 0;
    const std::string validator =
        client.ReplyCode == 200 ? ResumeValidatorOf(ParseReplyHeader(client.Header)) : "";
    client.Body = temp.PrepareBody(isFile, client.BodyKeepBytes, validator);
    client.BodyFd = temp.BodyDescriptor();
    // What an earlier try left is read before this reply's body is written after it.
    TBodyStart shown;
    if (KeepBodyStart && client.BodyKeepBytes > 0) {
      const auto wanted = std::min<int64_t>(client.BodyKeepBytes, kBodyPreviewBytes);
      shown = TBodyStart(ReadFilePrefix(client.Body, static_cast<size_t>(wanted)),
                         client.BodyKeepBytes);
    }
    std::lock_guard lock(Mutex);
    {
      std::lock_guard shownLock(live->ShownMutex);
      live->Shown = std::move(shown);
      live->ShownFull.store(!KeepBodyStart || live->Shown.Full(), std::memory_order_relaxed);
    }
    live->Header = client.Header;
    live->KeptBytes = client.BodyKeepBytes;
    live->ExpectedBytes =
        client.ExpectedLength > 0 ? client.BodyKeepBytes + client.ExpectedLength : -1;
    live->Received.store(0, std::memory_order_relaxed);
    live->BodySince = Clock::now();
    live->BodyStarted = true;
  };
  // ReceivedCount counts the body's bytes only once its header is read.
  client.OnPacketRecvd = [&client, &live](TStreamSocket&) {
    if (live->BodyStarted) live->Received.store(client.ReceivedCount, std::memory_order_relaxed);
  };
  if (KeepBodyStart) {
    client.OnBodyData = [&live](const char* data, size_t size) {
      if (live->ShownFull.load(std::memory_order_relaxed)) return;
      std::lock_guard shownLock(live->ShownMutex);
      live->Shown.Add(data, size);
      live->ShownFull.store(live->Shown.Full(), std::memory_order_relaxed);
    };
  }
  const std::unique_ptr<THttpClient, void (*)(THttpClient*)> forget(&client, [](THttpClient* used) {
    used->OnBodyStart = nullptr;
    used->OnPacketRecvd = nullptr;
    used->OnBodyData = nullptr;
    used->BodyFd = -1;
  });
  const int attempts = 1 + std::max(Setup.Retries, 0);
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
    result.ResumedFrom = 0;
    result.Bytes = 0;
    result.Failure = nullptr;
    result.TimedOutAfterMs = 0;
    try {
      client.Body = temp.PartialPath();
      client.ResumeFrom = temp.ResumableBytes();
      client.ResumeValidator = temp.Validator();
      client.Get(url);
      temp.BodyComplete();
      result.ReplyCode = client.ReplyCode;
      result.Header = client.Header;
      result.RedirectsExhausted = client.RedirectsExhausted();
      result.ResumedFrom = client.ReplyCode == 206 ? client.BodyKeepBytes : 0;
      result.Bytes = result.ResumedFrom + client.ReceivedCount;
      if (!IsRetriableReply(client.ReplyCode) || attempt >= attempts) break;
      reason = StatusLine(client.Header);
    } catch (const ECertificateError&) {
      result.Failure = std::current_exception();  // no other try makes it valid
      break;
    } catch (const ERedirectError&) {
      result.Failure = std::current_exception();  // the server would point there again
      break;
    } catch (const ESockError& error) {
      result.Failure = std::current_exception();
      result.TimedOutAfterMs = client.TimedOut() ? client.TimeOut : 0;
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
    const auto delay = RetryDelay(attempt + 1, result.Failure ? std::string() : client.Header,
                                  std::chrono::system_clock::now());
    {
      std::lock_guard lock(Mutex);
      Notices.push_back({job.FromNumber, job.Url, attempt + 1, attempts,
                         static_cast<int64_t>(delay.count()), reason});
    }
    Changed.notify_all();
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
