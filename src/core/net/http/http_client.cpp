/*
 * Lets a THttpExchange run commands with this client as both its request and its connection. Run
 * and the URL steps copy Host, Port and Secure into the exchange, then copy them back out
 * afterwards, even when a step throws. Borrow and GiveBack use a key of origin and proxy to decide
 * whether the open connection serves the next request. Exchange notifications go to the matching
 * On handlers when those are set.
 */
#include "core/net/http/http_client.h"

namespace pellora {

THttpClient::THttpClient() = default;

THttpClient::~THttpClient() = default;

void THttpClient::Abort() {
  lookup_done_ = true;
  Cancel();
}

void THttpClient::Run(CmdType command, const std::string& url) {
  exchange_.SetCommand(command);
  exchange_.SetCurrentUrl(url);
  HTTPConnect();
}

void THttpClient::OnOwnServer(const std::function<void()>& step) {
  exchange_.SetServer(Host, Port, Secure);
  try {
    step();
  } catch (...) {
    // Copied back before rethrowing, so Host, Port and Secure name the server the failed step
    // reached.
    TakeServer();
    throw;
  }
  TakeServer();
}

void THttpClient::TakeServer() {
  Host = exchange_.Host();
  Port = exchange_.Port();
  Secure = exchange_.Secure();
}

// ---------------------------------------------------------------- the steps

void THttpClient::HTTPConnect() {
  OnOwnServer([this] { exchange_.HTTPConnect(); });
}

void THttpClient::ParseURL() {
  OnOwnServer([this] { exchange_.ParseURL(); });
}

void THttpClient::AssembleHTTPHeader() {
  exchange_.AssembleHTTPHeader();
}

void THttpClient::SendHTTP() {
  exchange_.SendHTTP(*this);
}

void THttpClient::RemoveHeader() {
  exchange_.RemoveHeader(*this);
}

// ---------------------------------------------------------------- the connection

TStreamSocket& THttpClient::Borrow(const std::string& origin, bool& reused, bool /*fresh*/) {
  borrowed_key_ = origin + " " + Proxy + ":" + std::to_string(ProxyPort);
  reused = false;
  if (Connected()) {
    // A request that does not keep its connection does not take a kept one either.
    const bool keeps = KeepConnection || (origin.starts_with("https:") && KeepSecureConnection);
    // The connection is reused only when a request that keeps connections asks for the same key as
    // the connection that was kept.
    reused = keeps && kept_key_ == borrowed_key_ && ReadyForReuse();
    // Kept for another server, closed by the peer, or holding bytes nobody asked for.
    if (!reused) Disconnect();
  }
  // Cleared while the connection is lent, so a failure before GiveBack leaves no connection marked
  // kept.
  kept_key_.clear();
  return *this;
}

void THttpClient::GiveBack(bool keep) {
  if (keep) {
    kept_key_ = borrowed_key_;
  } else {
    kept_key_.clear();
    Disconnect();
  }
}

// ---------------------------------------------------------------- the events

void THttpClient::AboutToSend() {
  if (OnAboutToSend) OnAboutToSend(*this);
}
void THttpClient::BodyStarts() {
  if (OnBodyStart) OnBodyStart(*this);
}
void THttpClient::Succeeded(CmdType command) {
  if (OnSuccess) OnSuccess(command);
}
void THttpClient::Failed(CmdType command) {
  if (OnFailure) OnFailure(command);
}
void THttpClient::Redirected(bool& handled) {
  if (OnRedirect) OnRedirect(handled);
}
void THttpClient::AuthenticationNeeded() {
  if (OnAuthenticationNeeded) OnAuthenticationNeeded(*this);
}

}  // namespace pellora
