// The CONNECT tunnel of an exchange through a proxy to an https server: a step
// before the TLS transport goes on the connection.
#include "core/net/base/text_fields.h"
#include "core/net/http/http_exchange.h"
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

void THttpExchange::OpenTunnel(TStreamSocket& link) {
  const std::string target = UrlHost() + ":" + std::to_string(port_);  // always with the port
  link.Activity = TSockPhase::Sending;
  link.Write("CONNECT " + target + " HTTP/1.0\r\nHost: " + target + "\r\n\r\n");
  // The proxy's answer is bounded as a server's header is.
  std::string answer;
  size_t used = 0;
  THeaderDeadline deadline;
  link.Activity = TSockPhase::WaitingForReply;
  try {
    answer = ReceiveHeaderBlock(link, kMaxHeaderSize, used, deadline);
  } catch (const EAbortError&) {
    throw;
  } catch (const ESockError& error) {
    if (used == 0) {
      throw ESockError("Proxy closed the connection instead of a tunnel",
                       link.CauseOf(TSockCause::TKind::ClosedWithoutReply));
    }
    throw ESockError("Proxy gave no tunnel to " + target + ": " + error.what(), error.Cause);
  }
  if (StatusCodeOf(answer) != 200) {
    // The proxy's words, as much of them as a dialog shows.
    const std::string status =
        Shortened(WithoutTerminator(answer.substr(0, answer.find('\n') + 1)));
    throw ESockError("Proxy refused the tunnel to " + target + ": " + status,
                     link.CauseOf(TSockCause::TKind::ProxyRefused, status));
  }
  link.StartTls(host_, static_cast<uint16_t>(port_));
}

}  // namespace pellora
