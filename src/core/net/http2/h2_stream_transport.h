#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/net/http2/h2_connection.h"
#include "core/net/transport/transport.h"

namespace pellora {

class TH2Session;

// One stream of an HTTP/2 session as the transport of a socket: the request's
// HTTP/1.x head sent into it goes out as the stream's request; Receive gives the
// reply's header blocks as text, then its body, then 0 at END_STREAM. A reset or a
// failure of the connection is a failed Receive (errno EPROTO) with its cause in
// Failure. Used by one thread, the stream's reader.
class TH2StreamTransport final : public TTransport {
 public:
  TH2StreamTransport(std::shared_ptr<TH2Session> session, std::shared_ptr<TH2Stream> stream);
  ~TH2StreamTransport() override;

  ssize_t Send(const char* data, size_t size) override;
  ssize_t Receive(char* data, size_t size) override;
  short WaitEvents(short events) const override;
  size_t Buffered() const override;
  bool HasUnread() const override { return Buffered() > 0; }
  bool Truncated() const override { return false; }
  bool TakeIdleTraffic() override { return false; }
  // The reader is done: a stream not whole is reset.
  void Shutdown() override;
  const TFailure* Failure() const override { return failure_ ? &*failure_ : nullptr; }
  bool EndsReply() const override { return true; }

 private:
  ssize_t Fail(TFailure failure);

  std::shared_ptr<TH2Session> session_;
  std::shared_ptr<TH2Stream> stream_;
  std::string head_;  // the request's head as it is sent, until its end came
  bool submitted_ = false;
  bool shut_ = false;
  std::optional<TFailure> failure_;
};

}  // namespace pellora
