#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/download/run_host.h"

namespace pellora {

class TSequenceModel;
class TThread_Operation;

// Stop requests so far, written by the signal handler only (see TStopSignalWatch):
// one per Ctrl-C, two for SIGTERM and SIGHUP. The first stops after the current
// file, the second at once.
extern std::atomic<int> gInterrupts;

// Said on standard error at the first Ctrl-C.
inline constexpr const char* kWaitingForTheFileNote =
    "pellora-cli: stopping after the file in flight; Ctrl-C again stops at once\n";

// Runs a download on a terminal or in a script: no GUI thread, so every
// synchronized call runs directly. On a terminal one status line (two with several
// connections) is redrawn at most ten times a second; otherwise one line per file
// is printed. With JSON output, standard output gets a JSON line per file instead
// and nothing else: what is shown for people (the status line, retries, the
// summary) goes to standard error, and the lines per file are left out.
class TTerminalHost : public TRunHost {
 public:
  struct TMode {
    bool StatusLine = false;  // the output for people is a terminal
    bool Quiet = false;       // errors only
    bool CanAsk = false;      // stdin is a terminal
    bool Json = false;        // stdout carries the JSON lines
  };

  TTerminalHost(const TSequenceModel& model, TMode mode);

  // Where what is shown for people goes: stdout, or stderr with JSON output.
  static FILE* ScreenOf(TMode mode) { return mode.Json ? stderr : stdout; }

  void Attach(TThread_Operation& engine) { Engine = &engine; }
  // Interrupts and the status line, while the run waits.
  void Pump();
  // Passes the stop requests not passed on yet to the run. Any thread.
  void CheckInterrupts();

  void Synchronize(const std::function<void()>& call) override { call(); }
  // The transfer came further: the status line shows it.
  void Idle() override { Pump(); }
  TRunFields ReadFields() override;
  void SetStartCaption(const std::string&) override {}
  void SetGaugeRange(int64_t minimum, int64_t maximum) override;
  void SetGaugePosition(int64_t position) override;
  void ShowCurrentFile(const std::string& url, const std::string& localPath) override;
  void ShowReply(const std::string&, const std::string&) override {}
  bool ShowsReplyBody() const override { return false; }
  bool NamesSettingKeys() const override { return true; }
  TErrorChoice AskAfterMissingFile(const std::string& url, const std::string& reason) override;
  void ShowMessage(const std::string& text, const std::string& caption, TRunIcon icon) override;
  void CloseProgress() override;
  void StepFinished(const TStepResult& result) override;
  void ShowRetry(const TRetryNotice& notice) override;
  void ShowTransferProgress(const TTransferProgress& progress) override;

 private:
  void DrawStatus(bool force);
  void ClearStatus();

  const TSequenceModel& Model;
  TMode Mode;
  FILE* const Screen;  // ScreenOf(Mode)
  TThread_Operation* Engine = nullptr;
  std::atomic<int> HandledInterrupts{0};

  int64_t Minimum = 0;
  int64_t Maximum = 0;
  int64_t Position = 0;
  int64_t StoredFiles = 0;
  int64_t DoneBytes = 0;  // body bytes of the files stored
  std::string CurrentUrl;
  std::optional<TTransferProgress> InFlight;  // of the current file, once it comes
  std::string TransfersLine;                  // with several connections: what is under way
  std::chrono::steady_clock::time_point Started;
  std::chrono::steady_clock::time_point LastDraw;
  bool StatusShown = false;
};

// "01:05", "1:02:03".
std::string FormatDuration(int64_t seconds);

}  // namespace pellora
