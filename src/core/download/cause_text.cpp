/*
 * Turns socket failure causes and reply codes into sentences in the current language, each built
 * by `Text` from a message id and its arguments. `SockCauseText` switches on the cause's kind in
 * `CauseSentence`, which hands time-outs, cut bodies and TLS reasons to helpers that share
 * `PeerText` for the server's name. `MissingFileStatus` puts the reply code before a meaning from
 * `MissingFileReason`, or else from the range mapping in `StatusMeaning`. No state is kept between
 * calls.
 */
#include "core/download/cause_text.h"

#include "core/platform/file_system.h"
#include "core/platform/int_conversion.h"
#include "core/platform/terminal_text.h"
#include "core/text/message_catalog.h"

namespace pellora {

namespace {

// "host:port", an IPv6 address in brackets as in a URL.
std::string PeerText(const TSockCause& cause) {
  // Any colon counts as IPv6: peer "2001:db8::1" with port 443 gives "[2001:db8::1]:443", while
  // "example.org" with port 80 gives "example.org:80".
  const std::string host =
      cause.Peer.find(':') != std::string::npos ? "[" + cause.Peer + "]" : cause.Peer;
  return host + ":" + std::to_string(cause.Port);
}

std::string PhaseText(TSockPhase phase) {
  switch (phase) {
    case TSockPhase::Connecting:
      return Text(TMessageId::PhaseConnecting);
    case TSockPhase::TlsHandshake:
      return Text(TMessageId::PhaseTlsHandshake);
    case TSockPhase::Sending:
      return Text(TMessageId::PhaseSending);
    case TSockPhase::WaitingForReply:
      return Text(TMessageId::PhaseWaitingForReply);
    case TSockPhase::ReceivingBody:
      return Text(TMessageId::PhaseReceivingBody);
    case TSockPhase::Lookup:
    case TSockPhase::None:
      break;
  }
  // Lookup never arrives here from `TimedOutText`, which returns earlier for it; None and Lookup
  // both get the general wording.
  return Text(TMessageId::PhaseCommunicating);
}

// Bytes kept coming, but a line of them did not end in time: the bound was the
// time-out for the line, not silence.
std::string LineUnfinishedText(const TSockCause& cause) {
  return Text(cause.Phase == TSockPhase::WaitingForReply ? TMessageId::CauseReplyHeaderUnfinished
                                                         : TMessageId::CauseLineUnfinished,
              {PeerText(cause), std::to_string(cause.TimeOutMs)});
}

std::string TimedOutText(const TSockCause& cause) {
  // Checked before the phase, so an unfinished line takes precedence over every phase, Lookup
  // included.
  if (cause.LineUnfinished) return LineUnfinishedText(cause);
  const std::string ms = std::to_string(cause.TimeOutMs);
  // A lookup names only the host, with no port. A `TimeOutMs` of 0 means no bound is known, so the
  // sentence leaves the milliseconds out.
  if (cause.Phase == TSockPhase::Lookup) {
    return cause.TimeOutMs != 0 ? Text(TMessageId::CauseLookupTimedOutWithin, {cause.Peer, ms})
                                : Text(TMessageId::CauseLookupTimedOut, {cause.Peer});
  }
  const std::string phase = PhaseText(cause.Phase);
  return cause.TimeOutMs != 0 ? Text(TMessageId::CauseNoReplyFor, {PeerText(cause), ms, phase})
                              : Text(TMessageId::CauseNoReply, {PeerText(cause), phase});
}

// A cut body says how much of it came: "（本文 100 バイト中 5 バイトを受信）".
std::string ClosedInReplyText(const TSockCause& cause) {
  const std::string peer = PeerText(cause);
  // A negative count means unknown. A length of 100 with 5 received uses the Part sentence with
  // "100" and "5". A known count with an unknown length says only what came.
  if (cause.BodyReceived < 0) return Text(TMessageId::CauseClosedInReply, {peer});
  const std::string received = std::to_string(cause.BodyReceived);
  if (cause.BodyLength < 0) return Text(TMessageId::CauseClosedInReplyReceived, {peer, received});
  return Text(TMessageId::CauseClosedInReplyPart,
              {peer, std::to_string(cause.BodyLength), received});
}

// The TLS layer's reason; the server's close is the one said in the user's language.
std::string TlsReasonText(const std::string& reason) {
  // Only this exact wording is translated; any other reason is shown as the TLS layer gave it.
  if (reason == "the server closed the connection") return Text(TMessageId::TlsServerClosed);
  return reason;
}

std::string CauseSentence(const TSockCause& cause) {
  using TKind = TSockCause::TKind;
  const std::string port = std::to_string(cause.Port);
  switch (cause.Kind) {
    case TKind::HostNotFound:
      return Text(TMessageId::CauseHostNotFound, {cause.Peer});
    case TKind::Refused:
      return Text(TMessageId::CauseRefused, {cause.Peer, port});
    case TKind::Unreachable:
      return cause.Detail.empty()
                 ? Text(TMessageId::CauseUnreachable, {cause.Peer, port})
                 : Text(TMessageId::CauseUnreachableDetail, {cause.Peer, port, cause.Detail});
    case TKind::TimedOut:
      return TimedOutText(cause);
    case TKind::Canceled:
      return Text(TMessageId::CauseCanceled);
    case TKind::ClosedWithoutReply:
      return Text(TMessageId::CauseClosedWithoutReply, {PeerText(cause)});
    case TKind::ClosedInReply:
      return ClosedInReplyText(cause);
    case TKind::TlsFailed:
      return cause.Detail.empty() ? Text(TMessageId::CauseTlsFailed, {PeerText(cause)})
                                  : Text(TMessageId::CauseTlsFailedDetail,
                                         {PeerText(cause), TlsReasonText(cause.Detail)});
    case TKind::ProxyRefused:
      return Text(TMessageId::CauseProxyRefused, {PeerText(cause), cause.Detail});
    case TKind::RedirectRefused:
      return Text(TMessageId::CauseRedirectRefused, {cause.Detail});
    case TKind::ReplyUntrusted:
      return Text(TMessageId::CauseReplyUntrusted, {cause.Detail});
    case TKind::NotHttp:
      return Text(TMessageId::CauseNotHttp, {PeerText(cause), cause.Detail});
    case TKind::StreamReset:
      return Text(TMessageId::CauseStreamReset, {PeerText(cause), cause.Detail});
    case TKind::ConnectionEnded:
      return Text(TMessageId::CauseConnectionEnded, {PeerText(cause), cause.Detail});
    case TKind::Http2Failed:
      return Text(TMessageId::CauseHttp2Failed, {PeerText(cause), cause.Detail});
    case TKind::Unknown:
      break;
  }
  // Unknown gives an empty sentence. `TFetcher::Fetch` then falls back to the exception's own
  // `what()` text.
  return {};
}

}  // namespace

// The whole sentence is passed through `TerminalText`, details and peer names included, not only
// the fixed wording.
std::string SockCauseText(const TSockCause& cause) {
  // A detail may hold a server's words (a status line, a header value): never
  // obeyed by whatever shows the sentence.
  return TerminalText(CauseSentence(cause));
}

std::string MissingFileReason(int32_t replyCode, bool redirectsExhausted) {
  // Exhausted redirects win over any reply code.
  if (redirectsExhausted) return Text(TMessageId::ReasonTooManyRedirects);
  switch (replyCode) {
    case 401:
      return Text(TMessageId::ReasonAuthorizationRefused);
    case 407:
      return Text(TMessageId::ReasonProxyAuthorizationRefused);
    case 403:
      return Text(TMessageId::ReasonForbidden);
    default:
      return {};
  }
}

namespace {

// What a reply that is no file and has no reason of its own means.
TMessageId StatusMeaning(int32_t replyCode) {
  if (replyCode == 404) return TMessageId::StatusNotOnServer;
  if (replyCode == 410) return TMessageId::StatusGone;
  if (replyCode == 429) return TMessageId::StatusTooManyRequests;
  // Order matters: 404, 410 and 429 are taken before the 4xx range would absorb them. For example,
  // 418 gives RequestRefused, and codes below 300 or above 599 give NotAFile.
  if (replyCode >= 500 && replyCode <= 599) return TMessageId::StatusServerError;
  if (replyCode >= 400 && replyCode <= 499) return TMessageId::StatusRequestRefused;
  if (replyCode >= 300 && replyCode <= 399) return TMessageId::StatusNoRedirectTarget;
  return TMessageId::StatusNotAFile;
}

}  // namespace

std::string MissingFileStatus(int32_t replyCode, bool redirectsExhausted) {
  std::string meaning = MissingFileReason(replyCode, redirectsExhausted);
  // For 403, the reason is the forbidden text. For 404 it is empty, so `StatusMeaning` supplies
  // StatusNotOnServer, giving "404 " followed by that text.
  if (meaning.empty()) meaning = Text(StatusMeaning(replyCode));
  return IntToStr(replyCode) + " " + meaning;
}

std::string PlaceholderReason() {
  return Text(TMessageId::PlaceholderReason);
}

std::string PlaceholderStatus() {
  return Text(TMessageId::PlaceholderStatus);
}

std::string FolderCreationReason(int error) {
  // An errno of 0 gets the unknown-cause text rather than a description of error 0.
  return error != 0 ? DescribeFileError(error) : Text(TMessageId::CauseUnknown);
}

}  // namespace pellora
