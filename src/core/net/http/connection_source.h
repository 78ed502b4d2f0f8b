#pragma once

#include <string>

#include "core/net/socket/stream_socket.h"

namespace pellora {

// Where an exchange gets the connection for each of its requests, and gives it back
// when the reply is read. A connection is lent to one exchange at a time.
class TConnectionSource {
 public:
  virtual ~TConnectionSource() = default;
  // Whether the source's connections go through a proxy: a plain request then names
  // its whole URL, and an https one opens a tunnel first.
  virtual bool ThroughProxy() const = 0;
  // A connection for a request to `origin` ("scheme://host[:port]", lower case): a
  // kept one that may carry it now (`reused` set), or one not connected yet, which
  // the exchange points at the server and connects. Valid until GiveBack.
  virtual TStreamSocket& Borrow(const std::string& origin, bool& reused) = 0;
  // The exchange is done with the connection it borrowed: kept for the next request
  // to the same origin when `keep`, else closed.
  virtual void GiveBack(bool keep) = 0;
};

}  // namespace pellora
