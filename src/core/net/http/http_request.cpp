// Writing the request of an exchange: its header lines and its body.
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/net/http/http_exchange.h"
#include "core/net/http/uu_processor.h"

namespace pellora {

namespace {

// Indexed by the CmdType value: the order is CmdGET to CmdTRACE, which gives 12 entries.
// CmdWRAPPED has no entry, which is why 128 writes no request line for it. Each text ends in a
// blank so that the target follows it directly.
constexpr const char* kMethodText[] = {"GET ",    "OPTIONS ", "HEAD ",   "POST ",
                                       "PUT ",    "PATCH ",   "COPY ",   "MOVE ",
                                       "DELETE ", "LINK ",    "UNLINK ", "TRACE "};

}  // namespace

// LINK and UNLINK are not listed here. AssembleHTTPHeader gives them a Content-Length, but
// SendHTTP writes no body for them.
bool THttpExchange::HasRequestBody(CmdType command) {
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

// Each call starts from an empty list, so the header is built again for every request.
void THttpExchange::AssembleHTTPHeader() {
  TExStringList& list = request_header_;
  list.Clear();
  if (command_ != CmdType::CmdWRAPPED) {
    // Through a proxy the request line carries the whole url_; otherwise it carries only
    // request_path_.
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
  if (!request_.HeaderInfo.LocalMailAddress.empty())
    list.SetValue("User-Agent", request_.HeaderInfo.LocalMailAddress);
  if (!request_.HeaderInfo.LocalProgram.empty())
    list.SetValue("From", request_.HeaderInfo.LocalProgram);
  // With no cookie jar the text is empty, and no Cookie line is added.
  if (const std::string cookies =
          request_.Cookies ? request_.Cookies->CookieHeader(CookieUrl(), CookieClockNow())
                           : std::string();
      !cookies.empty()) {
    list.SetValue("Cookie", cookies);
  }
  if (!request_.HeaderInfo.Referer.empty()) list.SetValue("Referer", request_.HeaderInfo.Referer);
  // Basic credentials are sent only when the user id and the password are both non-empty and
  // send_credentials_ is set. The "user:password" text is encoded by uuMime.
  if (!request_.HeaderInfo.UserId.empty() && !request_.HeaderInfo.Password.empty() &&
      send_credentials_) {
    list.SetValue("Authorization",
                  "Basic " + TUUProcessor::uuMime(request_.HeaderInfo.UserId + ":" +
                                                  request_.HeaderInfo.Password));
  }
  // Set on every call, so a request that resumes nothing clears it. For example, ResumeFrom 1000
  // with a validator gives "Range: bytes=1000-" and "If-Range: " followed by the validator.
  range_asked_ = command_ == CmdType::CmdGET && request_.InputFileMode && request_.ResumeFrom > 0 &&
                 !request_.ResumeValidator.empty();
  if (range_asked_) {
    list.Add("Range: bytes=" + std::to_string(request_.ResumeFrom) + "-");
    list.Add("If-Range: " + request_.ResumeValidator);
  } else if (command_ == CmdType::CmdGET && request_.FirstByteOnly) {
    list.Add("Range: bytes=0-0");
  }
  list.Add("Content-type: application/x-www-form-urlencoded");
  // Through a proxy the request already asks it to keep the connection.
  if (KeepsConnection() && !ViaProxy()) list.Add("Connection: keep-alive");
  if (command_ == CmdType::CmdCOPY || command_ == CmdType::CmdMOVE) {
    list.Add("URI-header: " + uri_argument_);
  } else if (command_ == CmdType::CmdLINK || command_ == CmdType::CmdUNLINK) {
    list.Add("Link: " + uri_argument_);
  }
  // The length is the size of send_data_ in bytes. In file mode send_data_ is a path, and the
  // length is that file's size. A file that cannot be sized throws EFileError before anything is
  // sent.
  if (HasRequestBody(command_) || command_ == CmdType::CmdLINK || command_ == CmdType::CmdUNLINK) {
    int64_t length = static_cast<int64_t>(send_data_.size());
    if (request_.OutputFileMode) {
      std::error_code error;
      const auto size = std::filesystem::file_size(send_data_, error);
      if (error) throw EFileError("Cannot open file \"" + send_data_ + "\"");
      length = static_cast<int64_t>(size);
    }
    list.Add("Content-Length: " + std::to_string(length));
  }
}

TCookieUrl THttpExchange::CookieUrl() const {
  return {host_, request_path_, scheme_ == "https"};
}

// Any header line holding CR, LF or NUL is refused, because such a line would split the header on
// the wire.
void THttpExchange::CheckRequestHeader() const {
  for (const std::string& line : request_header_.Lines) {
    // The view is given length 3 so that the NUL is searched for too. A plain literal would end at
    // it.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) continue;
    const size_t colon = line.find(':');
    const bool request_line =
        &line == &request_header_.Lines.front() && command_ != CmdType::CmdWRAPPED;
    // The first line counts as the request line unless the command is wrapped. For a line without
    // a colon, substr with npos names the whole line.
    const std::string where = request_line ? "the URL" : "the " + line.substr(0, colon) + " header";
    throw ERequestTextError("Request not sent: " + where +
                            " contains a line break or zero byte (CR, LF or NUL)");
  }
}

void THttpExchange::SendHTTP(TStreamSocket& link) {
  // The check runs before any byte is written, so a refused header sends nothing.
  CheckRequestHeader();
  // The header and the empty line that ends it in one write: one segment, one TLS
  // record.
  link.Writeln(request_header_.Text());
  if (!HasRequestBody(command_)) return;
  // In file mode the body is the file at the path held in send_data_.
  if (request_.OutputFileMode) {
    link.SendFile(send_data_);
  } else {
    link.Write(send_data_);
  }
}

}  // namespace pellora
