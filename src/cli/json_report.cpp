#include "cli/json_report.h"

#include "core/platform/json_line.h"

namespace pellora {

namespace {

const char* OutcomeWord(TStepOutcome outcome) {
  switch (outcome) {
    case TStepOutcome::Stored:
      return "stored";
    case TStepOutcome::Missing:
      return "missing";
    case TStepOutcome::Skipped:
      return "skipped";
    case TStepOutcome::Failed:
      break;
  }
  return "failed";
}

// Why the number is not stored, as the run says it; empty when there is nothing
// to say beyond the status.
const std::string& ReasonOf(const TStepResult& result) {
  static const std::string kNone;
  switch (result.Outcome) {
    case TStepOutcome::Missing:
      return result.MissingReason;
    case TStepOutcome::Failed:
      return result.FailureText;
    case TStepOutcome::Stored:
    case TStepOutcome::Skipped:
      break;
  }
  return kNone;
}

}  // namespace

std::string StepJsonLine(const TStepResult& result) {
  TJsonLine line;
  line.Text("type", "file")
      .Integer("from", result.FromNumber)
      .Integer("to", result.ToNumber)
      .Text("url", result.Url)
      .Text("path", result.LocalPath)
      .Text("result", OutcomeWord(result.Outcome));
  // A status line without a code (or no reply at all) gives no status.
  if (result.ReplyCode > 0) {
    line.Integer("status", result.ReplyCode);
  } else {
    line.Null("status");
  }
  line.Integer("bytes", result.Bytes);
  if (result.Outcome == TStepOutcome::Stored && !result.Sha256.empty()) {
    line.Text("sha256", result.Sha256);
  } else {
    line.Null("sha256");
  }
  if (const std::string& reason = ReasonOf(result); !reason.empty()) {
    line.Text("reason", reason);
  } else {
    line.Null("reason");
  }
  return line.Line();
}

std::string RunJsonLine(const TRunReport& report) {
  return TJsonLine()
      .Text("type", "run")
      .Integer("stored", report.Stored)
      .Integer("skipped", report.Skipped)
      .Integer("missing", report.Missing)
      .Integer("exit", report.ExitStatus)
      .Seconds("elapsed", report.Elapsed)
      .Flag("stopped", report.Stopped)
      .Line();
}

}  // namespace pellora
