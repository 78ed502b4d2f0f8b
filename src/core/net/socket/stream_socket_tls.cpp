// The TLS step of TStreamSocket: the handshake that puts the TLS transport on a
// connection that stands (directly, or through a proxy's tunnel opened before it).
#include <poll.h>

#include <cerrno>
#include <string_view>

#include "core/net/base/winsock_message.h"
#include "core/net/socket/stream_socket.h"
#include "core/net/tls/tls_channel.h"
#include "core/net/tls/tls_transport.h"

namespace pellora {

void TStreamSocket::StartTls(const std::string& host, uint16_t port) {
  StatusMessage(8, "TLS Handshake");
  if (!connected_) throw ESockError("Not Connected");
  if (!TlsContext || TlsContext->ExtraCaFile() != TlsCaFile) {
    TlsContext = std::make_shared<TTlsContext>(TlsCaFile);
  }
  // Bytes read ahead before TLS starts cannot belong to it.
  if (Pending() > 0) throw ESockError("TLS handshake failed: unexpected data before it");
  Activity = TSockPhase::TlsHandshake;
  try {
    auto channel = std::make_unique<TTlsChannel>(TlsContext, fd_, host, port, OfferHttp2);
    HandshakeTls(*channel);
    tls_resumed_ = channel->Resumed();
    protocol_ = channel->SelectedProtocol();
    transport_ = std::make_unique<TTlsTransport>(fd_, std::move(channel));
  } catch (ESockError& error) {
    // Whatever broke the handshake, it is the handshake with this server that failed,
    // also through a proxy's tunnel.
    using TKind = TSockCause::TKind;
    TSockCause& cause = error.Cause;
    if (cause.Kind != TKind::TimedOut && cause.Kind != TKind::Canceled) {
      // A reset reads as the close it is, however the system reported it.
      const bool closed =
          cause.Kind == TKind::ClosedWithoutReply || cause.Kind == TKind::ClosedInReply;
      std::string reason = closed ? "the server closed the connection" : cause.Detail;
      if (reason.empty()) {
        constexpr std::string_view kPrefix = "TLS handshake failed";
        reason = error.what();
        if (reason.starts_with(kPrefix)) reason.erase(0, kPrefix.size());
        if (reason.starts_with(": ")) reason.erase(0, 2);
      }
      cause = {TKind::TlsFailed, {}, 0, {}, 0, reason};
    }
    cause.Peer = host;
    cause.Port = port;
    cause.Phase = TSockPhase::TlsHandshake;
    throw;
  }
}

void TStreamSocket::HandshakeTls(TTlsChannel& channel) {
  TimerOn();
  for (;;) {
    if (timed_out_ || Canceled()) {
      const bool timed_out = timed_out_;
      TimerOff();
      cancel_.Clear();
      if (timed_out) {
        throw ESockError("TLS Handshake Timed out", CauseOf(TSockCause::TKind::TimedOut));
      }
      throw ESockError("TLS Handshake Canceled", CauseOf(TSockCause::TKind::Canceled));
    }
    int step = 0;
    try {
      step = channel.Handshake();
    } catch (...) {
      TimerOff();
      throw;
    }
    if (step == 1) break;
    if (step < 0) {
      TimerOff();
      RecordErrno(errno);
      ErrorManager(kErrWouldBlock);
      throw ESockError("TLS handshake failed");
    }
    WaitFor(fd_, channel.WantedEvents());
  }
  TimerOff();
}

bool TStreamSocket::TlsResumed() const {
  return tls_resumed_;
}

}  // namespace pellora
