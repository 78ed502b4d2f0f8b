#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "core/net/base/sock_error.h"

namespace pellora {

// How the bytes of one connection cross its non-blocking socket: as they are, or
// through TLS. Never waits: an operation that cannot go on yet fails with errno
// EAGAIN, and WaitEvents says what to poll the socket for before trying again.
class TTransport {
 public:
  virtual ~TTransport() = default;

  // As send(): bytes sent, or -1 with errno.
  virtual ssize_t Send(const char* data, size_t size) = 0;
  // As recv(): bytes received, 0 when the peer closed, -1 with errno.
  virtual ssize_t Receive(char* data, size_t size) = 0;
  // The poll events to wait for before an operation that needs `events` (POLLIN to
  // receive, POLLOUT to send) can go on: TLS may need the other direction.
  virtual short WaitEvents(short events) const = 0;
  // Received bytes that Receive hands out without touching the socket.
  virtual size_t Buffered() const = 0;
  // Whether anything received waits inside the transport, ready for Receive or not.
  virtual bool HasUnread() const = 0;
  // Whether Receive's end (0) came without the peer's own end of the stream, where an
  // attacker or a broken link may have cut it.
  virtual bool Truncated() const = 0;
  // The socket turned readable while the connection was idle: takes what belongs to
  // the transport alone (TLS records without data, such as late session tickets) and
  // says whether that was all, so that the connection may carry another request.
  virtual bool TakeIdleTraffic() = 0;
  // Ends the transport's part of the connection without waiting (TLS: close_notify).
  // The socket itself stays open: it is the caller's.
  virtual void Shutdown() = 0;

  // Why Send or Receive failed (-1, errno EPROTO) for a reason of the transport's
  // own, in the terms of a socket failure; null for a failure the system reported.
  struct TFailure {
    TSockCause::TKind Kind = TSockCause::TKind::Unknown;
    std::string Text;    // English, for the report
    std::string Detail;  // the cause's detail
  };
  virtual const TFailure* Failure() const { return nullptr; }
  // Whether Receive's end (0) is the end of the reply (as an HTTP/2 stream's is):
  // a body read to its announced length is whole only once that end has come.
  virtual bool EndsReply() const { return false; }
};

// The socket's bytes as they are.
class TPlainTransport final : public TTransport {
 public:
  explicit TPlainTransport(int fd) : fd_(fd) {}

  ssize_t Send(const char* data, size_t size) override;
  ssize_t Receive(char* data, size_t size) override;
  short WaitEvents(short events) const override { return events; }
  size_t Buffered() const override { return 0; }
  bool HasUnread() const override { return false; }
  bool Truncated() const override { return false; }
  // Data or the peer's close: either way no place for a new request.
  bool TakeIdleTraffic() override { return false; }
  void Shutdown() override {}

 private:
  int fd_;
};

}  // namespace pellora
