#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/net/http/connection_source.h"
#include "core/net/http/ex_string_list.h"
#include "core/net/http/http_reply.h"
#include "core/net/http/http_request.h"
#include "core/net/url/url_resolve.h"  // ERedirectError

namespace pellora {

// A request that is not sent because a text it would carry (the URL, a header
// value) holds CR, LF or NUL, which would end its line early and let the rest pass
// as headers of its own. Raised before any connection is made; trying again gives
// the same answer, so it is no failure of the connection.
class ERequestTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Told of the steps of an exchange by whoever runs it (all optional).
class THttpExchangeObserver {
 public:
  virtual ~THttpExchangeObserver() = default;
  // The request's header is assembled and about to be checked and sent.
  virtual void AboutToSend() {}
  // A reply's header is read and its body comes next (every reply, redirects too).
  virtual void BodyStarts() {}
  virtual void Succeeded(CmdType) {}  // a reply below 299
  virtual void Failed(CmdType) {}     // a reply above 399
  // A 3xx reply; `handled` ends the exchange with it.
  virtual void Redirected(bool& /*handled*/) {}
  virtual void AuthenticationNeeded() {}
};

// One HTTP/1.0 exchange per Run: for each request (a redirect asks again) a
// connection borrowed from the source, the request sent, the reply header read once
// into a THttpReply (interim 1xx replies skipped), the body received as its framing
// says into the request's Body or Sink, and the connection given back, kept when
// the request and the reply allow it. A kept connection that turns out closed or
// holding a stale reply is replaced once without counting as a try.
//
// Failures of the connection are exceptions (ESockError, EAbortError,
// ECertificateError, ERedirectError for a Location that is not followed), as is a
// reply that ends before its header or its announced length does; a request whose
// texts hold CR, LF or NUL is never sent (ERequestTextError). Not thread-safe: one
// thread runs an exchange at a time.
class THttpExchange {
 public:
  static constexpr int kMaxRedirects = 20;
  // A reply header beyond this size ends the exchange instead of filling memory;
  // interim (1xx) replies count towards it, and there may be this many of them.
  static constexpr size_t kMaxHeaderSize = 1 << 20;
  static constexpr int kMaxInterimReplies = 16;
  // Times a request that the server never took (an HTTP/2 stream it refused, or
  // left out when it ended the connection) is asked again without counting as a
  // try.
  static constexpr int kMaxNeverTaken = 8;

  THttpExchange(THttpRequest& request, TConnectionSource& connections,
                THttpExchangeObserver* observer = nullptr);
  THttpExchange(const THttpExchange&) = delete;
  THttpExchange& operator=(const THttpExchange&) = delete;

  // Runs `command` on `url`, following redirects.
  void Run(CmdType command, const std::string& url);

  // --- the steps, also callable one by one ---
  void HTTPConnect();
  // Takes the current URL apart: scheme, host, port, request path.
  void ParseURL();
  void AssembleHTTPHeader();
  void SendHTTP(TStreamSocket& link);
  // Reads the reply header from `link` into Reply() and the request's Header.
  void RemoveHeader(TStreamSocket& link);

  // --- what the request asks ---
  const std::string& CurrentUrl() const { return url_; }
  void SetCurrentUrl(const std::string& url) { url_ = url; }
  CmdType Command() const { return command_; }
  void SetCommand(CmdType command) { command_ = command; }
  const std::string& SendData() const { return send_data_; }
  void SetSendData(std::string data) { send_data_ = std::move(data); }
  const std::string& UriArgument() const { return uri_argument_; }
  void SetUriArgument(std::string uri) { uri_argument_ = std::move(uri); }
  // The server the current URL names; a URL without a host keeps the last one.
  const std::string& Host() const { return host_; }
  uint32_t Port() const { return port_; }
  bool Secure() const { return secure_; }
  void SetServer(const std::string& host, uint32_t port, bool secure) {
    host_ = host;
    port_ = port;
    secure_ = secure;
  }

  // --- what came of it ---
  const std::string& RequestPath() const { return request_path_; }
  const TExStringList& RequestHeader() const { return request_header_; }
  // The last reply whose header was read.
  const THttpReply& Reply() const { return reply_; }
  const std::string& RedirectTarget() const { return reply_.Location; }
  // Whether the exchange ended on a redirect because too many had been followed.
  bool RedirectsExhausted() const { return redirects_exhausted_; }
  // Body bytes of the last reply received (a resumed body's earlier bytes not counted).
  int64_t ReceivedBytes() const { return received_; }
  // Whether the last failure was the connection's time-out passing.
  bool TimedOut() const { return timed_out_; }

 private:
  bool ViaProxy() const { return connections_.ThroughProxy() && !secure_; }
  // The host as a URL writes it: an IPv6 address in brackets.
  std::string UrlHost() const;
  // The Host header's value: the host, with the port when it is not the scheme's.
  std::string HostHeader() const;
  // "scheme://host[:port]" of the current request.
  std::string Origin() const;
  // Whether this request keeps its connection: KeepConnection, or
  // KeepSecureConnection over https.
  bool KeepsConnection() const {
    return request_.KeepConnection || (secure_ && request_.KeepSecureConnection);
  }
  static bool HasRequestBody(CmdType command);
  void CheckRequestHeader() const;
  // Assembles and exchanges one request; once more without a range when the reply
  // to a range cannot be appended.
  void Request();
  void Exchange();
  // Borrows the connection for the current request (`fresh`: not a kept one) and
  // connects it when it is new; true when it is a kept one.
  bool Borrow(bool fresh);
  // Points `link` at the current server and connects it (a tunnel first through a
  // proxy to an https server).
  void Connect(TStreamSocket& link);
  // Opens a CONNECT tunnel through the proxy to the current server.
  void OpenTunnel(TStreamSocket& link);
  // Gives the borrowed connection back, if any.
  void GiveBack(bool keep);
  // With RefuseNonHttpReplies, ESockError when the reply read last has no status line.
  void RefuseNonHttpReply(const TStreamSocket& link) const;
  void ResumeStep(TStreamSocket& link);
  // Receives the reply's body where the request or its sink says; false when it was
  // not read to its end (a page read only as far as its output takes).
  bool CaptureBody(TStreamSocket& link);
  void FollowRedirect();
  TCookieUrl CookieUrl() const;
  void StoreCookies();

  THttpRequest& request_;
  TConnectionSource& connections_;
  THttpExchangeObserver* observer_;
  TStreamSocket* link_ = nullptr;  // borrowed for the current request
  std::string host_;
  uint32_t port_ = 0;
  bool secure_ = false;
  std::string request_path_;
  TExStringList request_header_;
  std::string send_data_;
  std::string uri_argument_;
  std::string url_;
  CmdType command_ = CmdType::CmdGET;
  std::string scheme_ = "http";  // of the current URL, lower case
  uint32_t default_port_ = 80;   // the scheme's
  THttpReply reply_;             // the last reply whose header was read
  bool range_asked_ = false;     // the request asks for the rest of a file
  bool refetch_whole_ = false;   // the reply to the range is dropped: ask for all
  bool blank_reply_ = false;     // a blank line came where the status line belongs
  bool status_line_ = true;      // the reply starts as one does ("HTTP/")
  bool redirects_exhausted_ = false;
  bool keep_ = false;  // the connection may carry the next request
  int64_t received_ = 0;
  bool timed_out_ = false;
  // Credentials go only to the scheme, host and port they were given for.
  bool send_credentials_ = true;
};

}  // namespace pellora
