#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/net/http2/h2_connection.h"
#include "core/net/socket/stream_socket.h"

namespace pellora {

// One HTTP/2 connection and the thread that drives it: requests of any thread go
// as streams of it, each run over a socket of its own (OpenStream) that reads like
// a connection carrying one HTTP/1.x reply, so the HTTP stack above needs nothing
// else. The thread sends and receives for every stream, sleeping until the
// connection or a stream's reader has something for it; each stream's reader
// wakes only for its own reply. Thread-safe.
class TH2Session : public std::enable_shared_from_this<TH2Session> {
 public:
  // Takes over `connection`, connected and with "h2" picked in its TLS handshake.
  // `changed` is called (from the session's thread, without its lock) when a stream
  // ends or the session does: room for a stream may have come, or none will.
  static std::shared_ptr<TH2Session> Start(std::unique_ptr<TStreamSocket> connection,
                                           const TH2Connection::TLimits& limits,
                                           std::function<void()> changed);
  ~TH2Session();  // ends the connection and its thread
  TH2Session(const TH2Session&) = delete;
  TH2Session& operator=(const TH2Session&) = delete;

  // A socket for one request on a new stream, connected and ready for its request;
  // null when no stream may start now (see HasRoom, Usable).
  std::unique_ptr<TStreamSocket> OpenStream();
  // Whether a stream may start now.
  bool HasRoom() const;
  // Room for a new stream, all in one look.
  enum class TRoom {
    Free,      // a stream may start now
    Full,      // once a stream of the session ends
    NoneEver,  // the server allows no streams, and none of the session's will end
    Gone,      // never: the connection failed or goes away
  };
  TRoom Room() const;
  // Streams open (their requests sent or about to be).
  size_t OpenStreams() const;

  // --- for a stream's transport ---
  // The request of `stream` is complete: sent with the next round.
  void Submit(const std::shared_ptr<TH2Stream>& stream);
  // The reader is done with `stream`.
  void Abandon(const std::shared_ptr<TH2Stream>& stream);
  // The reader took `bytes` of body (added to the stream's Unreported under its
  // lock): the windows hear of it before the server could run out of room.
  void Took(const TH2Stream& stream, size_t bytes);

 private:
  TH2Session(std::unique_ptr<TStreamSocket> connection, const TH2Connection::TLimits& limits,
             std::function<void()> changed);
  void Run();
  // Under the lock: hands queued requests, abandoned streams and what readers took
  // to the protocol. Returns whether streams ended (room came).
  bool Act();
  // Wakes the session's thread unless it was woken already. Any thread.
  void Wake();
  // Sends what waits in `out`; false when the connection failed. `wait` gets the
  // poll events a send that could not go on waits for.
  bool Flush(std::string& out, size_t& from, short& wait);
  // Receives what the connection holds now; false when it ended. `wait` gets the
  // poll events the next receive waits for (TLS may want to write first).
  bool Drain(short& wait);

  std::unique_ptr<TStreamSocket> connection_;
  const TH2Connection::TLimits limits_;
  const std::function<void()> changed_;
  mutable std::mutex mutex_;
  TH2Connection protocol_;  // guarded by mutex_
  // Opened and not yet handed to the protocol (their requests not complete, or
  // waiting for room), then the streams whose readers still read.
  size_t reserved_ = 0;
  std::deque<std::shared_ptr<TH2Stream>> to_submit_;
  std::vector<std::shared_ptr<TH2Stream>> readers_;
  std::vector<std::shared_ptr<TH2Stream>> abandoned_;
  // Body bytes readers took since the windows last heard.
  std::atomic<size_t> unreported_{0};
  bool closing_ = false;
  bool dead_ = false;
  bool send_closed_ =
      false;  // the server refused what was sent: only receives go on (session thread)
  int wake_fd_ = -1;
  std::atomic<bool> woken_{false};
  std::thread thread_;
};

}  // namespace pellora
