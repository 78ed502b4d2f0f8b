#include "core/net/http/http_exchange.h"

#include <optional>
#include <utility>

#include "core/net/base/text_fields.h"
#include "core/net/http/reply_header.h"
#include "core/platform/int_conversion.h"

namespace pellora {

namespace {

// 300 (the first of the choices), 301, 302, 303, 307 and 308 lead to their Location.
bool IsFollowedRedirect(int32_t code) {
  return (code >= 300 && code <= 303) || code == 307 || code == 308;
}

// An HTTP/2 stream the server refused, or left out when it ended the connection:
// it says that it never processed the request.
bool NeverTaken(const TSockCause& cause) {
  return cause.Kind == TSockCause::TKind::ConnectionEnded ||
         (cause.Kind == TSockCause::TKind::StreamReset && cause.Detail == "REFUSED_STREAM");
}

}  // namespace

THttpExchange::THttpExchange(THttpRequest& request, TConnectionSource& connections,
                             THttpExchangeObserver* observer)
    : request_(request), connections_(connections), observer_(observer) {}

void THttpExchange::Run(CmdType command, const std::string& url) {
  command_ = command;
  url_ = url;
  HTTPConnect();
}

// ---------------------------------------------------------------- the request loop

void THttpExchange::HTTPConnect() {
  std::string credential_origin;
  redirects_exhausted_ = false;
  for (int redirects = 0;; ++redirects) {
    ParseURL();
    if (redirects == 0) credential_origin = AsciiLower(Origin());
    send_credentials_ = AsciiLower(Origin()) == credential_origin;
    Request();

    const int32_t code = reply_.Code;
    const bool redirect = IsFollowedRedirect(code) && !TrimBlanks(reply_.Location).empty();
    if (code < 299) {
      if (observer_) observer_->Succeeded(command_);
      if (link_) link_->StatusMessage(2, "Transaction Completed");
    } else if (code > 399) {
      if (observer_) observer_->Failed(command_);
    }
    if (link_ && keep_ && link_->Connected()) {
      link_->StatusMessage(8, "Connection kept");
      GiveBack(true);
    } else {
      GiveBack(false);
    }
    if (redirect) FollowRedirect();

    if (code >= 300 && code <= 398) {
      bool handled = false;
      if (observer_) observer_->Redirected(handled);
      if (handled) return;
    }
    if (code == 401 && observer_) observer_->AuthenticationNeeded();
    // 299, 304-306 and 309-399, a redirect without a target, and the reply after the
    // last allowed redirect all end the exchange with that reply.
    redirects_exhausted_ = redirect && redirects >= kMaxRedirects;
    if (!redirect || redirects_exhausted_) return;
  }
}

void THttpExchange::Request() {
  for (;;) {
    AssembleHTTPHeader();
    if (observer_) observer_->AboutToSend();
    CheckRequestHeader();
    Exchange();
    StoreCookies();
    if (!refetch_whole_) return;
    request_.ResumeFrom = 0;
    request_.ResumeValidator.clear();
    request_.ResumeTotal = -1;
  }
}

void THttpExchange::Exchange() {
  reply_ = {};
  keep_ = false;
  received_ = 0;
  timed_out_ = false;
  try {
    bool reused = Borrow(false);
    const auto request = [&] {
      TStreamSocket& link = *link_;
      link.Activity = TSockPhase::Sending;
      SendHTTP(link);
      link.ReplyCode = 0;
      link.Activity = TSockPhase::WaitingForReply;
      RemoveHeader(link);
    };
    for (int asked = 1;; ++asked) {
      bool again = false;
      try {
        request();
        // A blank line, a line that is no status line, or a 408 first on a kept
        // connection is what the server left after the last body (sent late, after
        // this request went) or sent when it gave up the idle connection, not the
        // reply to this request.
        again = asked == 1 && reused && (blank_reply_ || !status_line_ || reply_.Code == 408);
      } catch (const EAbortError&) {
        throw;
      } catch (const ESockError& error) {
        // A kept connection the server closed while it was idle: the request never
        // reached it, so it goes again over a new one. So does a stream its server
        // refused or left out when it ended the connection (a server that ends
        // every connection after so many requests does that to many at once), a
        // few times over.
        const bool keptOneClosed = asked == 1 && reused;
        if (!keptOneClosed && !(NeverTaken(error.Cause) && asked <= kMaxNeverTaken)) throw;
        again = true;
      }
      if (!again) break;
      reused = Borrow(true);
    }
    TStreamSocket& link = *link_;
    RefuseNonHttpReply(link);
    ResumeStep(link);
    if (refetch_whole_) {
      GiveBack(false);  // the body is not read: this connection ends here
      return;
    }
    if (observer_) observer_->BodyStarts();
    link.Activity = TSockPhase::ReceivingBody;
    const bool whole = CaptureBody(link);
    keep_ = whole && KeepsConnection() && reply_.KeepsConnection && reply_.Framing.Reusable;
  } catch (...) {
    keep_ = false;
    if (link_) {
      timed_out_ = link_->TimedOut();
      try {
        link_->Disconnect();
      } catch (...) {
        // The first failure is the one worth reporting.
      }
      GiveBack(false);
    }
    throw;
  }
}

bool THttpExchange::Borrow(bool fresh) {
  GiveBack(false);  // a connection still held is of no use to this request
  bool reused = false;
  link_ = &connections_.Borrow(AsciiLower(Origin()), reused, fresh);
  link_->ReplyCode = 0;
  if (!reused) {
    Connect(*link_);
    // Unknown until the source has said what the request goes over.
    TStreamSocket& connected = *std::exchange(link_, nullptr);
    link_ = &connections_.Established(connected);
    link_->ReplyCode = 0;
  }
  return reused;
}

void THttpExchange::Connect(TStreamSocket& link) {
  link.Host = host_;
  link.Port = port_;
  link.Secure = secure_;
  link.Connect();
  if (secure_ && connections_.ThroughProxy()) OpenTunnel(link);
}

void THttpExchange::GiveBack(bool keep) {
  if (!link_) return;
  link_ = nullptr;
  connections_.GiveBack(keep);
}

std::string THttpExchange::UrlHost() const {
  return host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
}

std::string THttpExchange::HostHeader() const {
  std::string host = UrlHost();
  if (port_ != default_port_) host += ":" + std::to_string(port_);
  return host;
}

std::string THttpExchange::Origin() const {
  return scheme_ + "://" + HostHeader();
}

// The next request goes where the Location points, resolved against the URL that
// was asked for; a Location that is no http or https URL ends the exchange with
// ERedirectError before anything is asked of it.
void THttpExchange::FollowRedirect() {
  url_ = RedirectUrl(Origin() + request_path_, reply_.Location);
  // "See Other" asks for the other resource, never sends the request's body again.
  if (reply_.Code == 303 && HasRequestBody(command_)) {
    command_ = CmdType::CmdGET;
    send_data_.clear();
  }
}

void THttpExchange::ParseURL() {
  if (url_.empty()) throw std::runtime_error("Empty URL");
  if (port_ == 0) port_ = 80;

  const bool has_authority = url_.find("//") != std::string::npos;
  // A path in UTF-8 goes on the request line as browsers send it.
  url_ = EncodeRequestUrl(url_);
  request_path_ = url_.substr(RequestPathStart(url_));

  if (const size_t colon = url_.find(':'); colon != std::string::npos) {
    scheme_ = AsciiLower(url_.substr(0, colon));
    if (scheme_ == "gopher") {
      port_ = 70;
    } else if (scheme_ == "ftp") {
      port_ = 21;
    } else if (scheme_ == "https") {
      port_ = 443;
    } else {
      port_ = 80;
    }
    // Only "https" means TLS; every other scheme is spoken as plain HTTP.
    secure_ = scheme_ == "https";
    default_port_ = port_;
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
    if (port < 0 || port > 65535) {
      throw EConvertError("'" + *port_text + "' is not a valid port number");
    }
    port_ = static_cast<uint32_t>(port);
  }
  if (!host.empty()) host_ = host;
  if (request_path_.empty()) {
    request_path_ = "/";
    url_ += "/";
  }
}

}  // namespace pellora
