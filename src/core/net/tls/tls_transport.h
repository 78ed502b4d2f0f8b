#pragma once

#include <memory>

#include "core/net/tls/tls_channel.h"
#include "core/net/transport/transport.h"

namespace pellora {

// The connection's bytes through a TLS channel whose handshake is done.
class TTlsTransport final : public TTransport {
 public:
  TTlsTransport(int fd, std::unique_ptr<TTlsChannel> channel)
      : fd_(fd), channel_(std::move(channel)) {}

  ssize_t Send(const char* data, size_t size) override { return channel_->Write(data, size); }
  ssize_t Receive(char* data, size_t size) override { return channel_->Read(data, size); }
  short WaitEvents(short events) const override;
  size_t Buffered() const override { return channel_->Buffered(); }
  bool HasUnread() const override { return channel_->HasUnread(); }
  // A close without close_notify.
  bool Truncated() const override { return channel_->Truncated(); }
  // Up to a few records without data are taken; data, an alert or a close are not
  // idle traffic.
  bool TakeIdleTraffic() override;
  // Sends close_notify when the socket takes it at once.
  void Shutdown() override { channel_->Shutdown(); }

 private:
  int fd_;
  std::unique_ptr<TTlsChannel> channel_;
};

}  // namespace pellora
