#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/net/http/connection_source.h"
#include "core/net/http/ex_string_list.h"
#include "core/net/http/http_exchange.h"
#include "core/net/http/http_reply.h"
#include "core/net/http/http_request.h"
#include "core/net/socket/stream_socket.h"

namespace pellora {

using TResultEvent = std::function<void(CmdType cmd)>;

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
//
// The client is its own connection: an exchange (THttpExchange) runs each command
// over it, keeping it between requests to the same server when KeepConnection says
// so. The fields of the request are those of THttpRequest.
class THttpClient : public TStreamSocket,
                    public THttpRequest,
                    private TConnectionSource,
                    private THttpExchangeObserver {
 public:
  static constexpr int kMaxRedirects = THttpExchange::kMaxRedirects;
  static constexpr size_t kMaxHeaderSize = THttpExchange::kMaxHeaderSize;
  static constexpr int kMaxInterimReplies = THttpExchange::kMaxInterimReplies;

  THttpClient();
  ~THttpClient() override;

  TResultEvent OnSuccess;
  TResultEvent OnFailure;
  TNotifyEvent OnAboutToSend;
  THandlerEvent OnRedirect;
  TNotifyEvent OnAuthenticationNeeded;
  // After a reply header is read, just before its body is received (each reply of
  // an exchange, redirects included): the place to note what the reply is.
  TNotifyEvent OnBodyStart;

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
  void HTTPConnect();
  // Takes the current URL apart into Host, Port, Secure and the request path.
  void ParseURL();
  void AssembleHTTPHeader();
  void SendHTTP();
  void RemoveHeader();

  // --- state of the exchange ---
  const std::string& CurrentUrl() const { return exchange_.CurrentUrl(); }
  void SetCurrentUrl(const std::string& url) { exchange_.SetCurrentUrl(url); }
  CmdType Command() const { return exchange_.Command(); }
  void SetCommand(CmdType command) { exchange_.SetCommand(command); }
  const std::string& RequestPath() const { return exchange_.RequestPath(); }
  const TExStringList& RequestHeader() const { return exchange_.RequestHeader(); }
  const std::string& RedirectTarget() const { return exchange_.RedirectTarget(); }
  const std::string& SendData() const { return exchange_.SendData(); }
  const std::string& UriArgument() const { return exchange_.UriArgument(); }
  // Whether the exchange ended on a redirect because too many had been followed.
  bool RedirectsExhausted() const { return exchange_.RedirectsExhausted(); }
  // The last reply whose header was read.
  const THttpReply& Reply() const { return exchange_.Reply(); }

 private:
  // Runs `command` with the server the client names as the exchange's start.
  void Run(CmdType command, const std::string& url);
  // Runs a step of the exchange from the server Host, Port and Secure name, and
  // takes the server it went to into them, also when the step fails.
  void OnOwnServer(const std::function<void()>& step);
  void TakeServer();

  // The connection the exchange borrows is this client itself.
  bool ThroughProxy() const override { return !Proxy.empty(); }
  TStreamSocket& Borrow(const std::string& origin, bool& reused, bool fresh) override;
  void GiveBack(bool keep) override;

  void AboutToSend() override;
  void BodyStarts() override;
  void Succeeded(CmdType command) override;
  void Failed(CmdType command) override;
  void Redirected(bool& handled) override;
  void AuthenticationNeeded() override;

  THttpExchange exchange_{*this, *this, this};
  // The server and the way to it of the connection kept open; empty: none kept.
  std::string kept_key_;
  std::string borrowed_key_;  // of the request under way
};

}  // namespace pellora
