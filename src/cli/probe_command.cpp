/*
 * Runs a TRunProbe over the job's From fields with the run's own setup, while a stop-signal watch
 * turns Ctrl-C, SIGTERM or SIGHUP into probe.Stop(). When not quiet and standard error is a
 * terminal, a status line there is redrawn with each request and erased once the probe returns.
 * The report then goes to standard error for failures and to standard output otherwise, and the
 * probe's end is mapped to an exit status.
 */
#include "cli/probe_command.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/exit_status.h"
#include "cli/stop_signals.h"
#include "core/download/run_probe.h"
#include "core/download/run_setup.h"
#include "core/platform/int_conversion.h"
#include "core/platform/terminal_text.h"
#include "core/sequence/sequence_model.h"
#include "core/settings/settings.h"
#include "core/text/message_catalog.h"

namespace pellora {

namespace {

// A bound the probe has not settled yet is shown as "-".
std::string Shown(const std::optional<int32_t>& number) {
  return number ? IntToStr(*number) : std::string("-");
}

// One line on standard error, drawn again for each request.
void DrawStatus(const TProbeProgress& progress) {
  const std::string line =
      Text(TMessageId::CliProbeStatus, {IntToStr(progress.Requests), Shown(progress.Present),
                                        Shown(progress.Missing), IntToStr(progress.Asking)});
  // "\r\033[K" returns to the line's start and erases to its end, so a shorter line leaves none of
  // the one before.
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
}

// The options that download what was found.
std::string UsageLine(const TProbeResult& result, bool fromAddress) {
  // Called only after EndFound, so both bounds are set; a range 3..17 gives "--first 3 --last 17"
  // or "--set Fr_StartPoint=3 --set Fr_EndPoint=17".
  const std::string first = IntToStr(*result.First);
  const std::string last = IntToStr(*result.Last);
  return fromAddress ? "--first " + first + " --last " + last
                     : "--set Fr_StartPoint=" + first + " --set Fr_EndPoint=" + last;
}

int ExitStatusOf(TProbeEnd end) {
  switch (end) {
    case TProbeEnd::EndFound:
      return kExitStored;
    case TProbeEnd::NoEndFound:
    case TProbeEnd::NoStart:
      return kExitMissing;
    case TProbeEnd::Stopped:
      return kExitStopped;
    case TProbeEnd::ConnectionFailed:
      return kExitNetwork;
    case TProbeEnd::LocalError:
      return kExitFile;
    case TProbeEnd::Refused:
      return kExitRefused;
    case TProbeEnd::ServerFailed:
      return kExitServerFailed;
  }
  // Reached only for a value outside the listed ends.
  return kExitUsage;
}

}  // namespace

int RunProbeCommand(const TSettings& settings, const TSequenceModel& model, bool fromAddress,
                    bool quiet) {
  TRunProbe probe(MakeRunSetup(settings), ProbeTargetOf(RunFieldsOf(model), settings.AutoSlash));
  const bool status = !quiet && ::isatty(STDERR_FILENO) != 0;
  if (status) probe.SetProgress(DrawStatus);
  TProbeResult result;
  {
    // The watch ends with this block, joining its thread before anything is printed.
    const TStopSignalWatch stops([&probe] { probe.Stop(); });
    result = probe.Run();
  }
  if (status) std::fputs("\r\033[K", stderr);

  const TRunMessage report = ProbeReport(result, true);
  // Failures carry a caption on the error stream; every other end is the probe's result, on
  // standard output.
  switch (result.End) {
    case TProbeEnd::Refused:
    case TProbeEnd::ServerFailed:
    case TProbeEnd::ConnectionFailed:
    case TProbeEnd::LocalError:
      std::fprintf(stderr, "[%s] %s\n", TerminalText(report.Caption).c_str(),
                   TerminalText(report.Text).c_str());
      break;
    default:
      std::printf("%s\n", TerminalText(report.Text).c_str());
      if (result.End == TProbeEnd::EndFound) {
        std::fputs(Text(TMessageId::CliProbeUsage, {UsageLine(result, fromAddress)}).c_str(),
                   stdout);
      }
      break;
  }
  std::fflush(stdout);
  return ExitStatusOf(result.End);
}

}  // namespace pellora
