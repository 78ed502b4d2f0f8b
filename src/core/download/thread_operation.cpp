#include "core/download/thread_operation.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <optional>

#include "core/download/cause_text.h"
#include "core/download/run_messages.h"
#include "core/net/base/sock_error.h"
#include "core/net/cookies/cookie_file.h"
#include "core/net/tls/tls_channel.h"
#include "core/platform/file_system.h"
#include "core/platform/int_conversion.h"
#include "core/platform/temp_file.h"
#include "core/platform/terminal_text.h"
#include "core/sequence/mapping.h"
#include "core/text/message_catalog.h"

namespace pellora {

namespace {

TRunEnd EndReasonOf(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const EFileError&) {
    return TRunEnd::FileError;
  } catch (const ESockError&) {
    return TRunEnd::ConnectionError;
  } catch (...) {
  }
  return TRunEnd::UnknownError;
}

}  // namespace

TThread_Operation::TThread_Operation(TRunHost& host, TRunSetup setup)
    : Host(host), Setup(std::move(setup)) {}

TThread_Operation::~TThread_Operation() {
  Join();
}

void TThread_Operation::Start(std::function<void()> onFinished) {
  Worker = std::thread([this, onFinished = std::move(onFinished)] {
    Execute();
    if (onFinished) onFinished();
  });
}

void TThread_Operation::Join() {
  if (Worker.joinable() && Worker.get_id() != std::this_thread::get_id()) Worker.join();
}

void TThread_Operation::Execute() {
  if (SetUp()) {
    {
      TFetcher fetcher(Setup, Cookies, KeepBodyStart, AbortRequested, TerminateRequested);
      SetRunningFetcher(&fetcher);
      // An abort that came before the fetcher was there reaches it now.
      if (AbortRequested.load()) fetcher.AbortAll();
      Sequence(fetcher);
      fetcher.AbortAll();  // what was fetched ahead of a stop is not stored
      SetRunningFetcher(nullptr);
    }
    MakeSummary();
    Host.Synchronize([this] { Host.ShowMessage(ResultText, ResultCaption, TRunIcon::None); });
  }
  Host.Synchronize([this] { Host.CloseProgress(); });
  Done.store(true);
}

void TThread_Operation::Sequence(TFetcher& fetcher) {
  Submitted.clear();
  NextToSubmit = FromStart;
  Progress.emplace(Setup.Connections);
  LearnPlaceholder(fetcher);
  if (Terminated()) {
    StoppedEarly = true;
    if (EndReason == TRunEnd::Finished) EndReason = TRunEnd::StoppedByUser;
    return;
  }
  // 64-bit counting, so a range that ends at the largest number ends too.
  for (int64_t number = FromStart; number <= FromEnd; ++number) {
    FromNumber = static_cast<int32_t>(number);
    // The one to store first included.
    for (; NextToSubmit <= FromEnd && NextToSubmit < number + NumbersAhead(); ++NextToSubmit) {
      SubmitAhead(fetcher, static_cast<int32_t>(NextToSubmit));
    }
    FileStep(fetcher);
    if (Terminated()) {
      StoppedEarly = true;
      if (EndReason == TRunEnd::Finished) EndReason = TRunEnd::StoppedByUser;
      break;
    }
    if (Setup.StopAfterMissing > 0 && MissingInARow >= Setup.StopAfterMissing) {
      EndedByMissingRun = true;
      break;
    }
  }
}

void TThread_Operation::LearnPlaceholder(TFetcher& fetcher) {
  Placeholder.reset();
  if (!Setup.DetectPlaceholders || FromStart > FromEnd) return;
  const std::optional<std::string> url = PlaceholderUrlOf(Naming, FromStart, FromEnd);
  if (!url) return;
  // Its body is kept beside the run's files, found by its URL, and removed. A reply
  // that fails says nothing: the run's own requests show what is wrong. It goes
  // under the first number, which is asked for only after it is taken.
  TFetchJob job{FromStart, *url, Naming.ToBase + ".pel-placeholder", false, true};
  job.OneTry = true;
  {
    std::lock_guard lock(RunningMutex);
    if (Terminated()) return;
    LearningPlaceholder = true;
  }
  fetcher.Submit(std::move(job));
  TFetchResult reply = fetcher.Take(
      FromStart, [this] { Host.Idle(); }, [](const TRetryNotice&) {}, Host.PollInterval(),
      [this] { Host.Idle(); });
  {
    std::lock_guard lock(RunningMutex);
    LearningPlaceholder = false;
  }
  // A partial that an earlier run left is completed by a 206: the placeholder too.
  if (!GivesTheFile(reply) || !reply.Temp) return;
  try {
    Placeholder = PlaceholderOf(reply.Header, reply.Temp->Path(), reply.Bytes);
  } catch (const std::exception&) {
    // Unread, it can be told from no file: the run stores what it gets.
  }
}

bool TThread_Operation::IsPlaceholderReply(const TFetchResult& fetched) const {
  if (!Placeholder || !GivesTheFile(fetched) || !fetched.Temp) return false;
  try {
    return IsPlaceholder(*Placeholder, fetched.Header, fetched.Temp->Path(), fetched.Bytes);
  } catch (const std::exception&) {
    return false;  // a file that cannot be read fails as it is stored, and says why
  }
}

bool TThread_Operation::SetUp() {
  bool ok = true;
  Host.Synchronize([&] {
    const TRunFields fields = Host.ReadFields();
    try {
      FromStart = StrToInt(fields.FromStart);
      ToStart = StrToInt(fields.ToStart);
      FromEnd = StrToInt(fields.FromEnd);
      ToEnd = StrToInt(fields.ToEnd);
    } catch (const EConvertError&) {
      // The start command validated the fields; this is a fault, not an input error.
      Host.ShowMessage(Text(TMessageId::UnknownError), Text(TMessageId::CaptionError),
                       TRunIcon::Error);
      EndReason = TRunEnd::UnknownError;
      ok = false;
      return;
    }
    Naming = TRunNames::FromFields(fields, Setup.AutoSlash);
    if (!LoadCookieFile()) {
      ok = false;
      return;
    }
    KeepBodyStart = Host.ShowsReplyBody();
    DownloadCount = 0;
    MissingCount = 0;
    Missing = {};
    SkippedCount = 0;
    MissingInARow = 0;
    EndedByMissingRun = false;
    EndReason = TRunEnd::Finished;
    LastToFolder.clear();
    LastSubmitFolder.clear();
    Leftovers = {};
    Host.SetStartCaption(Text(TMessageId::CaptionDownloading));
    Host.SetGaugeRange(FromStart, static_cast<int64_t>(FromEnd) + 1);
    Host.SetGaugePosition(FromStart);
  });
  ToNumber = ToStart;
  ContinueFrom = FromStart;
  ContinueTo = ToStart;
  StoppedEarly = false;
  LastFailed = false;
  return ok;
}

bool TThread_Operation::LoadCookieFile() {
  // Each run starts with the file's cookies and keeps what its servers set until it ends.
  Cookies = std::make_shared<TCookieJar>();
  SkippedCookieLines = 0;
  if (Setup.CookieFile.empty()) return true;
  try {
    const TCookieFile file = ReadCookieFile(Setup.CookieFile);
    LoadCookies(file, *Cookies, CookieClockNow());
    SkippedCookieLines = file.SkippedLines;
    return true;
  } catch (const EFileError& error) {
    const TRunMessage message = CookieFileErrorMessage(Setup.CookieFile, error);
    Host.ShowMessage(message.Text, message.Caption, TRunIcon::Error);
    EndReason = TRunEnd::FileError;
    return false;
  }
}

void TThread_Operation::SubmitAhead(TFetcher& fetcher, int32_t number, int32_t storedBefore,
                                    bool onlyAfterTheFile) {
  // The local name it gets if every number before it is stored. That is its name
  // for sure when it is the next to store, or when missing files use up their
  // local numbers too; otherwise it is only a guess until its turn comes.
  const int32_t offset = static_cast<int32_t>(static_cast<int64_t>(number) - FromNumber);
  const TStepNames names = Naming.Names(number, WrapAdd(ToNumber, offset));
  const bool certain = offset == storedBefore || !Setup.PackNumbers;
  if (certain) {
    // No request for a file that will be skipped.
    if (SkipsAsPresent(names.LocalPath)) return;
    if (Naming.ToMaxValid && names.ToFolder != LastSubmitFolder) {
      CreateLocalFolders(names.ToFolder);
      LastSubmitFolder = names.ToFolder;
    }
    fetcher.Submit({number, names.Url, names.LocalPath, true, Setup.PackNumbers, onlyAfterTheFile});
  } else {
    // Kept in the To base folder (the file system of every numbered sub-folder)
    // until its name is known.
    const std::string fileName =
        names.LocalPath.substr(Naming.ToBase.size() + names.ToFolder.size());
    // Its partial is found by its URL: the name is only a guess.
    fetcher.Submit({number, names.Url, Naming.ToBase + fileName, false, true, onlyAfterTheFile});
  }
  Submitted.insert(number);
}

void TThread_Operation::FileStep(TFetcher& fetcher) {
  const TStepNames names = Naming.Names(FromNumber, ToNumber);
  // Nothing here needs an answer: the run goes on while the window catches up.
  Host.Post([this, url = names.Url, path = names.LocalPath, number = FromNumber] {
    Host.ShowCurrentFile(url, path);
    Host.SetGaugePosition(number);
  });
  if (Naming.ToMaxValid && names.ToFolder != LastToFolder) {
    CreateLocalFolders(names.ToFolder);
    LastToFolder = names.ToFolder;
  }

  bool skip = SkipsAsPresent(names.LocalPath);
  std::optional<TFetchResult> fetched;
  // A job sent only after a good file comes back unsent when the file before it
  // was not: as the run goes on, it is sent now. One that a stop kept from being
  // sent (or tried again) ends the run here, with nothing done for this number.
  while (!fetched || fetched->NotSent) {
    if (fetched && Terminated()) return;
    fetched.reset();
    if (!skip && Submitted.count(FromNumber) == 0) SubmitAhead(fetcher, FromNumber);
    if (Submitted.erase(FromNumber) == 0) break;
    Progress->Start(FromNumber);
    fetched = fetcher.Take(
        FromNumber,
        [this, &fetcher] {
          ReportProgress(fetcher);
          Host.Idle();
        },
        [this](TRetryNotice notice) {
          notice.Reason = TerminalText(notice.Reason);  // may quote the server's status line
          Host.Synchronize([&] { Host.ShowRetry(notice); });
        },
        Host.PollInterval(), [this] { Host.Idle(); });
  }
  if (!fetched) skip = true;  // not sent: the file is there by now
  if (skip) fetched.reset();  // fetched ahead of its turn, but the file is there now
  const bool placeholder = fetched && IsPlaceholderReply(*fetched);
  if (fetched && GivesTheFile(*fetched) && !placeholder) SubmitAfterGoodFile(fetcher);

  // Stored here, on the run's thread; the host is waited for only where it asks
  // or tells something (in Commit), and otherwise catches up on its own.
  TStepResult result{FromNumber, ToNumber, names.Url, names.LocalPath};
  if (skip) {
    ToNumber = WrapAdd(ToNumber, 1);
    SkippedCount = WrapAdd(SkippedCount, 1);
    MissingInARow = 0;
    result.Outcome = TStepOutcome::Skipped;
  } else {
    result.ReplyCode = fetched->ReplyCode;
    result.Bytes = fetched->Bytes;
    result.Outcome = Commit(names, *fetched, placeholder);
    if (result.Outcome == TStepOutcome::Stored) result.Sha256 = fetched->Sha256;
    if (result.Outcome == TStepOutcome::Missing && placeholder) {
      result.MissingReason = PlaceholderReason();
      Missing.AddPlaceholder(FromNumber);
    } else if (result.Outcome == TStepOutcome::Missing) {
      result.MissingReason = MissingFileReason(fetched->ReplyCode, fetched->RedirectsExhausted);
      Missing.Add(FromNumber, fetched->ReplyCode, fetched->RedirectsExhausted);
    }
    if (result.Outcome == TStepOutcome::Failed) result.FailureText = FailureText;
    MissingInARow = result.Outcome == TStepOutcome::Missing ? WrapAdd(MissingInARow, 1) : 0;
  }
  if (result.Outcome != TStepOutcome::Failed) {
    ContinueFrom = static_cast<int64_t>(FromNumber) + 1;
    ContinueTo = ToNumber;
  }
  Host.Post([this, result] {
    Host.StepFinished(result);
    // A number that failed is not done: the run stops at it.
    if (result.Outcome != TStepOutcome::Failed) {
      Host.SetGaugePosition(static_cast<int64_t>(result.FromNumber) + 1);
    }
  });
}

int64_t TThread_Operation::NumbersAhead() const {
  // One per connection, and with several connections half as many again waiting
  // in line: a connection whose transfer ends takes its next number at once
  // instead of sleeping until this thread has stored the file it waits for.
  const int connections = std::max(Setup.Connections, 1);
  return connections + (connections > 1 ? connections / 2 : 0);
}

void TThread_Operation::SubmitAfterGoodFile(TFetcher& fetcher) {
  // The run stops after this file: nothing more is asked.
  if (Terminated()) return;
  // The next transfers overlap storing this file.
  for (; NextToSubmit <= FromEnd && NextToSubmit <= FromNumber + NumbersAhead(); ++NextToSubmit) {
    SubmitAhead(fetcher, static_cast<int32_t>(NextToSubmit), 1);
  }
  // One connection also gets the file after that, sent only if the next proves
  // good: the fetch thread goes on at once instead of waiting for this thread,
  // and asks for nothing after a file that may end the run.
  if (Setup.Connections == 1 && NextToSubmit <= FromEnd &&
      NextToSubmit == static_cast<int64_t>(FromNumber) + 2) {
    SubmitAhead(fetcher, static_cast<int32_t>(NextToSubmit++), 2, true);
  }
}

void TThread_Operation::ReportProgress(TFetcher& fetcher) {
  if (const auto progress = Progress->Due(fetcher)) {
    Host.Post([this, shown = *progress] { Host.ShowTransferProgress(shown); });
  }
}

TStepOutcome TThread_Operation::Commit(const TStepNames& names, TFetchResult& fetched,
                                       bool placeholder) {
  bool found = false;  // the local file is there, and is kept
  try {
    try {
      if (fetched.Failure) std::rethrow_exception(fetched.Failure);
      LastFailed = false;
      using TStore = TTempFile::TStore;
      if (GivesTheFile(fetched) && !placeholder) {
        // A file that appeared since the number's turn began is skipped as one
        // there before it would have been.
        const bool keep = Setup.SkipExisting && names.LocalPath != PageStoredAt;
        found = !fetched.Temp->CommitAs(names.LocalPath, Leftovers,
                                        keep ? TStore::KeepExisting : TStore::Replace);
      } else {
        LastFailed = true;
        MissingCount = WrapAdd(MissingCount, 1);
        // A page only says what the server said: it never replaces a file. Where
        // local numbers close up, the next file takes its name over.
        if (Setup.StoreErrorPages && fetched.PageKept &&
            fetched.Temp->CommitAs(names.LocalPath, Leftovers, TStore::KeepExisting) &&
            Setup.PackNumbers) {
          PageStoredAt = names.LocalPath;
        }
      }
      fetched.Temp.reset();
    } catch (const EFileError& error) {
      // A write that failed during the transfer does not say why: ask the file.
      const int reason = error.Error != 0 ? error.Error
                         : fetched.Temp   ? fetched.Temp->WriteError()
                                          : 0;
      fetched.Temp.reset();
      Host.Post([this, header = fetched.Header, bodyStart = fetched.BodyStart] {
        Host.ShowReply(header, bodyStart);
      });
      StoreFailed(names.LocalPath, reason);
      return TStepOutcome::Failed;
    }
    // The reply is on screen before any question about it.
    Host.Post([this, header = fetched.Header, bodyStart = fetched.BodyStart] {
      Host.ShowReply(header, bodyStart);
    });
    if (LastFailed && Setup.AskAfterMissing) {
      Host.Synchronize([&] {
        const std::string status =
            placeholder ? PlaceholderStatus()
                        : MissingFileStatus(fetched.ReplyCode, fetched.RedirectsExhausted);
        switch (Host.AskAfterMissingFile(names.Url, status)) {
          case TErrorChoice::Stop:
            Terminate();
            break;
          case TErrorChoice::IgnoreFromNowOn:
            Setup.AskAfterMissing = false;
            break;
          case TErrorChoice::Skip:
          case TErrorChoice::Closed:
            break;
        }
      });
    }
  } catch (const ECertificateError& error) {
    const TRunMessage message = CertificateErrorMessage(FromNumber, error, Host.NamesSettingKeys());
    StepFailed(message.Text, message.Caption);
    return TStepOutcome::Failed;
  } catch (const ESockError& error) {
    const TRunMessage message =
        ConnectionErrorMessage(FromNumber, error, fetched.TimedOutAfterMs, Setup.ProxySwitchedOn);
    StepFailed(message.Text, message.Caption);
    return TStepOutcome::Failed;
  } catch (const std::exception& error) {
    // The client's own words ("'99999' is not a valid port number") say what to fix.
    StepFailed(
        Text(TMessageId::UnknownError) + "\n\n" + Text(TMessageId::DetailLine, {error.what()}),
        Text(TMessageId::CaptionError));
    return TStepOutcome::Failed;
  }

  if (!LastFailed) PageStoredAt.clear();
  if (found) {
    SkippedCount = WrapAdd(SkippedCount, 1);
    ToNumber = WrapAdd(ToNumber, 1);
    return TStepOutcome::Skipped;
  }
  if (!LastFailed) DownloadCount = WrapAdd(DownloadCount, 1);
  if (!(Setup.PackNumbers && LastFailed)) ToNumber = WrapAdd(ToNumber, 1);
  return LastFailed ? TStepOutcome::Missing : TStepOutcome::Stored;
}

bool TThread_Operation::SkipsAsPresent(const std::string& localPath) const {
  return Setup.SkipExisting && localPath != PageStoredAt && PathExists(localPath);
}

void TThread_Operation::Terminate() {
  TerminateRequested.store(true);
  std::lock_guard lock(RunningMutex);
  if (!Running) return;
  Running->StopRequested();
  // The run ends before its first file: the placeholder's answer is not waited for.
  if (LearningPlaceholder) Running->AbortAll();
}

void TThread_Operation::Abort() {
  AbortRequested.store(true);
  Terminate();
  std::lock_guard lock(RunningMutex);
  if (Running) Running->AbortAll();
}

void TThread_Operation::SetRunningFetcher(TFetcher* fetcher) {
  std::lock_guard lock(RunningMutex);
  Running = fetcher;
}

void TThread_Operation::StepFailed(const std::string& text, const std::string& caption) {
  // What a stop interrupts, or what fails after the user asked for one, ends a run
  // the user stopped; a failure after an abort is no error at all.
  EndReason = AbortRequested.load() || Terminated() ? TRunEnd::StoppedByUser
                                                    : EndReasonOf(std::current_exception());
  FailureText = text;
  if (!AbortRequested.load()) {
    Host.Synchronize([&] { Host.ShowMessage(text, caption, TRunIcon::Error); });
  }
  Terminate();
  LastFailed = true;
}

void TThread_Operation::StoreFailed(const std::string& localPath, int error) {
  // Not stored means not downloaded: say so and stop, as after a failed request.
  StepFailed(Text(TMessageId::StoreFailed, {localPath, error != 0 ? DescribeFileError(error)
                                                                  : Text(TMessageId::WriteFailed)}),
             Text(TMessageId::CaptionStoreError));
}

void TThread_Operation::CreateLocalFolders(const std::string& folderPath) {
  // Outer levels first; an existing folder or a failure is left to the store step.
  for (size_t pos = 0; pos < folderPath.size(); ++pos) {
    if (std::string_view(folderPath).substr(pos).starts_with(kLocalSeparator)) {
      ::mkdir((Naming.ToBase + folderPath.substr(0, pos + kLocalSeparator.size())).c_str(), 0777);
    }
  }
}

void TThread_Operation::MakeSummary() {
  const std::string count = IntToStr(DownloadCount);
  if (StoppedEarly) {
    const int32_t lastTo = LastFailed ? WrapSub(ToNumber, 1) : ToNumber;
    ResultText = Text(TMessageId::SummaryStopped, {count, IntToStr(FromNumber), IntToStr(lastTo)});
    ResultCaption = Text(TMessageId::CaptionStopped);
    AddToSummary(Missing.SummaryNote());
    if (ContinueFrom <= FromEnd) AddToSummary(ContinueNote());
  } else {
    ResultText = Text(TMessageId::SummaryFinished, {count});
    if (EndedByMissingRun) {
      AddToSummary(Text(TMessageId::SummaryMissingRun,
                        {IntToStr(Setup.StopAfterMissing), IntToStr(FromNumber)}));
    }
    ResultCaption = Text(TMessageId::CaptionFinished);
    AddToSummary(Missing.SummaryNote());
  }
  if (SkippedCookieLines > 0) AddToSummary(SkippedCookieLinesNote(SkippedCookieLines));
}

void TThread_Operation::AddToSummary(const std::string& note) {
  if (!note.empty()) ResultText += "\n\n" + note;
}

std::string TThread_Operation::ContinueNote() const {
  const std::string from = IntToStr(static_cast<int32_t>(ContinueFrom));
  if (Setup.PackNumbers) {
    // Local numbers closed up over missing files no longer follow the remote ones:
    // skipping present files would match them by the wrong number.
    return Text(
        Host.NamesSettingKeys() ? TMessageId::ContinuePackedKeys : TMessageId::ContinuePackedFields,
        {from, IntToStr(ContinueTo)});
  }
  return Text(
      Host.NamesSettingKeys() ? TMessageId::ContinueSkipKeys : TMessageId::ContinueSkipOption,
      {from});
}

}  // namespace pellora
