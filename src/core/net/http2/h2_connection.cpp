/*
 * A client HTTP/2 connection built on an nghttp2 in-memory session. Socket bytes go in through
 * Receive, whose callbacks turn each stream's header blocks into HTTP/1-style text ("HTTP/2 200"
 * then its fields) and append it, with DATA payloads, to the stream's Inbound buffer, waking a
 * waiting reader. Frames to send are pulled out with TakeOutput. Window updates are not automatic:
 * bytes reach the windows only through ReportConsumed, Abandon or a stream no one reads. The first
 * failure is stored in failure_ and given to every stream under its mutex, after which CloseAll
 * marks them closed and empties streams_.
 */
#include "core/net/http2/h2_connection.h"

#include <nghttp2/nghttp2.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace pellora {

namespace {

using TKind = TSockCause::TKind;

// Header blocks of one reply at most: the final one and 1xx replies before it.
constexpr int kMaxHeadBlocks = 17;

// Reads the library's byte buffer as characters without copying it.
std::string_view View(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

// Writes only when the reader has said it waits, and clears ReaderWaiting, so several wakes before
// the reader waits again write one 8-byte value of one.
void TH2Stream::Wake() {
  if (!ReaderWaiting || Abandoned || WakeFd < 0) return;
  ReaderWaiting = false;
  Signaled = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(WakeFd, &one, sizeof one);
}

// Names the protocol's error codes by their value: 8 gives "CANCEL", and 20, past the table, gives
// "error 20".
std::string Http2ErrorName(uint32_t code) {
  static constexpr const char* kNames[] = {"NO_ERROR",
                                           "PROTOCOL_ERROR",
                                           "INTERNAL_ERROR",
                                           "FLOW_CONTROL_ERROR",
                                           "SETTINGS_TIMEOUT",
                                           "STREAM_CLOSED",
                                           "FRAME_SIZE_ERROR",
                                           "REFUSED_STREAM",
                                           "CANCEL",
                                           "COMPRESSION_ERROR",
                                           "CONNECT_ERROR",
                                           "ENHANCE_YOUR_CALM",
                                           "INADEQUATE_SECURITY",
                                           "HTTP_1_1_REQUIRED"};
  if (code < std::size(kNames)) return kNames[code];
  return "error " + std::to_string(code);
}

// The protocol's callbacks, each handed the connection as its user data.
struct TH2Connection::TCallbacks {
  // The user data is the `this` that the constructor handed to nghttp2_session_client_new2.
  static TH2Connection& Of(void* user) { return *static_cast<TH2Connection*>(user); }

  // HeadBlocks counts every header block before the final one, the final one included: 17 allow 16
  // interim replies, and an 18th block fails the stream. Returning the temporal failure resets
  // only this stream, not the connection.
  static int BeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    TH2Stream* stream = Of(user).StreamOf(frame->hd.stream_id);
    if (!stream || frame->hd.type != NGHTTP2_HEADERS) return 0;
    // A block after the final header is the trailer: not part of the reply's text.
    stream->InHead = !stream->FinalHead;
    stream->Head.clear();
    if (stream->InHead && ++stream->HeadBlocks > kMaxHeadBlocks) {
      std::lock_guard lock(stream->Mutex);
      stream->FailWith({TKind::ReplyUntrusted,
                        "More than " + std::to_string(kMaxHeadBlocks - 1) + " interim replies",
                        "more than " + std::to_string(kMaxHeadBlocks - 1) + " interim replies"});
      stream->InHead = false;
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
    return 0;
  }

  // HeadBytes is never reset between blocks, so interim replies count toward the same
  // MaxHeaderBytes bound as the final header.
  static int Header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                    size_t namelen, const uint8_t* value, size_t valuelen, uint8_t, void* user) {
    TH2Connection& self = Of(user);
    TH2Stream* stream = self.StreamOf(frame->hd.stream_id);
    if (!stream || !stream->InHead) return 0;
    // What a field costs against the bound, as HTTP/2 counts a header list.
    stream->HeadBytes += namelen + valuelen + 32;
    if (stream->HeadBytes > self.limits_.MaxHeaderBytes) {
      const std::string bound = std::to_string(self.limits_.MaxHeaderBytes);
      std::lock_guard lock(stream->Mutex);
      stream->FailWith({TKind::ReplyUntrusted, "Reply header larger than " + bound + " bytes",
                        "its header is larger than " + bound + " bytes"});
      stream->InHead = false;
      // Swapping with an empty string frees the text gathered so far, not just its length.
      std::string().swap(stream->Head);
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
    const std::string_view field = View(name, namelen);
    std::string& head = stream->Head;
    if (field == ":status") {
      // The protocol lets :status come only first, and once.
      head.insert(0, "HTTP/2 " + std::string(View(value, valuelen)) + "\r\n");
      if (valuelen == 0 || value[0] != '1') stream->FinalHead = true;
      return 0;
    }
    // Other pseudo-fields have no place in the HTTP/1-style text and are dropped.
    if (field.starts_with(':')) return 0;
    head.append(field).append(": ").append(View(value, valuelen)).append("\r\n");
    return 0;
  }

  static int FrameReceived(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    TH2Connection& self = Of(user);
    switch (frame->hd.type) {
      case NGHTTP2_SETTINGS:
        // The acknowledgement ends the wait that CheckDeadlines enforces.
        if (frame->hd.flags & NGHTTP2_FLAG_ACK) self.settings_due_.reset();
        return 0;
      case NGHTTP2_GOAWAY:
        self.GoAway(frame->goaway.last_stream_id, frame->goaway.error_code);
        return 0;
      case NGHTTP2_RST_STREAM:
        if (TH2Stream* stream = self.StreamOf(frame->hd.stream_id)) {
          const std::string code = Http2ErrorName(frame->rst_stream.error_code);
          std::lock_guard lock(stream->Mutex);
          stream->FailWith({TKind::StreamReset, "Stream reset by the server (" + code + ")", code});
        }
        return 0;
      case NGHTTP2_HEADERS:
      case NGHTTP2_DATA:
        break;
      default:
        return 0;
    }
    TH2Stream* stream = self.StreamOf(frame->hd.stream_id);
    if (!stream) return 0;
    std::lock_guard lock(stream->Mutex);
    // HeadTextUnread records how much of Inbound is header text, which no flow-control window
    // counted, so Abandon can leave it out when it credits unread bytes back.
    if (frame->hd.type == NGHTTP2_HEADERS && stream->InHead) {
      // The whole block is sound: the reader may have it.
      stream->Head.append("\r\n");
      stream->InHead = false;
      if (!stream->Abandoned) {
        stream->Inbound.append(stream->Head);
        stream->HeadTextUnread += stream->Head.size();
        stream->Wake();
      }
      std::string().swap(stream->Head);
    }
    // END_STREAM may come on the final HEADERS, on a trailer, or on DATA; each case wakes the
    // reader so it sees the end.
    if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) {
      stream->Ended = true;
      stream->Wake();
    }
    return 0;
  }

  // Automatic window updates are off, so these bytes would otherwise shrink the windows for good.
  static int DataChunk(nghttp2_session* session, uint8_t, int32_t id, const uint8_t* data,
                       size_t len, void* user) {
    if (TH2Stream* stream = Of(user).StreamOf(id)) {
      std::lock_guard lock(stream->Mutex);
      if (!stream->Abandoned) {
        stream->Inbound.append(View(data, len));
        stream->Wake();
        return 0;
      }
    }
    // Nobody reads it: the window opens again at once.
    nghttp2_session_consume(session, id, len);
    return 0;
  }

  static int InvalidFrame(nghttp2_session*, const nghttp2_frame* frame, int error, void* user) {
    if (TH2Stream* stream = Of(user).StreamOf(frame->hd.stream_id)) {
      const std::string what = nghttp2_strerror(error);
      std::lock_guard lock(stream->Mutex);
      stream->FailWith(
          {TKind::ReplyUntrusted, "Reply breaks HTTP/2's rules: " + what, "HTTP/2: " + what});
    }
    return 0;
  }

  // Closed tells ReportConsumed that this stream's window is gone and only the connection's may be
  // credited. Erasing the entry drops the connection's shared reference; the reader may still hold
  // its own.
  static int StreamClosed(nghttp2_session*, int32_t id, uint32_t code, void* user) {
    TH2Connection& self = Of(user);
    const auto found = self.streams_.find(id);
    if (found == self.streams_.end()) return 0;
    {
      TH2Stream& stream = *found->second;
      std::lock_guard lock(stream.Mutex);
      stream.Closed = true;
      const std::string name = Http2ErrorName(code);
      if (code == NGHTTP2_REFUSED_STREAM) {
        // Closed unsent: the connection goes away, or had no room for it.
        stream.FailWith(self.going_away_ ? self.LeftOut()
                                         : TH2Failure{TKind::StreamReset,
                                                      "Stream refused (" + name + ")", name});
      }
      // Reset here, by this side's protocol: the reply broke a rule it checks (a
      // length that does not match its body, a field HTTP/2 forbids, ...).
      stream.FailWith({TKind::ReplyUntrusted, "Reply breaks HTTP/2's rules: " + name,
                       "HTTP/2 stream error " + name});
      stream.Wake();
    }
    self.streams_.erase(found);
    return 0;
  }

  // A GOAWAY this side sends with an error says why the protocol ends the
  // connection: the words the user is shown.
  static int FrameSent(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    // A GOAWAY with NO_ERROR is a normal end and leaves last_error_ as it was.
    if (frame->hd.type != NGHTTP2_GOAWAY || frame->goaway.error_code == NGHTTP2_NO_ERROR) return 0;
    std::string why = Http2ErrorName(frame->goaway.error_code);
    if (frame->goaway.opaque_data_len > 0) {
      why += ": " + std::string(View(frame->goaway.opaque_data, frame->goaway.opaque_data_len));
    }
    Of(user).last_error_ = why;
    return 0;
  }

  // Keeps the library's latest message for Receive and EndReason to show.
  static int Error(nghttp2_session*, int, const char* message, size_t length, void* user) {
    Of(user).last_error_.assign(message, length);
    return 0;
  }
};

// The callbacks and option objects are needed only while the session is made and are freed right
// after, whether or not that succeeded.
TH2Connection::TH2Connection(const TLimits& limits) : limits_(limits) {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_option* option = nullptr;
  if (nghttp2_session_callbacks_new(&callbacks) != 0 || nghttp2_option_new(&option) != 0) {
    nghttp2_session_callbacks_del(callbacks);
    throw ESockError("HTTP/2 cannot be set up: out of memory");
  }
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, TCallbacks::BeginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, TCallbacks::Header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, TCallbacks::FrameReceived);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, TCallbacks::DataChunk);
  nghttp2_session_callbacks_set_on_invalid_frame_recv_callback(callbacks, TCallbacks::InvalidFrame);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, TCallbacks::StreamClosed);
  nghttp2_session_callbacks_set_error_callback2(callbacks, TCallbacks::Error);
  nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, TCallbacks::FrameSent);
  // Windows open as readers take the bytes, never ahead of them.
  nghttp2_option_set_no_auto_window_update(option, 1);
  // Until the server says otherwise, as many streams as this side starts.
  nghttp2_option_set_peer_max_concurrent_streams(option, limits_.MaxStreams);
  const int created = nghttp2_session_client_new2(&session_, callbacks, this, option);
  nghttp2_session_callbacks_del(callbacks);
  nghttp2_option_del(option);
  if (created != 0) throw ESockError("HTTP/2 cannot be set up: out of memory");

  // Push is refused, and each stream's window and the header bound are announced. The connection's
  // own window is set apart, on stream 0.
  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<uint32_t>(limits_.StreamWindow)},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(limits_.MaxHeaderBytes)},
  };
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, limits_.ConnectionWindow);
  // With no time-out set, no SETTINGS acknowledgement is awaited.
  if (limits_.TimeOut.count() > 0)
    settings_due_ = std::chrono::steady_clock::now() + limits_.TimeOut;
}

TH2Connection::~TH2Connection() {
  nghttp2_session_del(session_);
}

// Null for an id not in streams_: never submitted, already closed, or removed by CloseAll.
TH2Stream* TH2Connection::StreamOf(int32_t id) const {
  const auto found = streams_.find(id);
  return found == streams_.end() ? nullptr : found->second.get();
}

// A refused request is failed, closed and woken at once, so its reader never waits for a stream
// that was never sent.
void TH2Connection::Submit(const std::shared_ptr<TH2Stream>& stream) {
  const auto refuse = [&](const TH2Failure& failure) {
    std::lock_guard lock(stream->Mutex);
    stream->FailWith(failure);
    stream->Closed = true;
    stream->Wake();
  };
  // Never sent: after a GOAWAY it is one the server left out, whatever came after.
  if (going_away_) return refuse(LeftOut());
  if (failure_) return refuse(*failure_);
  std::vector<nghttp2_nv> fields;
  fields.reserve(stream->Request.size());
  // The entries point into the strings of stream->Request; they are read when the request is
  // submitted below.
  for (TH2Field& field : stream->Request) {
    fields.push_back({reinterpret_cast<uint8_t*>(field.Name.data()),
                      reinterpret_cast<uint8_t*>(field.Value.data()), field.Name.size(),
                      field.Value.size(), NGHTTP2_NV_FLAG_NONE});
  }
  const int32_t id =
      nghttp2_submit_request(session_, nullptr, fields.data(), fields.size(), nullptr, nullptr);
  if (id < 0) {
    const std::string what = nghttp2_strerror(id);
    // After a GOAWAY no stream may start: the request goes again elsewhere.
    const TKind kind = going_away_ ? TKind::ConnectionEnded : TKind::Http2Failed;
    return refuse(
        {kind, "Request not sent: " + what, going_away_ ? Http2ErrorName(goaway_code_) : what});
  }
  stream->Id = id;
  // An idle connection's silence is no failure: the wait starts with the first stream.
  if (streams_.empty()) heard_ = std::chrono::steady_clock::now();
  streams_[id] = stream;
}

// DATA left unread is credited back but header text is not. For example, Inbound 1000 bytes,
// ReadFrom 200 and HeadTextUnread 150 leave 800 unread, of which 650 go to Unreported.
void TH2Connection::Abandon(TH2Stream& stream) {
  bool closed = false;
  {
    std::lock_guard lock(stream.Mutex);
    stream.Abandoned = true;
    // What the reader left unread opens the windows again.
    const size_t unread = stream.Inbound.size() - stream.ReadFrom;
    stream.Unreported += unread - std::min(unread, stream.HeadTextUnread);
    std::string().swap(stream.Inbound);
    stream.ReadFrom = 0;
    stream.HeadTextUnread = 0;
    closed = stream.Closed;
  }
  // A cancel is sent only for a stream that has an id, is still open and whose connection has not
  // failed.
  if (stream.Id > 0 && !closed && !failure_) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream.Id, NGHTTP2_CANCEL);
  }
  ReportConsumed(stream);
}

// Takes and zeroes Unreported under the lock, then credits it outside the lock. A closed stream's
// share goes to the connection window alone.
void TH2Connection::ReportConsumed(TH2Stream& stream) {
  if (stream.Id <= 0) return;
  size_t taken = 0;
  bool closed = false;
  {
    std::lock_guard lock(stream.Mutex);
    taken = std::exchange(stream.Unreported, 0);
    closed = stream.Closed;
  }
  if (taken == 0) return;
  if (closed) {
    nghttp2_session_consume_connection(session_, taken);
  } else {
    nghttp2_session_consume(session_, stream.Id, taken);
  }
}

// Any received byte counts as hearing from the server. Once failed, the connection ignores further
// input.
void TH2Connection::Receive(const char* data, size_t size) {
  if (failure_) return;
  heard_ = std::chrono::steady_clock::now();
  const ssize_t used =
      nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(data), size);
  if (used < 0) {
    const std::string what =
        last_error_.empty() ? nghttp2_strerror(static_cast<int>(used)) : last_error_;
    Failed("HTTP/2 connection failed: " + what, what);
  } else if (!nghttp2_session_want_read(session_) && !going_away_) {
    // The protocol ended the connection itself (it found the server breaking a rule).
    const std::string what = last_error_.empty() ? "the server broke HTTP/2's rules" : last_error_;
    Failed("HTTP/2 connection failed: " + what, what);
  }
}

// The failure for a request the server never processed; its kind lets the request be sent again
// elsewhere.
TH2Failure TH2Connection::LeftOut() const {
  const std::string name = Http2ErrorName(goaway_code_);
  return {TKind::ConnectionEnded,
          "Connection ended by the server before the request was taken (GOAWAY, " + name + ")",
          name};
}

// For example, with last stream 5 and open streams 3, 5 and 7, only 7 is failed here; 3 and 5 may
// still finish.
void TH2Connection::GoAway(int32_t lastStreamId, uint32_t code) {
  going_away_ = true;
  goaway_code_ = code;
  // Streams past the last one the server took were never processed: safe to ask again.
  for (auto& [id, stream] : streams_) {
    if (id <= lastStreamId) continue;
    std::lock_guard lock(stream->Mutex);
    stream->FailWith(LeftOut());
  }
}

// A stream that has its final header gets ClosedInReply. One without it gets LeftOut after a
// GOAWAY, and otherwise ClosedWithoutReply.
void TH2Connection::PeerClosed(bool cut) {
  if (failure_) return;
  // Streams past a GOAWAY's last one failed when it came. Of those left, one whose
  // reply had begun is cut; one without a word of reply after a GOAWAY counts as
  // left out too (servers name streams they then drop), and goes again.
  std::string how = cut ? "Connection cut" : "Connection closed by the server";
  if (going_away_) how += " after GOAWAY (" + Http2ErrorName(goaway_code_) + ")";
  failure_ = TH2Failure{TKind::ClosedWithoutReply, how, {}};
  for (auto& [id, stream] : streams_) {
    TH2Failure failure = *failure_;
    if (stream->FinalHead) {
      failure.Kind = TKind::ClosedInReply;
    } else if (going_away_) {
      failure = LeftOut();
    }
    std::lock_guard lock(stream->Mutex);
    stream->FailWith(failure);
  }
  CloseAll();
}

void TH2Connection::Failed(const std::string& text, const std::string& detail) {
  Fail(TH2Failure{TKind::Http2Failed, text, detail});
}

// Only the first failure is kept: later ones, and a second call, change nothing.
void TH2Connection::Fail(const TH2Failure& failure) {
  if (failure_) return;
  failure_ = failure;
  for (auto& [id, stream] : streams_) {
    std::lock_guard lock(stream->Mutex);
    stream->FailWith(failure);
  }
  CloseAll();
}

// Streams are failed before they are closed, so a reader woken here finds both its failure and
// Closed set.
void TH2Connection::CloseAll() {
  for (auto& [id, stream] : streams_) {
    std::lock_guard lock(stream->Mutex);
    stream->Closed = true;
    stream->Wake();
  }
  streams_.clear();
}

// The session only queues the GOAWAY; it goes out with the next TakeOutput.
void TH2Connection::Terminate(uint32_t code) {
  nghttp2_session_terminate_session(session_, code);
}

// Drains every frame the session has ready; a size of 0 means nothing is left, and a negative one
// fails the connection.
void TH2Connection::TakeOutput(std::string& out) {
  for (;;) {
    const uint8_t* data = nullptr;
    const ssize_t size = nghttp2_session_mem_send(session_, &data);
    if (size <= 0) {
      if (size < 0 && !failure_)
        Failed("HTTP/2 connection failed: " + std::string(nghttp2_strerror(static_cast<int>(size))),
               nghttp2_strerror(static_cast<int>(size)));
      return;
    }
    out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  }
}

// A missing SETTINGS acknowledgement is checked first and ends the connection with a GOAWAY of its
// own.
void TH2Connection::CheckDeadlines(std::chrono::steady_clock::time_point now) {
  if (failure_ || limits_.TimeOut.count() <= 0) return;
  const std::string ms = std::to_string(limits_.TimeOut.count());
  if (settings_due_ && now >= *settings_due_) {
    Terminate(NGHTTP2_SETTINGS_TIMEOUT);
    Fail({TKind::Http2Failed, "No SETTINGS acknowledgement within " + ms + " ms",
          "the server did not acknowledge the connection's SETTINGS within " + ms + " ms"});
    return;
  }
  if (!Starving()) {
    // Silence while every stream still has bytes to read is the readers' pace (a
    // rate limit holds the windows shut), not the server's.
    heard_ = now;
  } else if (now >= heard_ + limits_.TimeOut) {
    // The connection itself is silent: new requests go over a new one.
    Fail({TKind::TimedOut, "Nothing received on the connection for " + ms + " ms", {}});
  }
}

// True when some stream still being read has consumed all of Inbound, so only the server can move
// it forward.
bool TH2Connection::Starving() const {
  for (const auto& [id, stream] : streams_) {
    std::lock_guard lock(stream->Mutex);
    if (!stream->Abandoned && stream->ReadFrom == stream->Inbound.size()) return true;
  }
  return false;
}

// The earlier of the SETTINGS deadline and the silence deadline; the silence deadline applies only
// while streams are open.
std::optional<std::chrono::steady_clock::time_point> TH2Connection::NextDeadline() const {
  if (failure_ || limits_.TimeOut.count() <= 0) return std::nullopt;
  std::optional<std::chrono::steady_clock::time_point> next = settings_due_;
  if (!streams_.empty()) {
    const auto silence = heard_ + limits_.TimeOut;
    next = next ? std::min(*next, silence) : silence;
  }
  return next;
}

// The smaller of the server's limit and this side's, less the open streams: server 100, own 10 and
// 4 open leave 6. Before the server's SETTINGS arrive, its limit is the MaxStreams set in the
// constructor.
size_t TH2Connection::FreeStreams() const {
  if (failure_ || going_away_) return 0;
  const uint32_t server =
      nghttp2_session_get_remote_settings(session_, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
  const size_t limit = std::min<size_t>(server, limits_.MaxStreams);
  return limit > streams_.size() ? limit - streams_.size() : 0;
}

// Prefers the library's or a sent GOAWAY's own words when any were kept.
TH2Failure TH2Connection::EndReason() const {
  if (!last_error_.empty()) {
    return {TKind::Http2Failed, "HTTP/2 connection failed: " + last_error_, last_error_};
  }
  return {TKind::Http2Failed, "HTTP/2 connection closed", "the connection was closed"};
}

// A GOAWAY with streams still open keeps the connection alive until they finish.
bool TH2Connection::Alive() const {
  if (failure_) return false;
  if (going_away_ && streams_.empty()) return false;
  return nghttp2_session_want_read(session_) || nghttp2_session_want_write(session_);
}

}  // namespace pellora
