// The CONNECT tunnel of THttpClient through a proxy to an https server: a step
// before the TLS transport goes on the connection.
#include "core/net/http/http_client.h"
#include "core/net/http/reply_reader.h"

namespace pellora {

namespace {

std::string WithoutTerminator(const std::string& line) {
  size_t end = line.size();
  if (end > 0 && line[end - 1] == '\n') --end;
  if (end > 0 && line[end - 1] == '\r') --end;
  return line.substr(0, end);
}

}  // namespace

void THttpClient::OpenTunnel() {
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
    if (used == 0) {
      throw ESockError("Proxy closed the connection instead of a tunnel",
                       CauseOf(TSockCause::TKind::ClosedWithoutReply));
    }
    throw ESockError("Proxy gave no tunnel to " + target + ": " + error.what(), error.Cause);
  }
  if (StatusCodeOf(answer) != 200) {
    const std::string status = WithoutTerminator(answer.substr(0, answer.find('\n') + 1));
    throw ESockError("Proxy refused the tunnel to " + target + ": " + status,
                     CauseOf(TSockCause::TKind::ProxyRefused, status));
  }
  StartTls(Host, static_cast<uint16_t>(Port));
}

}  // namespace pellora
