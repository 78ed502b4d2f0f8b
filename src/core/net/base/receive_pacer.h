#pragma once

#include <cstddef>

namespace pellora {

// Paces what a connection receives, such as a rate limit that several connections
// share. Called on the connection's thread around each receive.
class TReceivePacer {
 public:
  virtual ~TReceivePacer() = default;
  // Before a receive of up to `room` bytes: waits until bytes may come and says
  // how many (at most `room`, and at least 1 unless `room` is 0).
  virtual size_t Allow(size_t room) = 0;
  // After it: `received` of the `allowed` bytes came (0 when none did).
  virtual void Received(size_t allowed, size_t received) = 0;
};

}  // namespace pellora
