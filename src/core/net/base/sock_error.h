#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/platform/file_system.h"  // EFileError: a local file of a transfer failed

namespace pellora {

// What a connection was doing when it failed.
enum class TSockPhase : uint8_t {
  None,
  Lookup,           // looking up the host name
  Connecting,       // waiting for the TCP connection
  TlsHandshake,     // setting up TLS
  Sending,          // sending the request
  WaitingForReply,  // waiting for the reply header
  ReceivingBody,    // receiving the body
};

// Why a connection failed, in terms a front-end can say in its own words. Set where the
// failure is noticed; Peer and Port name the server (or the proxy) talked to.
struct TSockCause {
  enum class TKind : uint8_t {
    Unknown,             // no more than the English text says
    HostNotFound,        // Peer is the name looked up
    Refused,             // nothing listens at Peer:Port
    Unreachable,         // the connection failed otherwise; Detail says how
    TimedOut,            // TimeOutMs of silence during Phase (or LineUnfinished)
    Canceled,            // the transfer was aborted
    ClosedWithoutReply,  // the peer closed (or reset) before any reply came
    ClosedInReply,       // the peer closed in the middle of the reply
    TlsFailed,           // the TLS handshake failed; Detail is the reason
    ProxyRefused,        // the proxy answered CONNECT with Detail (its status line)
    RedirectRefused,     // a Location that is not followed; Detail says why
    ReplyUntrusted,      // a reply whose framing cannot be trusted; Detail says why
    NotHttp,             // what came where a reply belongs is none; Detail says what
    StreamReset,         // the server reset the HTTP/2 stream; Detail is the error code's name
    // The server ended the HTTP/2 connection (GOAWAY) before it took the request;
    // Detail: the code.
    ConnectionEnded,
    Http2Failed,  // the HTTP/2 connection failed; Detail says how
  };
  TKind Kind = TKind::Unknown;
  std::string Peer;
  uint32_t Port = 0;
  TSockPhase Phase = TSockPhase::None;
  uint32_t TimeOutMs = 0;
  std::string Detail;
  // A body cut short: the bytes of it received, and of how many (-1: not known).
  int64_t BodyReceived = -1;
  int64_t BodyLength = -1;
  // A time-out while bytes were still arriving: what did not come within TimeOutMs
  // was the end of a line (of the reply header), not any byte at all.
  bool LineUnfinished = false;
};

// Every failure of the socket layer. The message is the English text meant for the
// person who reads the report; Cause says the same for a front-end to put in its words.
class ESockError : public std::runtime_error {
 public:
  explicit ESockError(const std::string& what) : std::runtime_error(what) {}
  ESockError(const std::string& what, TSockCause cause)
      : std::runtime_error(what), Cause(std::move(cause)) {}
  // A failure of the reply itself: `prefix` and `why` are the English text, `why`
  // alone its cause's detail.
  ESockError(const std::string& prefix, TSockCause::TKind kind, const std::string& why)
      : std::runtime_error(prefix + why) {
    Cause.Kind = kind;
    Cause.Detail = why;
  }
  TSockCause Cause;
};

// A blocking operation that was canceled or ran into its inactivity time-out.
class EAbortError : public ESockError {
 public:
  using ESockError::ESockError;
};

}  // namespace pellora
