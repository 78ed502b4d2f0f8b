// Reading the reply of THttpClient: its header, what it does to a resumed body, its
// cookies, and its body into the caller's file or text.
#include <fstream>

#include "core/net/body_output.h"
#include "core/net/http_client.h"
#include "core/net/reply_header.h"
#include "core/net/reply_reader.h"
#include "core/net/resume_range.h"
#include "core/net/text_fields.h"
#include "core/platform/file_system.h"

namespace pellora {

void THttpClient::RemoveHeader() {
  ExpectedLength = 0;
  framing_ = {};
  reply_keeps_ = false;
  blank_reply_ = false;
  status_line_ = true;
  redirect_target_.clear();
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
  blank_reply_ = text == "\n" || text == "\r\n";
  status_line_ = AsciiUpper(text.substr(0, 5)) == "HTTP/";
  if (blank_reply_) {
    framing_.Kind = TBodyFraming::TKind::UntilClose;
    return;
  }
  // HTTP/1.1 keeps a connection unless it says otherwise; HTTP/1.0 only when it says so.
  reply_keeps_ = AsciiUpper(NthWord(text.substr(0, text.find('\n')), ' ', 1)) == "HTTP/1.1";
  const TReplyHeader header = ParseReplyHeader(text);
  // A close anywhere wins: the server ends the connection, whatever else it says.
  bool closes = false;
  for (const auto& [name, value] : header.Fields) {
    if (SameFieldName(name, "Location")) {
      redirect_target_ = value;
    } else if (SameFieldName(name, "Connection") || SameFieldName(name, "Proxy-Connection")) {
      const std::string lower = AsciiLower(value);
      if (lower.find("close") != std::string::npos) closes = true;
      if (lower.find("keep-alive") != std::string::npos) reply_keeps_ = true;
    }
  }
  if (closes) reply_keeps_ = false;
  // These replies never have a body, whatever their header says.
  const bool bodiless = command_ == CmdType::CmdHEAD || ReplyCode == 204 || ReplyCode == 304;
  if (!bodiless) RefuseHiddenFramingFields(text);
  framing_ = FrameOfReply(header, bodiless);
  if (framing_.Kind == TBodyFraming::TKind::Length) ExpectedLength = framing_.Length;
}

void THttpClient::ResumeStep() {
  BodyKeepBytes = 0;
  refetch_whole_ = false;
  if (!range_asked_) return;
  const std::string header = OutputFileMode ? ReadFilePrefix(Header, kMaxHeaderSize) : Header;
  const bool has_length = framing_.Kind == TBodyFraming::TKind::Length;
  const TResumeVerdict verdict = JudgeResumeReply(
      ParseReplyHeader(header), ResumeFrom, ResumeValidator, has_length ? framing_.Length : -1);
  switch (verdict.Kind) {
    case TResumeVerdict::TKind::Append:
      BodyKeepBytes = ResumeFrom;
      // The range says how much follows; a chunked body keeps its own framing but
      // must decode to exactly that much.
      if (framing_.Kind != TBodyFraming::TKind::Chunked) {
        framing_.Kind = TBodyFraming::TKind::Length;
      }
      framing_.Length = verdict.BodyLength;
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
  const std::string header = OutputFileMode ? ReadFilePrefix(Header, kMaxHeaderSize) : Header;
  const TCookieUrl url = CookieUrl();
  const int64_t now = CookieClockNow();
  for (const std::string& value : ParseReplyHeader(header).Values("Set-Cookie")) {
    Cookies->Store(value, url, now);
  }
}

void THttpClient::CaptureBody() {
  const int fd = std::exchange(BodyFd, -1);
  TBodyOutput output = !InputFileMode ? TBodyOutput::ToText(Body)
                       : fd >= 0      ? TBodyOutput::ToOpenFile(fd, Body, BodyKeepBytes)
                                      : TBodyOutput::ToFile(Body, BodyKeepBytes);
  ReceiveReplyBody(*this, framing_, output, OnBodyData);
}

}  // namespace pellora
