#include "cli/terminal_host.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cli/json_report.h"
#include "core/download/progress_text.h"
#include "core/download/thread_operation.h"
#include "core/platform/terminal_text.h"
#include "core/text/message_catalog.h"

namespace pellora {

std::atomic<int> gInterrupts{0};

namespace {

using Clock = std::chrono::steady_clock;

// The columns of the terminal `screen` is, however few; 80 when it does not say.
int TerminalWidth(FILE* screen) {
  winsize size{};
  if (::ioctl(::fileno(screen), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string FormatDuration(int64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

TTerminalHost::TTerminalHost(const TSequenceModel& model, TMode mode)
    : Model(model), Mode(mode), Screen(ScreenOf(mode)), Started(Clock::now()) {}

TRunFields TTerminalHost::ReadFields() {
  return RunFieldsOf(Model);
}

void TTerminalHost::Pump() {
  CheckInterrupts();
  DrawStatus(false);
}

void TTerminalHost::CheckInterrupts() {
  const int interrupts = gInterrupts.load();
  if (HandledInterrupts.exchange(interrupts) == interrupts) return;
  if (!Engine) return;
  Engine->Terminate();                   // the first: stop after the current file
  if (interrupts >= 2) Engine->Abort();  // the second: end the transfer now
  // The wait for a large file can be long: whoever pressed it learns why nothing ends.
  // (Any thread: the status line is not touched here, the note starts a line of its own.)
  if (interrupts == 1 && !Mode.Quiet) {
    if (Mode.StatusLine) std::fputs("\n", stderr);
    std::fputs(kWaitingForTheFileNote, stderr);
    std::fflush(stderr);
  }
}

void TTerminalHost::SetGaugeRange(int64_t minimum, int64_t maximum) {
  Minimum = minimum;
  Maximum = maximum;
  Started = Clock::now();
}

void TTerminalHost::SetGaugePosition(int64_t position) {
  Position = position;
}

void TTerminalHost::ShowCurrentFile(const std::string& url, const std::string&) {
  CurrentUrl = url;
  InFlight.reset();
  CheckInterrupts();
  DrawStatus(false);
}

void TTerminalHost::DrawStatus(bool force) {
  if (!Mode.StatusLine || Mode.Quiet) return;
  const Clock::time_point now = Clock::now();
  if (!force && StatusShown && now - LastDraw < std::chrono::milliseconds(100)) return;
  LastDraw = now;

  const int64_t total = std::max<int64_t>(Maximum - Minimum, 0);
  const int64_t done = std::clamp<int64_t>(Position - Minimum, 0, total);
  // The file in flight counts with the share of it that has come.
  const double steps =
      std::min(static_cast<double>(done) + (InFlight ? StepFraction(*InFlight) : 0.0),
               static_cast<double>(total));
  const double seconds = std::chrono::duration<double>(now - Started).count();
  const int percent = total > 0 ? static_cast<int>(steps * 100 / static_cast<double>(total)) : 0;
  std::string line = "[" + std::to_string(done + 1 > total ? total : done + 1) + "/" +
                     std::to_string(total) + "] " + std::to_string(percent) + "% ";
  std::string tail = "  ";
  if (InFlight) {
    tail += FileProgressText(*InFlight);
  } else {
    tail += FormatBytes(DoneBytes);
    if (seconds > 0.5) tail += " " + FormatBytes(static_cast<int64_t>(DoneBytes / seconds)) + "/s";
  }
  tail += "  " + FormatDuration(static_cast<int64_t>(seconds));
  if (done < total) {
    // From bytes and rates: the share of files says nothing of a large file in
    // flight. A length a server announces can make the estimate mean nothing (or no
    // longer fit a number): none is shown past a year.
    constexpr double kLongestEta = 366.0 * 24 * 3600;
    const std::optional<double> eta =
        SecondsLeft({total, done, StoredFiles, DoneBytes, seconds, InFlight});
    if (eta && *eta < kLongestEta) tail += " ETA " + FormatDuration(static_cast<int64_t>(*eta));
  }
  // A line wider than the terminal would wrap, and each redraw would leave a line
  // behind: the URL gets the columns the counts leave, and on a terminal too
  // narrow for the counts (plain ASCII) they are cut too.
  const size_t width = static_cast<size_t>(TerminalWidth(Screen) - 1);
  const size_t counts = line.size() + tail.size();
  if (counts < width) line += KeepEndColumns(TerminalText(CurrentUrl), width - counts);
  line += tail;
  if (TerminalColumns(line) > width) line.resize(width);
  // Erasing to the end of the screen also takes a transfers line drawn before.
  std::fprintf(Screen, "\r%s\x1b[J", line.c_str());
  if (!TransfersLine.empty() && TerminalColumns(TransfersLine) <= width) {
    std::fprintf(Screen, "\n%s\x1b[K\x1b[1A\r", TransfersLine.c_str());
  }
  std::fflush(Screen);
  StatusShown = true;
}

void TTerminalHost::ShowTransferProgress(const TTransferProgress& progress) {
  InFlight = progress;
  if (progress.Connections > 1) TransfersLine = TransfersText(progress);
  CheckInterrupts();
  DrawStatus(false);
}

void TTerminalHost::ClearStatus() {
  if (!StatusShown) return;
  std::fprintf(Screen, "\r\x1b[J");  // the transfers line too
  std::fflush(Screen);
  StatusShown = false;
}

TErrorChoice TTerminalHost::AskAfterMissingFile(const std::string& url, const std::string& reason) {
  if (!Mode.CanAsk) return TErrorChoice::Skip;
  ClearStatus();
  const std::string why =
      reason.empty() ? "" : Text(TMessageId::ReasonLine, {TerminalText(reason)}) + "\n";
  std::fputs(Text(TMessageId::CliAskAfterMissing, {TerminalText(url), why}).c_str(), stderr);
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) {
    std::cin.clear();
    return gInterrupts.load() > 0 ? TErrorChoice::Stop : TErrorChoice::Closed;
  }
  if (answer == "q" || answer == "Q") return TErrorChoice::Stop;
  if (answer == "i" || answer == "I") return TErrorChoice::IgnoreFromNowOn;
  return TErrorChoice::Skip;
}

void TTerminalHost::ShowMessage(const std::string& text, const std::string& caption,
                                TRunIcon icon) {
  // Quiet: errors only; the exit status tells how the run ended.
  if (Mode.Quiet && icon != TRunIcon::Error) return;
  ClearStatus();
  // Errors go to the error stream; the summary is the run's result, shown for people.
  FILE* out = icon == TRunIcon::Error ? stderr : Screen;
  std::fprintf(out, "[%s] %s\n", TerminalText(caption).c_str(), TerminalText(text).c_str());
  std::fflush(out);
}

void TTerminalHost::CloseProgress() {
  ClearStatus();
}

void TTerminalHost::StepFinished(const TStepResult& result) {
  if (result.Outcome == TStepOutcome::Stored) {
    ++StoredFiles;
    DoneBytes += result.Bytes;
  }
  InFlight.reset();
  CheckInterrupts();
  if (Mode.Json) {
    // Data, not a message: written also when quiet.
    std::fputs(StepJsonLine(result).c_str(), stdout);
    std::fflush(stdout);
  }
  if (Mode.Quiet) return;
  if (Mode.StatusLine) {
    DrawStatus(false);
    return;
  }
  if (Mode.Json) return;  // its JSON line says it
  switch (result.Outcome) {
    case TStepOutcome::Stored:
      std::printf("stored  %s -> %s (%lld bytes)\n", TerminalText(result.Url).c_str(),
                  TerminalText(result.LocalPath).c_str(), static_cast<long long>(result.Bytes));
      break;
    case TStepOutcome::Missing:
      if (result.MissingReason.empty()) {
        std::printf("missing %s (%d)\n", TerminalText(result.Url).c_str(), result.ReplyCode);
      } else {
        std::printf("missing %s (%d: %s)\n", TerminalText(result.Url).c_str(), result.ReplyCode,
                    TerminalText(result.MissingReason).c_str());
      }
      break;
    case TStepOutcome::Skipped:
      std::printf("skipped %s (exists)\n", TerminalText(result.LocalPath).c_str());
      break;
    case TStepOutcome::Failed:
      std::printf("failed  %s\n", TerminalText(result.Url).c_str());
      break;
  }
  std::fflush(stdout);
}

}  // namespace pellora

namespace pellora {

void TTerminalHost::ShowRetry(const TRetryNotice& notice) {
  CheckInterrupts();
  if (Mode.Quiet) return;
  ClearStatus();  // a line of its own, also on a terminal
  std::fprintf(Screen, "retry   %s (try %d of %d in %lld s: %s)\n",
               TerminalText(notice.Url).c_str(), notice.Attempt, notice.Attempts,
               static_cast<long long>((notice.DelayMs + 999) / 1000),
               TerminalText(notice.Reason).c_str());
  std::fflush(Screen);
  DrawStatus(true);
}

}  // namespace pellora
