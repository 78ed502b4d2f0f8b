// Connects a socket to a loopback test server, for the socket's own tests.
#pragma once

#include <cstdint>

#include "core/net/socket/stream_socket.h"
#include "net/test_http_server.h"

namespace pellora::testing {

inline void ConnectTo(TStreamSocket& socket, const TestHttpServer& server) {
  socket.Host = "127.0.0.1";
  socket.Port = static_cast<uint32_t>(server.Port());
  socket.Connect();
}

}  // namespace pellora::testing
