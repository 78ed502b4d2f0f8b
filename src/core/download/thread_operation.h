#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "core/download/fetcher.h"
#include "core/download/missing_files.h"
#include "core/download/placeholder.h"
#include "core/download/progress_report.h"
#include "core/download/run_host.h"
#include "core/download/run_names.h"
#include "core/download/run_setup.h"
#include "core/platform/temp_file.h"

namespace pellora {

class TCookieJar;

// Why a run ended.
enum class TRunEnd {
  Finished,         // every number was tried
  StoppedByUser,    // a stop was asked for (stop button, error dialog, interrupt)
  ConnectionError,  // a connection, a time-out or a secure channel failed
  FileError,        // a file could not be stored
  UnknownError,     // anything else, such as an address the client cannot use
};

// One download run: fetches every number of the From range and stores each under
// its local name, strictly in From order.
//
// Threads:
// - The worker thread (Start; or the caller of Execute) sequences the run. For the
//   number whose turn it is it shows the current file, waits for its transfer and
//   stores it, each through the host's Synchronize; while it waits it shows
//   retries and progress, and calls the host's Idle with each report (or as often
//   as the host's PollInterval asks).
// - The fetch threads of a TFetcher (one per connection, Setup.Connections)
//   transfer up to that many numbers ahead of the one being stored, over the
//   run's pool of connections set up as `setup` says, into temporary files; they
//   never call the host. With one connection only the number whose turn it is is
//   fetched, so a run does what it always did, one file after the other.
// - The host's thread runs every synchronized call. The requests share one
//   cookie jar made for the run, filled from the set-up's cookies file at its
//   start; what servers set lasts until the run ends.
// So numbering, closing up over missing files, skipping, questions, the progress
// display and the summary never depend on which transfer finished first. A stop
// (Terminate) takes effect after the number being stored; what was fetched ahead
// of it is discarded: whole files are removed, bodies that broke off stay as
// partial files for the next run to resume (see TTempFile).
class TThread_Operation {
 public:
  // `setup` is what the run takes from the settings (see MakeRunSetup).
  TThread_Operation(TRunHost& host, TRunSetup setup);
  ~TThread_Operation();  // joins the worker thread
  TThread_Operation(const TThread_Operation&) = delete;
  TThread_Operation& operator=(const TThread_Operation&) = delete;

  // Starts the worker thread; `onFinished` is called on it as its very last act.
  void Start(std::function<void()> onFinished = {});
  // Runs the whole run on the calling thread.
  void Execute();
  void Join();

  // Asks the run to stop after the current file. Any thread.
  void Terminate();
  // Stops the run at once: the transfers in flight are abandoned; what they
  // received stays as partial files where it can be resumed. Any thread.
  void Abort();
  bool Terminated() const { return TerminateRequested.load(); }
  bool Finished() const { return Done.load(); }

  // The outcome, valid once the run is over.
  int32_t DownloadCount = 0;
  int32_t MissingCount = 0;   // requests answered with something other than the file
  int32_t SkippedCount = 0;   // numbers whose local file existed
  TMissingFiles Missing;      // which numbers were missing, and why
  bool StoppedEarly = false;  // a stop or an error ended the run before its end
  TRunEnd EndReason = TRunEnd::Finished;
  std::string ResultText;
  std::string ResultCaption;

 private:
  bool SetUp();
  // Fills the run's cookie jar from the set-up's cookies file (synchronized); false,
  // after saying why, when the file cannot be read.
  bool LoadCookieFile();
  // Every number in turn, until the end, a stop or too many missing in a row.
  void Sequence(TFetcher& fetcher);
  // Asks for a number no file of the run can have: what a 200 reply to it holds is
  // the server's placeholder (Placeholder), not a file. Nothing of it is stored.
  void LearnPlaceholder(TFetcher& fetcher);
  // Whether a fetched file is the placeholder again.
  bool IsPlaceholderReply(const TFetchResult& fetched) const;
  // Hands one number to the fetch threads, unless it is to be skipped.
  // `storedBefore` of the numbers before it from the one in turn on are known (or,
  // for a job sent only after the file before it, assumed) to be stored.
  void SubmitAhead(TFetcher& fetcher, int32_t number, int32_t storedBefore = 0,
                   bool onlyAfterTheFile = false);
  // After the file in turn proved good: what the next steps would send goes now.
  void SubmitAfterGoodFile(TFetcher& fetcher);
  // How many numbers may be on their way at once, counted from the one to store
  // next.
  int64_t NumbersAhead() const;
  // One number: show it, wait for its transfer, store it, count it.
  void FileStep(TFetcher& fetcher);
  // Shows how far the file in turn has come, when a report is due.
  void ReportProgress(TFetcher& fetcher);
  // Whether the file at `localPath` is skipped as there already (an error page
  // this run stored under the name is not).
  bool SkipsAsPresent(const std::string& localPath) const;
  // Stores a fetched file, asks after a missing one, counts (synchronized).
  // `placeholder`: the file is the server's placeholder, a missing file.
  TStepOutcome Commit(const TStepNames& names, TFetchResult& fetched, bool placeholder);
  // Ends the run after a failed step. Called from an exception handler: the
  // exception handled tells why the run ends.
  void StepFailed(const std::string& text, const std::string& caption);
  void StoreFailed(const std::string& localPath, int error);
  void CreateLocalFolders(const std::string& folderPath);
  void MakeSummary();
  void AddToSummary(const std::string& note);  // a paragraph of its own; none when empty
  // After a stop: from which number a new run goes on, and how.
  std::string ContinueNote() const;
  // The fetcher that Terminate and Abort reach while a run has one (null: none).
  void SetRunningFetcher(TFetcher* fetcher);

  TRunHost& Host;
  TRunSetup Setup;  // AskAfterMissing is cleared when the user says so
  std::thread Worker;
  std::atomic<bool> TerminateRequested{false};
  std::atomic<bool> AbortRequested{false};
  std::atomic<bool> Done{false};
  std::mutex RunningMutex;
  TFetcher* Running = nullptr;  // under RunningMutex
  // The placeholder's request is under way (under RunningMutex): no file is in
  // flight, so a stop need not wait for it.
  bool LearningPlaceholder = false;

  int32_t FromStart = 0, FromEnd = 0, ToStart = 0, ToEnd = 0;
  TRunNames Naming;
  int32_t FromNumber = 0;
  int32_t ToNumber = 0;
  // Where a new run goes on after a stop: past every number done (stored, skipped,
  // or answered as missing), at the first one that is not.
  int64_t ContinueFrom = 0;
  int32_t ContinueTo = 0;  // the local number that goes with it
  // Where this run stored an error page under the local name that the next file
  // takes when local numbers close up: that file replaces it, skipped or not.
  std::string PageStoredAt;
  bool LastFailed = false;
  std::string FailureText;  // the message of the last failed step
  std::string LastToFolder;
  std::string LastSubmitFolder;
  std::shared_ptr<TCookieJar> Cookies;  // the run's, shared by its requests
  bool KeepBodyStart = true;            // the host shows the start of each body
  size_t SkippedCookieLines = 0;        // lines of the cookies file that were no cookies
  int64_t NextToSubmit = 0;
  std::set<int32_t> Submitted;              // handed to the fetcher and not yet taken
  std::optional<TPlaceholder> Placeholder;  // the server's, when it has one
  int32_t MissingInARow = 0;
  bool EndedByMissingRun = false;
  std::optional<TProgressReport> Progress;  // of the file in turn, while it is awaited
  TTempLeftovers Leftovers;  // partials of earlier runs, removed as their files are stored
};

}  // namespace pellora
