#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/net/cookies/cookie_jar.h"
#include "core/net/http/ex_string_list.h"
#include "core/net/http/header_info.h"
#include "core/net/http/http_reply.h"
#include "core/net/socket/stream_socket.h"
#include "core/net/url/url_resolve.h"  // ERedirectError

namespace pellora {

enum class CmdType : uint8_t {
  CmdGET = 0,
  CmdOPTIONS,
  CmdHEAD,
  CmdPOST,
  CmdPUT,
  CmdPATCH,
  CmdCOPY,
  CmdMOVE,
  CmdDELETE,
  CmdLINK,
  CmdUNLINK,
  CmdTRACE,
  CmdWRAPPED,
};

using TResultEvent = std::function<void(CmdType cmd)>;

// A request that is not sent because a text it would carry (the URL, a header
// value) holds CR, LF or NUL, which would end its line early and let the rest pass
// as headers of its own. Raised before any connection is made; trying again gives
// the same answer, so it is no failure of the connection.
class ERequestTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One HTTP/1.0 exchange per call: connect (directly or through Proxy), send the request,
// read the reply header line by line (interim 1xx replies skipped), capture the body
// (Content-Length bytes, a chunked body decoded, else until the server closes; over
// TLS that close must come with close_notify), and follow redirects (300-303, 307,
// 308) to http and https URLs.
// "https://" URLs go over TLS, through a CONNECT tunnel when there is a Proxy; the
// request bytes are the same as over plain HTTP. Typical use:
//
//   THttpClient http;
//   http.OnPump = [] { /* process GUI events; may call http.Abort() */ };  // optional
//   http.TimeOut = 10000;
//   http.Proxy = "proxy"; http.ProxyPort = 8080;      // optional
//   http.HeaderInfo.UserId = "u"; http.HeaderInfo.Password = "p";  // optional
//   http.InputFileMode = true; http.Body = "/tmp/pelXXXXXX";
//   http.Get("http://host/dir/f001.jpg");
//   // http.ReplyCode, http.Header (reply header text), body in the file named by Body
//
// HTTP status codes are no exceptions; failures of the connection are (ESockError,
// EAbortError for time-outs and aborts, ECertificateError for a server certificate
// that fails verification, ERedirectError for a Location that is not followed), and
// so is a reply that ends before its header or its announced length does. A request
// whose URL or header texts hold CR, LF or NUL is never sent (ERequestTextError).
// Bytes above 0x7F in a URL's path and query go out percent-encoded (%C3%A9), as
// browsers send them; every other byte of the URL is sent as given.
class THttpClient : public TStreamSocket {
 public:
  static constexpr int kMaxRedirects = 20;
  // A reply header beyond this size ends the exchange instead of filling memory;
  // interim (1xx) replies count towards it, and there may be this many of them.
  static constexpr size_t kMaxHeaderSize = 1 << 20;
  static constexpr int kMaxInterimReplies = 16;

  THttpClient();
  ~THttpClient() override;

  // With InputFileMode the path of the file that receives the body, otherwise the body.
  std::string Body = "Default.htm";
  // With OutputFileMode the path of the file that receives the header, otherwise it.
  std::string Header = "Head.txt";
  THeaderInfo HeaderInfo;
  bool InputFileMode = false;
  bool OutputFileMode = false;
  bool UrlEncode = true;  // POST data is form-encoded
  // Ask the server to keep the connection ("Connection: keep-alive") and send the
  // next request to the same server over it when the reply allowed that and had a
  // known length. Off: one connection per request, as the request bytes have always
  // been.
  bool KeepConnection = false;
  // Where the Set-Cookie lines of every reply, redirects included, are kept and the
  // Cookie header of every request comes from. A client has a jar of its own; the
  // clients of a run share the run's. Null: no cookies are kept or sent.
  std::shared_ptr<TCookieJar> Cookies = std::make_shared<TCookieJar>();
  // The same for https connections only, whatever KeepConnection says: over TLS no
  // request bytes are fixed, and a handshake per file costs more than most files.
  bool KeepSecureConnection = false;
  // Resuming a body (file mode only, where Body holds its first ResumeFrom bytes): a
  // GET with ResumeFrom > 0 and a validator (the ETag or Last-Modified of the reply
  // those bytes came from) asks for the rest ("Range: bytes=N-") if the file is
  // still that version ("If-Range"). A 206 with exactly the rest is appended; a 200
  // is the whole file again; any other answer to the range (a 206 at another
  // offset, a 416, ...) is dropped unread and the whole file asked for at once
  // without a range, which clears both. Without them the request is as always.
  int64_t ResumeFrom = 0;
  std::string ResumeValidator;
  // Bytes of the Body file kept before this reply's body is appended; 0 truncates as
  // today. Set for each reply from what it answers to ResumeFrom.
  int64_t BodyKeepBytes = 0;

  TResultEvent OnSuccess;
  TResultEvent OnFailure;
  TNotifyEvent OnAboutToSend;
  THandlerEvent OnRedirect;
  TNotifyEvent OnAuthenticationNeeded;
  // After a reply header is read, just before its body is received (each reply of
  // an exchange, redirects included): the place to note what the reply is.
  TNotifyEvent OnBodyStart;
  // When set (not owned), every reply's body goes where it says instead of to Body.
  TBodySink* Sink = nullptr;

  // --- commands ---
  virtual void Get(const std::string& url);
  virtual void Options(const std::string& url);
  void Head(const std::string& url);
  void Post(const std::string& url, const std::string& data);
  void Put(const std::string& url, const std::string& data);
  void Patch(const std::string& url, const std::string& data);
  void Copy(const std::string& url, const std::string& uri);
  void Move(const std::string& url, const std::string& uri);
  void Delete(const std::string& url);
  void Link(const std::string& url, const std::string& uri);
  void UnLink(const std::string& url, const std::string& uri);
  void Trace(const std::string& url, const std::string& data);
  void Wrapped(const std::string& url, const std::string& data);

  void Abort() override;

  // --- the steps of one exchange ---
  virtual void HTTPConnect();
  virtual void ParseURL();
  virtual void AssembleHTTPHeader();
  virtual void SendHTTP();
  virtual void RemoveHeader();

  // --- state of the exchange ---
  const std::string& CurrentUrl() const { return url_; }
  void SetCurrentUrl(const std::string& url) { url_ = url; }
  CmdType Command() const { return command_; }
  void SetCommand(CmdType command) { command_ = command; }
  const std::string& RequestPath() const { return request_path_; }
  const TExStringList& RequestHeader() const { return request_header_; }
  const std::string& RedirectTarget() const { return reply_.Location; }
  const std::string& SendData() const { return send_data_; }
  const std::string& UriArgument() const { return uri_argument_; }
  // Whether the exchange ended on a redirect because too many had been followed.
  bool RedirectsExhausted() const { return redirects_exhausted_; }
  // The last reply whose header was read.
  const THttpReply& Reply() const { return reply_; }

 private:
  void Run(CmdType command, const std::string& url);
  // A plain request to the proxy, with an absolute URL; an https request goes through a
  // tunnel and is sent as to the server itself.
  bool ViaProxy() const { return !Proxy.empty() && !Secure; }
  // The host as a URL writes it: an IPv6 address in brackets.
  std::string UrlHost() const;
  // The Host header's value: the host, with the port when it is not the scheme's.
  std::string HostHeader() const;
  // "scheme://host[:port]" of the current request.
  std::string Origin() const;
  // Opens a CONNECT tunnel through the proxy to Host:Port.
  void OpenTunnel();
  // Receives the body, framed as RemoveHeader found, into Body.
  void CaptureBody();
  // Whether this request keeps its connection: KeepConnection, or KeepSecureConnection
  // over https.
  bool KeepsConnection() const { return KeepConnection || (Secure && KeepSecureConnection); }
  // Connects, or keeps the kept connection when it goes where this request goes and
  // nothing unasked waits on it; true when it was kept.
  bool ConnectOrReuse();
  // The server and the way to it, which a kept connection must match.
  std::string ConnectionKey() const;
  // Whether a request of `command` carries a body.
  static bool HasRequestBody(CmdType command);
  // Raises ERequestTextError when a request line would carry CR, LF or NUL.
  void CheckRequestHeader() const;
  // Assembles and exchanges one request; once more without a range when the reply
  // to a range cannot be appended.
  void Request();
  void Exchange();
  // Between a reply's header and its body: what the reply does to the bytes kept
  // for resuming (sets BodyKeepBytes, and the body's length for an append, or
  // refetch_whole_).
  void ResumeStep();
  void FollowRedirect();
  // What the current request's cookies are matched against.
  TCookieUrl CookieUrl() const;
  // Puts the Set-Cookie lines of the reply just read into Cookies.
  void StoreCookies();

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
  std::string kept_key_;  // ConnectionKey of the connection kept open
  // Credentials go only to the scheme, host and port they were given for.
  bool send_credentials_ = true;
};

}  // namespace pellora
