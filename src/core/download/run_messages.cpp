#include "core/download/run_messages.h"

#include <cerrno>

#include "core/download/cause_text.h"
#include "core/platform/int_conversion.h"
#include "core/text/message_catalog.h"

namespace pellora {

namespace {

std::string CertProblemText(TCertProblem problem) {
  switch (problem) {
    case TCertProblem::Expired:
      return Text(TMessageId::CertExpired);
    case TCertProblem::NotYetValid:
      return Text(TMessageId::CertNotYetValid);
    case TCertProblem::WrongName:
      return Text(TMessageId::CertWrongName);
    case TCertProblem::UnknownIssuer:
      return Text(TMessageId::CertUnknownIssuer);
    case TCertProblem::Revoked:
      return Text(TMessageId::CertRevoked);
    case TCertProblem::Other:
      break;
  }
  return Text(TMessageId::CertInvalid);
}

// What the person can do about the certificate. The extra CA file helps only where
// the issuer is not trusted; a date or a name it cannot make right.
std::string CertAdvice(TCertProblem problem, bool namesSettingKeys) {
  switch (problem) {
    case TCertProblem::UnknownIssuer:
      return Text(namesSettingKeys ? TMessageId::CertAdviceTrustSetting
                                   : TMessageId::CertAdviceTrustOptions);
    case TCertProblem::Expired:
      return Text(TMessageId::CertAdviceExpired);
    case TCertProblem::NotYetValid:
      return Text(TMessageId::CertAdviceClock);
    case TCertProblem::WrongName:
      return Text(TMessageId::CertAdviceWrongName);
    case TCertProblem::Revoked:
    case TCertProblem::Other:
      break;
  }
  return {};
}

}  // namespace

TRunMessage ConnectionErrorMessage(int32_t fromNumber, const ESockError& error, uint32_t timeOutMs,
                                   bool viaProxy) {
  // A named cause reads the same whichever way the socket layer met it.
  const std::string cause = SockCauseText(error.Cause);
  if (cause.empty()) return ConnectionErrorMessage(fromNumber, error.what(), timeOutMs, viaProxy);
  TRunMessage message = ConnectionErrorMessage(fromNumber, std::string(), 0, viaProxy);
  message.Text += "\n\n" + Text(TMessageId::CauseLine, {cause});
  return message;
}

TRunMessage ConnectionErrorMessage(int32_t fromNumber, const std::string& reason,
                                   uint32_t timeOutMs, bool viaProxy) {
  std::string text = Text(TMessageId::ConnectionFailed, {IntToStr(fromNumber)});
  if (viaProxy) text += "\n" + Text(TMessageId::ConnectionProxyHint);
  // What the socket layer saw tells "refused" from "timed out" from "cut off".
  if (!reason.empty()) text += "\n\n" + Text(TMessageId::DetailLine, {reason});
  if (timeOutMs != 0) text += Text(TMessageId::NoReplyForMs, {std::to_string(timeOutMs)});
  return {text, Text(TMessageId::CaptionConnectionError)};
}

TRunMessage CertificateErrorMessage(int32_t fromNumber, const ECertificateError& error,
                                    bool namesSettingKeys) {
  std::string text =
      Text(TMessageId::CertificateError,
           {IntToStr(fromNumber), error.Host, CertProblemText(error.Problem), error.Reason});
  if (const std::string advice = CertAdvice(error.Problem, namesSettingKeys); !advice.empty()) {
    text += "\n\n" + advice;
  }
  return {text, Text(TMessageId::CaptionCertificateError)};
}

TRunMessage CookieFileErrorMessage(const std::string& path, const EFileError& error) {
  // A folder, a device or a FIFO given as the file: what a reader refuses to open.
  const bool notAFile = error.Error == EISDIR || error.Error == EINVAL;
  const std::string reason = notAFile           ? Text(TMessageId::FileNotRegular)
                             : error.Error != 0 ? DescribeFileError(error.Error)
                                                : error.what();
  return {Text(TMessageId::CookieFileUnreadable, {path, reason}),
          Text(TMessageId::CaptionCookieFileError)};
}

std::string SkippedCookieLinesNote(size_t lines) {
  return Text(TMessageId::SkippedCookieLines, {std::to_string(lines)});
}

}  // namespace pellora
