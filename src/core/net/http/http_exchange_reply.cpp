// Reading the reply of an exchange: its header, what it does to a resumed body, its
// cookies, and its body into the request's file, text or sink.
#include <fstream>

#include "core/net/base/text_fields.h"
#include "core/net/http/body_output.h"
#include "core/net/http/http_exchange.h"
#include "core/net/http/reply_header.h"
#include "core/net/http/reply_reader.h"
#include "core/net/http/resume_range.h"

namespace pellora {

void THttpExchange::RemoveHeader(TStreamSocket& link) {
  link.ExpectedLength = 0;
  reply_ = {};
  blank_reply_ = false;
  status_line_ = true;
  if (!request_.OutputFileMode) request_.Header.clear();
  // Interim replies (100 Continue, 103 Early Hints, ...) come before the one that
  // answers; only that one counts.
  std::string text;
  size_t used = 0;
  THeaderDeadline deadline;
  int32_t code = 0;
  for (int interim = 0;; ++interim) {
    text = ReceiveHeaderBlock(link, kMaxHeaderSize, used, deadline);
    code = StatusCodeOf(text);
    if (code < 100 || code > 199) break;
    if (code == 101) throw ESockError("Server switched protocols, which was not asked for");
    if (interim == kMaxInterimReplies) {
      throw ESockError("More than " + std::to_string(kMaxInterimReplies) + " interim replies");
    }
  }
  link.ReplyCode = code;
  if (request_.OutputFileMode) {
    std::ofstream file(request_.Header, std::ios::binary | std::ios::trunc);
    if (!file) throw EFileError("Cannot create file \"" + request_.Header + "\"");
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!file) throw EFileError("Cannot write file \"" + request_.Header + "\"");
  } else {
    request_.Header = text;
  }
  reply_.Code = code;
  reply_.Text = std::move(text);
  const std::string& received = reply_.Text;
  blank_reply_ = received == "\n" || received == "\r\n";
  status_line_ = StatusLineOf(received).has_value();
  if (blank_reply_) {
    reply_.Framing.Kind = TBodyFraming::TKind::UntilClose;
    return;
  }
  reply_.Header = ParseReplyHeader(received);
  // HTTP/1.1 keeps a connection unless it says otherwise; HTTP/1.0 only when it says so.
  bool keeps = status_line_ && reply_.Header.Version == "HTTP/1.1";
  // A close anywhere wins: the server ends the connection, whatever else it says.
  bool closes = false;
  for (const auto& [name, value] : reply_.Header.Fields) {
    if (SameFieldName(name, "Location")) {
      reply_.Location = value;
    } else if (SameFieldName(name, "Connection") || SameFieldName(name, "Proxy-Connection")) {
      const std::string lower = AsciiLower(value);
      if (lower.find("close") != std::string::npos) closes = true;
      if (lower.find("keep-alive") != std::string::npos) keeps = true;
    }
  }
  reply_.KeepsConnection = keeps && !closes;
  // These replies never have a body, whatever their header says.
  const bool bodiless = command_ == CmdType::CmdHEAD || code == 204 || code == 304;
  if (!bodiless) RefuseHiddenFramingFields(received);
  reply_.Framing = FrameOfReply(reply_.Header, bodiless);
  if (reply_.Framing.Kind == TBodyFraming::TKind::Length)
    link.ExpectedLength = reply_.Framing.Length;
}

void THttpExchange::RefuseNonHttpReply(const TStreamSocket& link) const {
  if (!request_.RefuseNonHttpReplies || (status_line_ && !blank_reply_)) return;
  std::string what;
  if (blank_reply_) {
    what = "a blank line came where its status line belongs";
  } else {
    std::string first = reply_.Text.substr(0, reply_.Text.find('\n'));
    if (!first.empty() && first.back() == '\r') first.pop_back();
    what = "it starts with " + Quoted(first);
  }
  throw ESockError("Reply is not HTTP: " + what, link.CauseOf(TSockCause::TKind::NotHttp, what));
}

void THttpExchange::ResumeStep(TStreamSocket& link) {
  request_.BodyKeepBytes = 0;
  refetch_whole_ = false;
  if (!range_asked_) return;
  TBodyFraming& framing = reply_.Framing;
  const bool has_length = framing.Kind == TBodyFraming::TKind::Length;
  const TResumeVerdict verdict =
      JudgeResumeReply(reply_.Header, request_.ResumeFrom, request_.ResumeValidator,
                       has_length ? framing.Length : -1, request_.ResumeTotal);
  switch (verdict.Kind) {
    case TResumeVerdict::TKind::Append:
      request_.BodyKeepBytes = request_.ResumeFrom;
      reply_.KeptBytes = request_.ResumeFrom;
      // The range says how much follows; a chunked body keeps its own framing but
      // must decode to exactly that much.
      if (framing.Kind != TBodyFraming::TKind::Chunked) {
        framing.Kind = TBodyFraming::TKind::Length;
      }
      framing.Length = verdict.BodyLength;
      link.ExpectedLength = verdict.BodyLength;
      return;
    case TResumeVerdict::TKind::Refetch:
      refetch_whole_ = true;
      return;
    case TResumeVerdict::TKind::StartOver:
    case TResumeVerdict::TKind::NotTheFile:
      return;
  }
}

void THttpExchange::StoreCookies() {
  if (!request_.Cookies) return;
  const TCookieUrl url = CookieUrl();
  const int64_t now = CookieClockNow();
  for (const std::string& value : reply_.Header.Values("Set-Cookie")) {
    request_.Cookies->Store(value, url, now);
  }
}

bool THttpExchange::CaptureBody(TStreamSocket& link) {
  bool whole = true;
  if (TBodySink* sink = request_.Sink) {
    TBodyOutput output = sink->BodyOutput(reply_);
    try {
      whole = ReceiveReplyBody(link, reply_.Framing, output, [sink](const char* data, size_t size) {
        sink->BodyData(data, size);
      });
    } catch (const EAbortError&) {
      // A page's silence is the same as its end; the run's abort is not.
      if (!output.IsPage() || !link.TimedOut()) throw;
      whole = false;
    } catch (const ESockError&) {
      if (!output.IsPage()) throw;
      whole = false;  // its header has said what came of the request
    }
  } else {
    TBodyOutput output = !request_.InputFileMode
                             ? TBodyOutput::ToText(request_.Body)
                             : TBodyOutput::ToFile(request_.Body, request_.BodyKeepBytes);
    whole = ReceiveReplyBody(link, reply_.Framing, output);
  }
  received_ = link.ReceivedCount;
  return whole;
}

}  // namespace pellora
