// What a probe found, in words.
#include <algorithm>

#include "core/download/run_probe.h"
#include "core/net/base/sock_error.h"
#include "core/net/base/text_fields.h"
#include "core/net/tls/tls_channel.h"
#include "core/platform/int_conversion.h"
#include "core/platform/terminal_text.h"
#include "core/text/message_catalog.h"

namespace pellora {

namespace {

std::string Number(int32_t number) {
  return IntToStr(number);
}

// The failure that ended the probe, as a run says it, and that the probe ended.
TRunMessage FailureMessage(const TProbeResult& result, bool namesSettingKeys) {
  TRunMessage message{Text(TMessageId::UnknownError), Text(TMessageId::CaptionError)};
  try {
    // When Failure is null nothing is rethrown, so the message stays the unknown error followed by
    // the stopped note.
    if (result.Failure) std::rethrow_exception(result.Failure);
  } catch (const ECertificateError& error) {
    message = CertificateErrorMessage(result.FailedNumber, error, namesSettingKeys);
  } catch (const ESockError& error) {
    message =
        ConnectionErrorMessage(result.FailedNumber, error, result.TimedOutAfterMs, result.ViaProxy);
  } catch (const EFileError& error) {
    message = CookieFileErrorMessage(result.CookieFile, error);
  } catch (const std::exception& error) {
    // The client's own words ("'99999' is not a valid port number") say what to fix.
    message.Text += "\n\n" + Text(TMessageId::DetailLine, {error.what()});
  }
  // Whichever branch built the message, it ends with the note that the probe stopped.
  message.Text += "\n\n" + Text(TMessageId::ProbeStopped);
  return message;
}

// Why the server's reply ended the probe.
std::string RefusalText(const TProbeResult& result) {
  const std::string where = Number(result.FailedNumber);
  const std::string code = Number(result.FailedCode);
  switch (result.End) {
    case TProbeEnd::Refused:
      // A 403 reads as access refused, while 401 and 407 read as authorization required. The
      // number and code fill the text's placeholders.
      return Text(result.FailedCode == 403 ? TMessageId::ProbeAccessRefused
                                           : TMessageId::ProbeAuthorizationRequired,
                  {where, code});
    case TProbeEnd::ServerFailed:
      return Text(TMessageId::ProbeServerFailed, {where, code});
    // Only Refused and ServerFailed reach this function, so every other end gives an empty text.
    default:
      return {};
  }
}

std::string Outcome(const TProbeResult& result) {
  switch (result.End) {
    case TProbeEnd::EndFound: {
      std::string text =
          Text(TMessageId::ProbeFound, {Number(*result.First), Number(*result.Last)});
      // EndFound always carries First and Last. If the first file came after Start (Start 1, First
      // 3), a second line says 1 had no file.
      if (*result.First != result.Start) {
        text += "\n" +
                Text(TMessageId::ProbeNoFileAtStart, {Number(result.Start), Number(*result.First)});
      }
      return text;
    }
    case TProbeEnd::NoEndFound: {
      std::string text = Text(TMessageId::ProbeNoEnd) + "\n";
      // This names the cause of the missing end: the kMaxRequests cap was hit, or every number up
      // to Highest had a file.
      text += result.RequestLimitReached
                  ? Text(TMessageId::ProbeRequestLimit, {Number(TRunProbe::kMaxRequests)})
                  : Text(TMessageId::ProbeEveryNumber, {Number(result.Highest)});
      if (result.First && result.Last) {
        text +=
            "\n" + Text(TMessageId::ProbeFoundSoFar, {Number(*result.First), Number(*result.Last)});
      }
      return text;
    }
    case TProbeEnd::NoStart: {
      // This is the window FindFirst searched: max(kStartSearch, Tolerance) numbers from Start,
      // capped at Highest. For Start 5 and Tolerance 3 it is 5 to 14, or 5 to 8 if Highest is 8.
      // The sum is done in 64 bits so a Start near the int32 maximum cannot overflow, and the min
      // keeps the cast in range.
      const int64_t last = std::min<int64_t>(
          int64_t{result.Start} + std::max(TRunProbe::kStartSearch, result.Tolerance) - 1,
          result.Highest);
      return Text(TMessageId::ProbeNoStart,
                  {Number(result.Start), Number(static_cast<int32_t>(last))});
    }
    case TProbeEnd::Stopped: {
      std::string text = Text(TMessageId::ProbeStopped);
      if (result.Last) text += "\n" + Text(TMessageId::ProbeLastFound, {Number(*result.Last)});
      return text;
    }
    case TProbeEnd::Refused:
    case TProbeEnd::ServerFailed:
      return RefusalText(result);
    case TProbeEnd::ConnectionFailed:
    case TProbeEnd::LocalError:
      // These two ends get no outcome text here; ProbeReport swaps in FailureMessage for them.
      break;
  }
  return {};
}

}  // namespace

TRunMessage ProbeReport(const TProbeResult& result, bool namesSettingKeys) {
  TRunMessage message{Outcome(result), Text(TMessageId::CaptionProbe)};
  // For a connection or local failure, both text and caption come from the failure message.
  if (result.End == TProbeEnd::ConnectionFailed || result.End == TProbeEnd::LocalError) {
    message = FailureMessage(result, namesSettingKeys);
  }
  // A cookie file that cannot be read ends the probe before any request, so there is nothing to
  // count or note.
  if (result.End == TProbeEnd::LocalError) return message;  // nothing was asked

  std::string notes = Text(TMessageId::ProbeRequests, {Number(result.Requests)});
  if (result.Tolerance > 1) {
    // The count given is the holes allowed: Tolerance 3 means runs of 2 missing numbers are
    // bridged.
    notes += "\n" + Text(TMessageId::ProbeTolerance, {Number(result.Tolerance - 1)});
  }
  if (const auto& placeholder = result.Placeholder) {
    // The server's words: a type is shown only as far as a message shows server text.
    const std::string type = placeholder->ContentType.empty()
                                 ? Text(TMessageId::ProbeNoType)
                                 : TerminalText(Shortened(placeholder->ContentType));
    const std::string length =
        placeholder->TotalLength >= 0
            ? Text(TMessageId::ProbeBytes, {std::to_string(placeholder->TotalLength)})
            : Text(TMessageId::ProbeUnknownLength);
    notes +=
        "\n" + Text(TMessageId::ProbePlaceholder, {TerminalText(placeholder->Url), length, type});
  }
  if (result.WholeFiles > 0) {
    // This shows how many replies sent the whole file instead of one byte, and the body bytes
    // taken in all.
    notes += "\n" + Text(TMessageId::ProbeWholeFiles,
                         {Number(result.WholeFiles), std::to_string(result.BodyBytes)});
  }
  message.Text += "\n\n" + notes;
  return message;
}

}  // namespace pellora
