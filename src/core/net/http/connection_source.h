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
  // kept one (or a stream of one) that may carry it now (`reused` set), or one not
  // connected yet, which the exchange points at the server and connects. `fresh`:
  // not a kept one (the last failed before its reply). Valid until GiveBack.
  virtual TStreamSocket& Borrow(const std::string& origin, bool& reused, bool fresh) = 0;
  // The connection the exchange connected (`link`, TLS and tunnel included) now
  // stands: what the request goes over. The same connection, or where the server
  // took HTTP/2 a stream of it (the connection is then the source's). Valid until
  // GiveBack.
  virtual TStreamSocket& Established(TStreamSocket& link) { return link; }
  // The exchange is done with the connection it borrowed: kept for the next request
  // to the same origin when `keep`, else closed.
  virtual void GiveBack(bool keep) = 0;
};

}  // namespace pellora
