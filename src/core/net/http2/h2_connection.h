#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/net/base/sock_error.h"
#include "core/net/http2/h2_request_head.h"

struct nghttp2_session;

namespace pellora {

// Why a stream or a whole HTTP/2 connection failed: the English text and the cause
// a front-end says in its own words (its kind and detail).
struct TH2Failure {
  TSockCause::TKind Kind = TSockCause::TKind::Http2Failed;
  std::string Text;
  std::string Detail;
};

// One request and its reply on an HTTP/2 connection, shared by the thread that runs
// the request (its reader) and the connection's own thread. The reply comes as the
// HTTP stack reads replies: each header block as text ("HTTP/2 200\r\nname:
// value\r\n...\r\n\r\n"), then the body's bytes, then the end (END_STREAM) or a
// failure. What both sides touch is guarded by Mutex; the rest is the connection's.
struct TH2Stream {
  TH2Stream() = default;
  TH2Stream(const TH2Stream&) = delete;
  TH2Stream& operator=(const TH2Stream&) = delete;

  // --- the connection's own ---
  std::vector<TH2Field> Request;
  int32_t Id = 0;          // 0 until the request is sent
  bool Submitted = false;  // handed to the connection (sent, or failed at once)
  size_t HeadBytes = 0;    // of the header blocks received so far
  int HeadBlocks = 0;      // header blocks begun (1xx ones included)
  bool InHead = false;     // a header block is being received into Head
  // The header block being received, as text: it goes to Inbound only once the
  // protocol has found the whole block sound.
  std::string Head;
  bool FinalHead = false;  // a final (not 1xx) header came: later blocks are trailers

  // --- shared, under Mutex ---
  std::mutex Mutex;
  // Received and not yet read: header texts and body bytes, from ReadFrom on.
  std::string Inbound;
  size_t ReadFrom = 0;
  size_t HeadTextUnread = 0;  // bytes of header text in Inbound not read yet (they come first)
  bool Ended = false;         // END_STREAM came: the reply is whole
  bool Closed = false;        // the connection is done with the stream
  std::optional<TH2Failure> Failure;
  // The reader is gone (the request ended, or was given up): nothing is kept for it.
  bool Abandoned = false;
  // Body bytes read by the reader, not yet told to the connection (flow control).
  size_t Unreported = 0;
  // The reader waits on WakeFd (an eventfd it polls, which the reader's socket owns
  // and closes after abandoning the stream); Signaled: written since it last drained it.
  int WakeFd = -1;
  bool ReaderWaiting = false;
  bool Signaled = false;

  // Wakes the reader when it waits. Under Mutex.
  void Wake();
  // Fails the stream unless its reply is whole or it failed already. Under Mutex.
  void FailWith(const TH2Failure& failure) {
    if (!Ended && !Failure) Failure = failure;
  }
};

// The HTTP/2 protocol of one client connection, without the connection: bytes
// received go in (Receive), bytes to send come out (TakeOutput). Requests are
// submitted as streams; their replies are put into the streams as they come. Flow
// control windows open only as far as readers take the bytes (Consumed), so no
// reply is buffered beyond the windows however slowly it is read. Not thread-safe:
// its owner serializes every call.
class TH2Connection {
 public:
  struct TLimits {
    uint32_t MaxStreams = 100;           // in flight at once, whatever the server allows
    int32_t StreamWindow = 1 << 20;      // bytes a stream's reply may run ahead of its reader
    int32_t ConnectionWindow = 4 << 20;  // the same for all streams together
    // Of a stream's header blocks together (1xx ones included), names and values.
    size_t MaxHeaderBytes = 128 << 10;
    // The longest wait for the server's SETTINGS ACK, and the longest silence of the
    // server while streams are open; 0: none.
    std::chrono::milliseconds TimeOut{0};
  };

  explicit TH2Connection(const TLimits& limits);
  ~TH2Connection();
  TH2Connection(const TH2Connection&) = delete;
  TH2Connection& operator=(const TH2Connection&) = delete;

  // Sends the request of `stream` (with END_STREAM: no request body).
  void Submit(const std::shared_ptr<TH2Stream>& stream);
  // The reader gave the stream up: reset it unless its reply is whole, and release
  // what it left unread.
  void Abandon(TH2Stream& stream);
  // Tells the windows what readers took.
  void ReportConsumed(TH2Stream& stream);
  // Bytes from the server. A failure of the connection ends every stream with it
  // (see Failure).
  void Receive(const char* data, size_t size);
  // The server closed the connection (`cut`: without TLS's close).
  void PeerClosed(bool cut);
  // Appends what is to be sent now.
  void TakeOutput(std::string& out);
  // Ends the connection: every stream not done fails with `failure`.
  void Fail(const TH2Failure& failure);
  // Tells the server the connection ends (GOAWAY with `code`), sent with the next output.
  void Terminate(uint32_t code);
  // Checks the deadlines due at `now`; a missed SETTINGS ACK, or a silence of the
  // server while streams wait, fails the connection.
  void CheckDeadlines(std::chrono::steady_clock::time_point now);
  std::optional<std::chrono::steady_clock::time_point> NextDeadline() const;

  // Streams that may start now: none once the connection failed or goes away.
  size_t FreeStreams() const;
  // Streams submitted and not closed.
  size_t ActiveStreams() const { return streams_.size(); }
  bool GoingAway() const { return going_away_; }
  const std::optional<TH2Failure>& Failure() const { return failure_; }
  // Whether the protocol has more to say or hear (false: the connection may close).
  bool Alive() const;
  // Why the connection ended when nothing failed it: the protocol's own words when
  // it ended the connection itself (a rule the server broke), else its close.
  TH2Failure EndReason() const;

  // Called from the protocol's callbacks.
  struct TCallbacks;

 private:
  TH2Stream* StreamOf(int32_t id) const;
  // Whether a stream's reader has nothing to read: the server's silence keeps it waiting.
  bool Starving() const;
  void Failed(const std::string& text, const std::string& detail);
  void GoAway(int32_t lastStreamId, uint32_t code);
  // The failure of a request the server left out when it ended the connection.
  TH2Failure LeftOut() const;
  // Every stream is done with: closed, and its reader woken.
  void CloseAll();

  TLimits limits_;
  nghttp2_session* session_ = nullptr;
  std::map<int32_t, std::shared_ptr<TH2Stream>> streams_;
  std::optional<TH2Failure> failure_;
  bool going_away_ = false;
  uint32_t goaway_code_ = 0;
  std::optional<std::chrono::steady_clock::time_point> settings_due_;
  // When the server last sent anything, or streams started waiting after none did.
  std::chrono::steady_clock::time_point heard_ = std::chrono::steady_clock::now();
  std::string last_error_;  // the protocol's own words for its last error
};

// The name of an HTTP/2 error code ("REFUSED_STREAM"), or its number.
std::string Http2ErrorName(uint32_t code);

}  // namespace pellora
