/*
 * Lets a TLS channel serve as a transport, using its wanted events and draining records that carry
 * no data.
 */
#include "core/net/tls/tls_transport.h"

#include <poll.h>

#include <cerrno>

namespace pellora {

short TTlsTransport::WaitEvents(short events) const {
  return channel_->WantedEvents() != 0 ? channel_->WantedEvents() : events;
}

bool TTlsTransport::TakeIdleTraffic() {
  pollfd p{fd_, POLLIN, 0};
  for (int records = 0; records < 8; ++records) {
    char byte = 0;
    ssize_t n = 0;
    try {
      n = channel_->Read(&byte, 1);
    } catch (const ESockError&) {
      return false;
    }
    const bool would_block = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    // A byte, a close, a real error, or received input still waiting inside TLS all mean the
    // socket held more than idle records.
    if (n >= 0 || !would_block || channel_->HasUnread()) return false;
    if (::poll(&p, 1, 0) <= 0) return true;
  }
  return false;
}

}  // namespace pellora
