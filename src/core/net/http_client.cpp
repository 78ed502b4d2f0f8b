/*
 * Drives an HTTP/1.0 client exchange over the inherited socket: each public command stores its
 * method, URL and data, then HTTPConnect loops over redirects through ParseURL, Request and
 * FollowRedirect. Request builds and checks the header, lets OnAboutToSend edit it, and runs
 * Exchange, which connects or reuses a kept connection, sends, reads the reply header in
 * RemoveHeader, judges a resumed download in ResumeStep and reads the body. Members such as url_,
 * command_, send_data_, framing_ and kept_key_ carry state from step to step, so each request
 * overwrites what the previous one left. Header and Body hold text or name files, depending on
 * OutputFileMode and InputFileMode.
 */
#include "core/net/http_client.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "core/net/reply_header.h"
#include "core/net/reply_reader.h"
#include "core/net/resume_range.h"
#include "core/net/text_fields.h"
#include "core/net/url_codec.h"
#include "core/net/uu_processor.h"
#include "core/platform/file_system.h"
#include "core/platform/int_conversion.h"

namespace pellora {

namespace {

// Indexed by the integer value of CmdType in AssembleHTTPHeader, so its order must match that
// enum; each entry ends in the space before the path, and CmdWRAPPED never reads it.
constexpr const char* kMethodText[] = {"GET ",    "OPTIONS ", "HEAD ",   "POST ",
                                       "PUT ",    "PATCH ",   "COPY ",   "MOVE ",
                                       "DELETE ", "LINK ",    "UNLINK ", "TRACE "};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Strips one trailing LF and then one CR, so "200 OK\r\n" and "200 OK\n" both give "200 OK".
std::string WithoutTerminator(const std::string& line) {
  size_t end = line.size();
  if (end > 0 && line[end - 1] == '\n') --end;
  if (end > 0 && line[end - 1] == '\r') --end;
  return line.substr(0, end);
}

// 300 (the first of the choices), 301, 302, 303, 307 and 308 lead to their Location.
bool IsFollowedRedirect(int32_t code) {
  return (code >= 300 && code <= 303) || code == 307 || code == 308;
}

// The methods whose send_data_ goes out as a body; SendHTTP sends a body only for these, and a 303
// turns any of them into GET.
bool HasRequestBody(CmdType command) {
  switch (command) {
    case CmdType::CmdPOST:
    case CmdType::CmdPUT:
    case CmdType::CmdPATCH:
    case CmdType::CmdTRACE:
    case CmdType::CmdWRAPPED:
      return true;
    default:
      return false;
  }
}

}  // namespace

THttpClient::THttpClient() = default;

THttpClient::~THttpClient() = default;

// ---------------------------------------------------------------- commands

void THttpClient::Run(CmdType command, const std::string& url) {
  command_ = command;
  url_ = url;
  HTTPConnect();
}

void THttpClient::Get(const std::string& url) {
  Run(CmdType::CmdGET, url);
}
void THttpClient::Options(const std::string& url) {
  Run(CmdType::CmdOPTIONS, url);
}
void THttpClient::Head(const std::string& url) {
  Run(CmdType::CmdHEAD, url);
}
void THttpClient::Delete(const std::string& url) {
  Run(CmdType::CmdDELETE, url);
}

void THttpClient::Post(const std::string& url, const std::string& data) {
  // Only in-memory data is form-encoded; in OutputFileMode send_data_ is the name of the file to
  // send and stays as given.
  send_data_ = UrlEncode && !OutputFileMode ? TUrlCodec::Encode(data) : data;
  Run(CmdType::CmdPOST, url);
}

void THttpClient::Put(const std::string& url, const std::string& data) {
  send_data_ = data;
  Run(CmdType::CmdPUT, url);
}

void THttpClient::Patch(const std::string& url, const std::string& data) {
  send_data_ = data;
  Run(CmdType::CmdPATCH, url);
}

void THttpClient::Copy(const std::string& url, const std::string& uri) {
  uri_argument_ = uri;
  Run(CmdType::CmdCOPY, url);
}

void THttpClient::Move(const std::string& url, const std::string& uri) {
  uri_argument_ = uri;
  Run(CmdType::CmdMOVE, url);
}

void THttpClient::Link(const std::string& url, const std::string& uri) {
  uri_argument_ = uri;
  send_data_ = "Send.dat";
  Run(CmdType::CmdLINK, url);
}

void THttpClient::UnLink(const std::string& url, const std::string& uri) {
  uri_argument_ = uri;
  send_data_ = "Send.dat";
  Run(CmdType::CmdUNLINK, url);
}

void THttpClient::Trace(const std::string& url, const std::string& data) {
  send_data_ = data;
  Run(CmdType::CmdTRACE, url);
}

void THttpClient::Wrapped(const std::string& url, const std::string& data) {
  send_data_ = data;
  Run(CmdType::CmdWRAPPED, url);
}

void THttpClient::Abort() {
  lookup_done_ = true;
  Cancel();
}

// ---------------------------------------------------------------- the request loop

void THttpClient::HTTPConnect() {
  std::string credential_origin;
  redirects_exhausted_ = false;
  for (int redirects = 0;; ++redirects) {
    ParseURL();
    if (redirects == 0) credential_origin = Lower(Origin());
    send_credentials_ = Lower(Origin()) == credential_origin;
    Request();

    // Computed before Disconnect and FollowRedirect, while ReplyCode and redirect_target_ still
    // describe this reply.
    const bool redirect = IsFollowedRedirect(ReplyCode) && !TrimBlanks(redirect_target_).empty();
    if (ReplyCode < 299) {
      if (OnSuccess) OnSuccess(command_);
      StatusMessage(2, "Transaction Completed");
    } else if (ReplyCode > 399) {
      if (OnFailure) OnFailure(command_);
    }
    // Exchange sets kept_key_ only after a full body on a connection both sides allow to stay
    // open; otherwise the socket closes after every reply.
    if (!kept_key_.empty() && Connected()) {
      StatusMessage(8, "Connection kept");
    } else {
      Disconnect();
    }
    // The stored URL, and for a 303 the method, change here, before OnRedirect runs.
    if (redirect) FollowRedirect();

    // Any code from 300 to 398 lets OnRedirect end the loop by setting handled, including codes
    // that are not followed.
    if (ReplyCode >= 300 && ReplyCode <= 398) {
      bool handled = false;
      if (OnRedirect) OnRedirect(handled);
      if (handled) return;
    }
    if (ReplyCode == 401 && OnAuthenticationNeeded) OnAuthenticationNeeded(*this);
    // 299, 304-306 and 309-399, a redirect without a target, and the reply after the
    // last allowed redirect all end the exchange with that reply.
    redirects_exhausted_ = redirect && redirects >= kMaxRedirects;
    // redirects_exhausted_ tells callers that the loop stopped at a redirect rather than at a
    // final reply.
    if (!redirect || redirects_exhausted_) return;
  }
}

void THttpClient::Request() {
  // Runs at most twice: a Refetch verdict clears ResumeFrom and ResumeValidator, so the second
  // header asks for no range and ResumeStep cannot ask for another pass.
  for (;;) {
    AssembleHTTPHeader();
    if (OnAboutToSend) OnAboutToSend(*this);
    CheckRequestHeader();
    Exchange();
    // Cookies are stored even from a reply whose body was skipped for a refetch.
    StoreCookies();
    if (!refetch_whole_) return;
    ResumeFrom = 0;
    ResumeValidator.clear();
  }
}

// Example: ResumeFrom 1000 and an Append verdict with BodyLength 500 keep the first 1000 bytes of
// the file and read exactly 500 more; Refetch makes Request ask again for everything; StartOver
// and NotTheFile read the body as framed and keep nothing.
void THttpClient::ResumeStep() {
  BodyKeepBytes = 0;
  refetch_whole_ = false;
  if (!range_asked_) return;
  // In OutputFileMode Header names the file RemoveHeader wrote, so the header is read back from
  // it, at most kMaxHeaderSize bytes.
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
      return;
    case TResumeVerdict::TKind::Refetch:
      refetch_whole_ = true;
      return;
    case TResumeVerdict::TKind::StartOver:
    case TResumeVerdict::TKind::NotTheFile:
      return;
  }
}

// Starts at 0 so a failure before any status line leaves no code from the last exchange.
void THttpClient::Exchange() {
  ReplyCode = 0;
  try {
    // Kept as a lambda so the retry below repeats exactly the same steps on a new connection.
    const auto request = [this] {
      Activity = TSockPhase::Sending;
      SendHTTP();
      ReplyCode = 0;
      Activity = TSockPhase::WaitingForReply;
      RemoveHeader();
    };
    const bool reused = ConnectOrReuse();
    // Cleared at once: it is set again only after a body has been read in full.
    kept_key_.clear();
    bool again = false;
    try {
      request();
      // A blank line, a line that is no status line, or a 408 first on a kept
      // connection is what the server left after the last body (sent late, after
      // this request went) or sent when it gave up the idle connection, not the
      // reply to this request.
      again = reused && (blank_reply_ || !status_line_ || ReplyCode == 408);
    } catch (const EAbortError&) {
      throw;
    } catch (const ESockError&) {
      // A kept connection the server closed while it was idle: the request never
      // reached it, so it goes again over a new one.
      if (!reused) throw;
      again = true;
    }
    // One retry only: after Disconnect, ConnectOrReuse opens a fresh connection, and failures of
    // this second attempt propagate.
    if (again) {
      Disconnect();
      ConnectOrReuse();
      request();
    }
    ResumeStep();
    if (refetch_whole_) {
      Disconnect();  // the body is not read: this connection ends here
      return;
    }
    if (OnBodyStart) OnBodyStart(*this);
    Activity = TSockPhase::ReceivingBody;
    CaptureBody();
    // A connection is kept only when this client wants it, the reply allows it and the framing
    // reports it reusable.
    if (KeepsConnection() && reply_keeps_ && framing_.Reusable) kept_key_ = ConnectionKey();
  } catch (...) {
    // Any failure leaves no kept connection and closes the socket before rethrowing.
    kept_key_.clear();
    try {
      Disconnect();
    } catch (...) {
      // The first failure is the one worth reporting.
    }
    throw;
  }
}

std::string THttpClient::ConnectionKey() const {
  return Lower(Origin()) + " " + Proxy + ":" + std::to_string(ProxyPort);
}

bool THttpClient::ConnectOrReuse() {
  if (Connected()) {
    if (KeepsConnection() && kept_key_ == ConnectionKey() && ReadyForReuse()) return true;
    // Kept for another server, closed by the peer, or holding bytes nobody asked for.
    Disconnect();
  }
  Connect();
  if (Secure && !Proxy.empty()) OpenTunnel();
  // false means a fresh connection; Exchange retries only on a reused one.
  return false;
}

void THttpClient::CaptureBody() {
  // The descriptor is taken and BodyFd reset, so it serves one body only.
  const int fd = std::exchange(BodyFd, -1);
  TBodyOutput output = !InputFileMode ? TBodyOutput::ToText(Body)
                       : fd >= 0      ? TBodyOutput::ToOpenFile(fd, Body, BodyKeepBytes)
                                      : TBodyOutput::ToFile(Body, BodyKeepBytes);
  ReceiveReplyBody(*this, framing_, output, OnBodyData);
}

void THttpClient::OpenTunnel() {
  // Bracketed IPv6 host with the port, as in "[::1]:443", even when the port is the scheme
  // default, unlike HostHeader.
  const std::string target = UrlHost() + ":" + std::to_string(Port);  // always with the port
  Activity = TSockPhase::Sending;
  Write("CONNECT " + target + " HTTP/1.0\r\nHost: " + target + "\r\n\r\n");
  // The proxy's answer is bounded as a server's header is.
  std::string answer;
  size_t used = 0;
  Activity = TSockPhase::WaitingForReply;
  try {
    answer = ReceiveHeaderBlock(*this, kMaxHeaderSize, used);
  } catch (const EAbortError&) {
    throw;
  } catch (const ESockError& error) {
    // Nothing arrived at all: the proxy closed before sending any answer.
    if (used == 0) {
      throw ESockError("Proxy closed the connection instead of a tunnel",
                       CauseOf(TSockCause::TKind::ClosedWithoutReply));
    }
    throw ESockError("Proxy gave no tunnel to " + target + ": " + error.what(), error.Cause);
  }
  // Any status but 200, including other 2xx, refuses the tunnel; the answer's first line goes into
  // the error.
  if (StatusCodeOf(answer) != 200) {
    const std::string status = WithoutTerminator(answer.substr(0, answer.find('\n') + 1));
    throw ESockError("Proxy refused the tunnel to " + target + ": " + status,
                     CauseOf(TSockCause::TKind::ProxyRefused, status));
  }
  // TLS is negotiated with the target host over the tunnel, not with the proxy.
  StartTls(Host, static_cast<uint16_t>(Port));
}

std::string THttpClient::UrlHost() const {
  return Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
}

std::string THttpClient::HostHeader() const {
  std::string host = UrlHost();
  // The port is omitted when it equals the scheme default that ParseURL set: https on 8443 gives
  // "host:8443", on 443 just "host".
  if (Port != default_port_) host += ":" + std::to_string(Port);
  return host;
}

std::string THttpClient::Origin() const {
  return scheme_ + "://" + HostHeader();
}

// The next request goes where the Location points, resolved against the URL that
// was asked for; a Location that is no http or https URL ends the exchange with
// ERedirectError before anything is asked of it.
void THttpClient::FollowRedirect() {
  // The base is rebuilt from Origin and request_path_, which describe the request just made.
  url_ = RedirectUrl(Origin() + request_path_, redirect_target_);
  // "See Other" asks for the other resource, never sends the request's body again.
  if (ReplyCode == 303 && HasRequestBody(command_)) {
    command_ = CmdType::CmdGET;
    send_data_.clear();
  }
}

// Port starts from the scheme default and only an explicit port overrides it; Host keeps its
// previous value when the URL names none, as in "/other".
void THttpClient::ParseURL() {
  if (url_.empty()) throw std::runtime_error("Empty URL");
  if (Port == 0) Port = 80;

  // Tested before encoding; with "//" the host is taken from the third '/'-separated word.
  const bool has_authority = url_.find("//") != std::string::npos;
  // A path in UTF-8 goes on the request line as browsers send it.
  url_ = EncodeRequestUrl(url_);
  request_path_ = url_.substr(RequestPathStart(url_));

  // A URL without "//" but with a colon, like "a.b:8080/x", gets scheme "a.b" here, hence Port 80
  // and scheme http; its first word "a.b:8080" then supplies port 8080.
  if (const size_t colon = url_.find(':'); colon != std::string::npos) {
    scheme_ = Lower(url_.substr(0, colon));
    if (scheme_ == "gopher") {
      Port = 70;
    } else if (scheme_ == "ftp") {
      Port = 21;
    } else if (scheme_ == "https") {
      Port = 443;
    } else {
      Port = 80;
    }
    // Only "https" means TLS; every other scheme is spoken as plain HTTP.
    Secure = scheme_ == "https";
    // HostHeader compares against this; a URL without any colon changes neither it nor Secure.
    default_port_ = Port;
    if (scheme_ != "https" && scheme_ != "gopher" && scheme_ != "ftp") scheme_ = "http";
  }

  std::string host;
  if (has_authority) {
    host = NthWord(url_, '/', 3);
  } else if (url_[0] != '/') {
    host = NthWord(url_, '/', 1);
  }
  // A numeric IPv6 host stands in brackets: "[::1]:8080".
  std::optional<std::string> port_text;
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    const std::string rest = close == std::string::npos ? "" : host.substr(close + 1);
    // Refuses "[::1" and "[::1]x": after the bracket only nothing or ":port" may follow.
    if (close == std::string::npos || (!rest.empty() && rest[0] != ':')) {
      throw EConvertError("'" + host + "' is not a valid host");
    }
    if (!rest.empty()) port_text = rest.substr(1);
    host = host.substr(1, close - 1);
  } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
    port_text = host.substr(colon + 1);
    host.erase(colon);
  }
  if (port_text) {
    const int32_t port = StrToInt(*port_text);
    // Ports outside 0 to 65535 are refused.
    if (port < 0 || port > 65535) {
      throw EConvertError("'" + *port_text + "' is not a valid port number");
    }
    Port = static_cast<uint32_t>(port);
  }
  if (!host.empty()) Host = host;
  if (request_path_.empty()) {
    request_path_ = "/";
    url_ += "/";
  }
}

void THttpClient::AssembleHTTPHeader() {
  TExStringList& list = request_header_;
  list.Clear();
  // A wrapped command writes no request line; the header starts with its fields.
  if (command_ != CmdType::CmdWRAPPED) {
    list.Add(std::string(kMethodText[static_cast<int>(command_)]) +
             (ViaProxy() ? url_ : request_path_) + " HTTP/1.0");
  }
  if (ViaProxy()) {
    list.Add("Proxy-Connection: Keep-Alive");
    list.Add("Host: " + HostHeader());
  }
  list.SetValue("Host", HostHeader());
  list.Add("Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff");
  list.Add("Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript");
  if (!HeaderInfo.LocalMailAddress.empty())
    list.SetValue("User-Agent", HeaderInfo.LocalMailAddress);
  if (!HeaderInfo.LocalProgram.empty()) list.SetValue("From", HeaderInfo.LocalProgram);
  if (const std::string cookies =
          Cookies ? Cookies->CookieHeader(CookieUrl(), CookieClockNow()) : std::string();
      !cookies.empty()) {
    list.SetValue("Cookie", cookies);
  }
  if (!HeaderInfo.Referer.empty()) list.SetValue("Referer", HeaderInfo.Referer);
  // Basic credentials go only to the first URL's origin, and only when both user id and password
  // are set.
  if (!HeaderInfo.UserId.empty() && !HeaderInfo.Password.empty() && send_credentials_) {
    list.SetValue("Authorization",
                  "Basic " + TUUProcessor::uuMime(HeaderInfo.UserId + ":" + HeaderInfo.Password));
  }
  // A range is asked only for a GET into a file with bytes to keep and a validator; If-Range lets
  // a server whose copy changed send the whole body, which ResumeStep then judges.
  range_asked_ =
      command_ == CmdType::CmdGET && InputFileMode && ResumeFrom > 0 && !ResumeValidator.empty();
  if (range_asked_) {
    list.Add("Range: bytes=" + std::to_string(ResumeFrom) + "-");
    list.Add("If-Range: " + ResumeValidator);
  }
  list.Add("Content-type: application/x-www-form-urlencoded");
  // Through a proxy the request already asks it to keep the connection.
  if (KeepsConnection() && !ViaProxy()) list.Add("Connection: keep-alive");
  if (command_ == CmdType::CmdCOPY || command_ == CmdType::CmdMOVE) {
    list.Add("URI-header: " + uri_argument_);
  } else if (command_ == CmdType::CmdLINK || command_ == CmdType::CmdUNLINK) {
    list.Add("Link: " + uri_argument_);
  }
  // In OutputFileMode the length is the size of the file named by send_data_, and a missing file
  // stops the request before anything is sent.
  if (HasRequestBody(command_) || command_ == CmdType::CmdLINK || command_ == CmdType::CmdUNLINK) {
    int64_t length = static_cast<int64_t>(send_data_.size());
    if (OutputFileMode) {
      std::error_code error;
      const auto size = std::filesystem::file_size(send_data_, error);
      if (error) throw EFileError("Cannot open file \"" + send_data_ + "\"");
      length = static_cast<int64_t>(size);
    }
    list.Add("Content-Length: " + std::to_string(length));
  }
}

TCookieUrl THttpClient::CookieUrl() const {
  // Cookie scope uses Host without brackets or port, and marks https requests as secure.
  return {Host, request_path_, scheme_ == "https"};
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

// Refuses CR, LF or NUL anywhere so that no value can add a header line or end the header early;
// the first line is named as the URL unless the command is wrapped.
void THttpClient::CheckRequestHeader() const {
  for (const std::string& line : request_header_.Lines) {
    if (line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) continue;
    const size_t colon = line.find(':');
    const bool request_line =
        &line == &request_header_.Lines.front() && command_ != CmdType::CmdWRAPPED;
    const std::string where = request_line ? "the URL" : "the " + line.substr(0, colon) + " header";
    throw ERequestTextError("Request not sent: " + where +
                            " contains a line break or zero byte (CR, LF or NUL)");
  }
}

void THttpClient::SendHTTP() {
  // Checked again at send time, which covers the repeated send in Exchange.
  CheckRequestHeader();
  // The header and the empty line that ends it in one write: one segment, one TLS
  // record.
  Writeln(request_header_.Text());
  if (!HasRequestBody(command_)) return;
  if (OutputFileMode) {
    SendFile(send_data_);
  } else {
    Write(send_data_);
  }
}

// ---------------------------------------------------------------- the reply header

void THttpClient::RemoveHeader() {
  // Every reply field is reset first, so an exception while reading leaves nothing from the
  // previous reply.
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
  // interim counts skipped 1xx replies; one more after kMaxInterimReplies of them throws.
  for (int interim = 0;; ++interim) {
    text = ReceiveHeaderBlock(*this, kMaxHeaderSize, used);
    ReplyCode = StatusCodeOf(text);
    if (ReplyCode < 100 || ReplyCode > 199) break;
    // 101 would hand the connection to another protocol, which this client cannot read.
    if (ReplyCode == 101) throw ESockError("Server switched protocols, which was not asked for");
    if (interim == kMaxInterimReplies) {
      throw ESockError("More than " + std::to_string(kMaxInterimReplies) + " interim replies");
    }
  }
  if (OutputFileMode) {
    // In OutputFileMode Header names the file that receives the final header; the text is not kept
    // in Header.
    std::ofstream file(Header, std::ios::binary | std::ios::trunc);
    if (!file) throw EFileError("Cannot create file \"" + Header + "\"");
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!file) throw EFileError("Cannot write file \"" + Header + "\"");
  } else {
    Header = text;
  }
  // A blank line counts as a reply without a header whose body runs until the peer closes; on a
  // reused connection Exchange treats it as leftover data.
  blank_reply_ = text == "\n" || text == "\r\n";
  status_line_ = Upper(text.substr(0, 5)) == "HTTP/";
  if (blank_reply_) {
    framing_.Kind = TBodyFraming::TKind::UntilClose;
    return;
  }
  // HTTP/1.1 keeps a connection unless it says otherwise; HTTP/1.0 only when it says so.
  reply_keeps_ = Upper(NthWord(text.substr(0, text.find('\n')), ' ', 1)) == "HTTP/1.1";
  const TReplyHeader header = ParseReplyHeader(text);
  // A close anywhere wins: the server ends the connection, whatever else it says.
  bool closes = false;
  for (const auto& [name, value] : header.Fields) {
    if (SameFieldName(name, "Location")) {
      redirect_target_ = value;
    } else if (SameFieldName(name, "Connection") || SameFieldName(name, "Proxy-Connection")) {
      const std::string lower = Lower(value);
      // Substring tests, so "keep-alive, close" sets both flags and close then wins below.
      if (lower.find("close") != std::string::npos) closes = true;
      if (lower.find("keep-alive") != std::string::npos) reply_keeps_ = true;
    }
  }
  if (closes) reply_keeps_ = false;
  // These replies never have a body, whatever their header says.
  const bool bodiless = command_ == CmdType::CmdHEAD || ReplyCode == 204 || ReplyCode == 304;
  // Checked only when a body will be read.
  if (!bodiless) RefuseHiddenFramingFields(text);
  framing_ = FrameOfReply(header, bodiless);
  // ExpectedLength stays 0 for chunked and until-close bodies.
  if (framing_.Kind == TBodyFraming::TKind::Length) ExpectedLength = framing_.Length;
}

}  // namespace pellora
