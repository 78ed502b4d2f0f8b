#include "core/net/transport/transport.h"

#include <sys/socket.h>

namespace pellora {

ssize_t TPlainTransport::Send(const char* data, size_t size) {
  // A peer that closed must not end the program with SIGPIPE.
  return ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

ssize_t TPlainTransport::Receive(char* data, size_t size) {
  return ::recv(fd_, data, size, MSG_DONTWAIT);
}

}  // namespace pellora
