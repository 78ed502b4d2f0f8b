// Reading the reply of THttpClient: its header, what it does to a resumed body, its
// cookies, and its body into the caller's file or text.
#include <fstream>

#include "core/net/http/body_output.h"
#include "core/net/http/http_client.h"
#include "core/net/http/reply_header.h"
#include "core/net/http/reply_reader.h"
#include "core/net/http/resume_range.h"
#include "core/net/base/text_fields.h"

namespace pellora {

void THttpClient::RemoveHeader() {
  ExpectedLength = 0;
  reply_ = {};
  blank_reply_ = false;
  status_line_ = true;
  if (!OutputFileMode) Header.clear();
  // Interim replies (100 Continue, 103 Early Hints, ...) come before the one that
  // answers; only that one counts.
  std::string text;
  size_t used = 0;
  for (int interim = 0;; ++interim) {
    text = ReceiveHeaderBlock(*this, kMaxHeaderSize, used);
    ReplyCode = StatusCodeOf(text);
    if (ReplyCode < 100 || ReplyCode > 199) break;
    if (ReplyCode == 101) throw ESockError("Server switched protocols, which was not asked for");
    if (interim == kMaxInterimReplies) {
      throw ESockError("More than " + std::to_string(kMaxInterimReplies) + " interim replies");
    }
  }
  if (OutputFileMode) {
    std::ofstream file(Header, std::ios::binary | std::ios::trunc);
    if (!file) throw EFileError("Cannot create file \"" + Header + "\"");
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!file) throw EFileError("Cannot write file \"" + Header + "\"");
  } else {
    Header = text;
  }
  reply_.Code = ReplyCode;
  reply_.Text = std::move(text);
  const std::string& received = reply_.Text;
  blank_reply_ = received == "\n" || received == "\r\n";
  status_line_ = AsciiUpper(received.substr(0, 5)) == "HTTP/";
  if (blank_reply_) {
    reply_.Framing.Kind = TBodyFraming::TKind::UntilClose;
    return;
  }
  // HTTP/1.1 keeps a connection unless it says otherwise; HTTP/1.0 only when it says so.
  bool keeps =
      AsciiUpper(NthWord(received.substr(0, received.find('\n')), ' ', 1)) == "HTTP/1.1";
  reply_.Header = ParseReplyHeader(received);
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
  const bool bodiless = command_ == CmdType::CmdHEAD || ReplyCode == 204 || ReplyCode == 304;
  if (!bodiless) RefuseHiddenFramingFields(received);
  reply_.Framing = FrameOfReply(reply_.Header, bodiless);
  if (reply_.Framing.Kind == TBodyFraming::TKind::Length) ExpectedLength = reply_.Framing.Length;
}

void THttpClient::ResumeStep() {
  BodyKeepBytes = 0;
  refetch_whole_ = false;
  if (!range_asked_) return;
  TBodyFraming& framing = reply_.Framing;
  const bool has_length = framing.Kind == TBodyFraming::TKind::Length;
  const TResumeVerdict verdict = JudgeResumeReply(reply_.Header, ResumeFrom, ResumeValidator,
                                                  has_length ? framing.Length : -1);
  switch (verdict.Kind) {
    case TResumeVerdict::TKind::Append:
      BodyKeepBytes = ResumeFrom;
      reply_.KeptBytes = ResumeFrom;
      // The range says how much follows; a chunked body keeps its own framing but
      // must decode to exactly that much.
      if (framing.Kind != TBodyFraming::TKind::Chunked) {
        framing.Kind = TBodyFraming::TKind::Length;
      }
      framing.Length = verdict.BodyLength;
      ExpectedLength = verdict.BodyLength;
      return;
    case TResumeVerdict::TKind::Refetch:
      refetch_whole_ = true;
      return;
    case TResumeVerdict::TKind::StartOver:
    case TResumeVerdict::TKind::NotTheFile:
      return;
  }
}

void THttpClient::StoreCookies() {
  if (!Cookies) return;
  const TCookieUrl url = CookieUrl();
  const int64_t now = CookieClockNow();
  for (const std::string& value : reply_.Header.Values("Set-Cookie")) {
    Cookies->Store(value, url, now);
  }
}

void THttpClient::CaptureBody() {
  if (Sink) {
    TBodyOutput output = Sink->BodyOutput(reply_);
    ReceiveReplyBody(*this, reply_.Framing, output,
                     [this](const char* data, size_t size) { Sink->BodyData(data, size); });
    return;
  }
  TBodyOutput output = !InputFileMode ? TBodyOutput::ToText(Body)
                                      : TBodyOutput::ToFile(Body, BodyKeepBytes);
  ReceiveReplyBody(*this, reply_.Framing, output);
}

}  // namespace pellora
