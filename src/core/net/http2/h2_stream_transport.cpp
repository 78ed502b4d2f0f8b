/*
 * Presents one HTTP/2 stream as a socket's transport. Send gathers the HTTP/1.x request head until
 * its empty line, turns it into the stream's fields and hands the stream to the session once.
 * Receive reads the stream's Inbound under its Mutex, returning bytes, then 0 at END_STREAM, a
 * failure as EPROTO, or EAGAIN while waiting. Body bytes read are reported through the session's
 * Took so the flow-control windows reopen. Shutdown, which the destructor also calls, abandons the
 * stream exactly once.
 */
#include "core/net/http2/h2_stream_transport.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/net/http2/h2_request_head.h"
#include "core/net/http2/h2_session.h"

namespace pellora {

namespace {

// A request head is short; one this long is no head the exchange wrote.
constexpr size_t kMaxRequestHead = 1 << 20;
// What an emptied reply buffer may keep for the next bytes.
constexpr size_t kKeptBuffer = 64 << 10;

}  // namespace

TH2StreamTransport::TH2StreamTransport(std::shared_ptr<TH2Session> session,
                                       std::shared_ptr<TH2Stream> stream)
    : session_(std::move(session)), stream_(std::move(stream)) {}

TH2StreamTransport::~TH2StreamTransport() {
  Shutdown();
}

// The cause is kept for Failure(), and EPROTO marks the -1 as a failure rather than a wait.
ssize_t TH2StreamTransport::Fail(TFailure failure) {
  failure_ = std::move(failure);
  errno = EPROTO;
  return -1;
}

ssize_t TH2StreamTransport::Send(const char* data, size_t size) {
  using TKind = TSockCause::TKind;
  // Once the head has gone out, any further bytes would be a body.
  if (submitted_) {
    return Fail({TKind::Http2Failed, "A request body is not sent over HTTP/2",
                 "a request body is not sent over HTTP/2"});
  }
  head_.append(data, size);
  const size_t end = RequestHeadEnd(head_);
  if (end == std::string::npos) {
    if (head_.size() > kMaxRequestHead) {
      return Fail({TKind::Http2Failed, "Request head too long", "the request head is too long"});
    }
    // Every byte is reported as taken while the head is incomplete, so the caller goes on sending.
    return static_cast<ssize_t>(size);
  }
  // Bytes past the empty line are a body; only a head ending exactly with this chunk is submitted.
  if (end != head_.size()) {
    return Fail({TKind::Http2Failed, "A request body is not sent over HTTP/2",
                 "a request body is not sent over HTTP/2"});
  }
  try {
    // Nobody else looks at the stream before it is submitted.
    stream_->Request = Http2RequestFields(head_, "https");
  } catch (const ESockError& error) {
    return Fail({TKind::Http2Failed, error.what(), error.what()});
  }
  head_.clear();
  submitted_ = true;
  session_->Submit(stream_);
  return static_cast<ssize_t>(size);
}

ssize_t TH2StreamTransport::Receive(char* data, size_t size) {
  using TKind = TSockCause::TKind;
  TH2Stream& stream = *stream_;
  std::unique_lock lock(stream.Mutex);
  // Clearing the eventfd here lets the reader's next poll sleep until the connection writes it
  // again.
  if (stream.Signaled) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = ::read(stream.WakeFd, &count, sizeof count);
    stream.Signaled = false;
  }
  const size_t unread = stream.Inbound.size() - stream.ReadFrom;
  if (unread > 0) {
    const size_t n = std::min(size, unread);
    std::memcpy(data, stream.Inbound.data() + stream.ReadFrom, n);
    stream.ReadFrom += n;
    // Header text always sits first in Inbound. If HeadTextUnread is 100 and n is 300, then 100
    // bytes are head and 200 are body reported to the windows.
    const size_t head = std::min(n, stream.HeadTextUnread);
    stream.HeadTextUnread -= head;
    if (stream.ReadFrom == stream.Inbound.size()) {
      // A large buffer goes back at once: a hundred streams must not each keep one.
      if (stream.Inbound.capacity() > kKeptBuffer) {
        std::string().swap(stream.Inbound);
      } else {
        stream.Inbound.clear();
      }
      stream.ReadFrom = 0;
    } else if (stream.ReadFrom >= (64 << 10) && stream.ReadFrom * 2 >= stream.Inbound.size()) {
      stream.Inbound.erase(0, stream.ReadFrom);
      stream.ReadFrom = 0;
    }
    if (n > head) {
      stream.Unreported += n - head;
      session_->Took(stream, n - head);
    }
    return static_cast<ssize_t>(n);
  }
  // End, failure and close count only after every received byte has been read, so bytes that came
  // before a reset still reach the reader.
  if (stream.Ended) return 0;
  if (stream.Failure) {
    const TH2Failure failure = *stream.Failure;
    lock.unlock();
    return Fail({failure.Kind, failure.Text, failure.Detail});
  }
  if (stream.Closed) {
    lock.unlock();
    return Fail({TKind::Http2Failed, "Stream closed before its reply ended",
                 "the stream closed before its reply ended"});
  }
  // ReaderWaiting asks the connection to write WakeFd when more comes.
  stream.ReaderWaiting = true;
  errno = EAGAIN;
  return -1;
}

short TH2StreamTransport::WaitEvents(short) const {
  // Only a reply is waited for: a request goes to the session at once.
  return POLLIN;
}

size_t TH2StreamTransport::Buffered() const {
  std::lock_guard lock(stream_->Mutex);
  return stream_->Inbound.size() - stream_->ReadFrom;
}

void TH2StreamTransport::Shutdown() {
  // Guards against a second abandon when the owner shuts down and the destructor then calls
  // Shutdown again.
  if (shut_) return;
  shut_ = true;
  session_->Abandon(stream_);
}

}  // namespace pellora
