#include "core/net/http/http_client.h"

#include <optional>

#include "core/net/http/reply_header.h"
#include "core/net/base/text_fields.h"
#include "core/platform/int_conversion.h"

namespace pellora {

namespace {

// 300 (the first of the choices), 301, 302, 303, 307 and 308 lead to their Location.
bool IsFollowedRedirect(int32_t code) {
  return (code >= 300 && code <= 303) || code == 307 || code == 308;
}

}  // namespace

THttpClient::THttpClient() = default;

THttpClient::~THttpClient() = default;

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
    if (redirects == 0) credential_origin = AsciiLower(Origin());
    send_credentials_ = AsciiLower(Origin()) == credential_origin;
    Request();

    const bool redirect = IsFollowedRedirect(ReplyCode) && !TrimBlanks(reply_.Location).empty();
    if (ReplyCode < 299) {
      if (OnSuccess) OnSuccess(command_);
      StatusMessage(2, "Transaction Completed");
    } else if (ReplyCode > 399) {
      if (OnFailure) OnFailure(command_);
    }
    if (!kept_key_.empty() && Connected()) {
      StatusMessage(8, "Connection kept");
    } else {
      Disconnect();
    }
    if (redirect) FollowRedirect();

    if (ReplyCode >= 300 && ReplyCode <= 398) {
      bool handled = false;
      if (OnRedirect) OnRedirect(handled);
      if (handled) return;
    }
    if (ReplyCode == 401 && OnAuthenticationNeeded) OnAuthenticationNeeded(*this);
    // 299, 304-306 and 309-399, a redirect without a target, and the reply after the
    // last allowed redirect all end the exchange with that reply.
    redirects_exhausted_ = redirect && redirects >= kMaxRedirects;
    if (!redirect || redirects_exhausted_) return;
  }
}

void THttpClient::Request() {
  for (;;) {
    AssembleHTTPHeader();
    if (OnAboutToSend) OnAboutToSend(*this);
    CheckRequestHeader();
    Exchange();
    StoreCookies();
    if (!refetch_whole_) return;
    ResumeFrom = 0;
    ResumeValidator.clear();
  }
}

void THttpClient::Exchange() {
  ReplyCode = 0;
  try {
    const auto request = [this] {
      Activity = TSockPhase::Sending;
      SendHTTP();
      ReplyCode = 0;
      Activity = TSockPhase::WaitingForReply;
      RemoveHeader();
    };
    const bool reused = ConnectOrReuse();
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
    if (KeepsConnection() && reply_.KeepsConnection && reply_.Framing.Reusable) kept_key_ = ConnectionKey();
  } catch (...) {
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
  return AsciiLower(Origin()) + " " + Proxy + ":" + std::to_string(ProxyPort);
}

bool THttpClient::ConnectOrReuse() {
  if (Connected()) {
    if (KeepsConnection() && kept_key_ == ConnectionKey() && ReadyForReuse()) return true;
    // Kept for another server, closed by the peer, or holding bytes nobody asked for.
    Disconnect();
  }
  Connect();
  if (Secure && !Proxy.empty()) OpenTunnel();
  return false;
}

std::string THttpClient::UrlHost() const {
  return Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
}

std::string THttpClient::HostHeader() const {
  std::string host = UrlHost();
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
  url_ = RedirectUrl(Origin() + request_path_, reply_.Location);
  // "See Other" asks for the other resource, never sends the request's body again.
  if (ReplyCode == 303 && HasRequestBody(command_)) {
    command_ = CmdType::CmdGET;
    send_data_.clear();
  }
}

void THttpClient::ParseURL() {
  if (url_.empty()) throw std::runtime_error("Empty URL");
  if (Port == 0) Port = 80;

  const bool has_authority = url_.find("//") != std::string::npos;
  // A path in UTF-8 goes on the request line as browsers send it.
  url_ = EncodeRequestUrl(url_);
  request_path_ = url_.substr(RequestPathStart(url_));

  if (const size_t colon = url_.find(':'); colon != std::string::npos) {
    scheme_ = AsciiLower(url_.substr(0, colon));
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
    Port = static_cast<uint32_t>(port);
  }
  if (!host.empty()) Host = host;
  if (request_path_.empty()) {
    request_path_ = "/";
    url_ += "/";
  }
}

}  // namespace pellora
