#include "core/net/http2/h2_session.h"

#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/net/http2/h2_stream_transport.h"

namespace pellora {

namespace {

using TKind = TSockCause::TKind;
using Clock = std::chrono::steady_clock;

int NewEventFd() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0)
    throw ESockError("No descriptor left for HTTP/2: " + std::string(std::strerror(errno)));
  return fd;
}

void EmptyEventFd(int fd) {
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
}

}  // namespace

std::shared_ptr<TH2Session> TH2Session::Start(std::unique_ptr<TStreamSocket> connection,
                                              const TH2Connection::TLimits& limits,
                                              std::function<void()> changed) {
  std::shared_ptr<TH2Session> session(
      new TH2Session(std::move(connection), limits, std::move(changed)));
  session->thread_ = std::thread([raw = session.get()] { raw->Run(); });
  return session;
}

TH2Session::TH2Session(std::unique_ptr<TStreamSocket> connection,
                       const TH2Connection::TLimits& limits, std::function<void()> changed)
    : connection_(std::move(connection)),
      limits_(limits),
      changed_(std::move(changed)),
      protocol_(limits),
      wake_fd_(NewEventFd()) {}

TH2Session::~TH2Session() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    Wake();
  }
  if (thread_.joinable()) thread_.join();
  ::close(wake_fd_);
}

std::unique_ptr<TStreamSocket> TH2Session::OpenStream() {
  if (!HasRoom()) return nullptr;
  // Made before the stream takes its place, so that nothing is to be undone after.
  auto stream = std::make_shared<TH2Stream>();
  auto socket = std::make_unique<TStreamSocket>(TStreamSocket::TForAttach{});
  const int wake = NewEventFd();
  {
    std::lock_guard lock(mutex_);
    if (dead_ || closing_ || protocol_.FreeStreams() <= reserved_) {
      ::close(wake);
      return nullptr;
    }
    ++reserved_;
  }
  stream->WakeFd = wake;
  // What names the server in a failure, and what bounds the stream's waits.
  socket->Host = connection_->Host;
  socket->Port = connection_->Port;
  socket->Proxy = connection_->Proxy;
  socket->ProxyPort = connection_->ProxyPort;
  socket->Secure = true;
  socket->TimeOut = connection_->TimeOut;
  socket->Pacer = connection_->Pacer;
  socket->AbortSignal = connection_->AbortSignal;
  socket->ReportLevel = connection_->ReportLevel;
  socket->Attach(wake, std::make_unique<TH2StreamTransport>(shared_from_this(), stream));
  return socket;
}

bool TH2Session::HasRoom() const {
  std::lock_guard lock(mutex_);
  return !dead_ && !closing_ && protocol_.FreeStreams() > reserved_;
}

TH2Session::TRoom TH2Session::Room() const {
  std::lock_guard lock(mutex_);
  if (dead_ || closing_ || protocol_.GoingAway() || protocol_.Failure()) return TRoom::Gone;
  if (protocol_.FreeStreams() > reserved_) return TRoom::Free;
  return protocol_.ActiveStreams() + reserved_ == 0 ? TRoom::NoneEver : TRoom::Full;
}

size_t TH2Session::OpenStreams() const {
  std::lock_guard lock(mutex_);
  return protocol_.ActiveStreams() + reserved_;
}

void TH2Session::Submit(const std::shared_ptr<TH2Stream>& stream) {
  std::lock_guard lock(mutex_);
  if (dead_) {
    // Nobody sends it any more: it fails with the connection at once.
    stream->Submitted = true;
    --reserved_;
    protocol_.Submit(stream);
    return;
  }
  to_submit_.push_back(stream);
  Wake();
}

void TH2Session::Abandon(const std::shared_ptr<TH2Stream>& stream) {
  bool room = false;
  {
    std::lock_guard lock(mutex_);
    {
      std::lock_guard streamLock(stream->Mutex);
      if (stream->Abandoned) return;
      stream->Abandoned = true;
    }
    if (!stream->Submitted) {
      // Never handed to the connection: only its place is given back.
      const auto queued = std::find(to_submit_.begin(), to_submit_.end(), stream);
      if (queued != to_submit_.end()) to_submit_.erase(queued);
      stream->Submitted = true;
      --reserved_;
      room = true;
    } else {
      abandoned_.push_back(stream);
      Wake();
    }
  }
  if (room && changed_) changed_();
}

void TH2Session::Took(const TH2Stream& stream, size_t bytes) {
  const size_t all = unreported_.fetch_add(bytes) + bytes;
  if (stream.Unreported >= static_cast<size_t>(limits_.StreamWindow) / 2 ||
      all >= static_cast<size_t>(limits_.ConnectionWindow) / 4) {
    Wake();
  }
}

void TH2Session::Wake() {
  if (woken_.exchange(true)) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

bool TH2Session::Act() {
  // Emptied, then cleared, before the look below: a waker that finds it still set
  // has its news seen by the look; one that finds it cleared writes again, which
  // wakes the next poll. (Cleared first, a write emptied here would leave it set
  // with nothing to wake the poll: later wakers would not write.)
  EmptyEventFd(wake_fd_);
  woken_.store(false);
  unreported_.store(0);
  while (!to_submit_.empty() &&
         (protocol_.FreeStreams() > 0 || protocol_.Failure() || protocol_.GoingAway())) {
    std::shared_ptr<TH2Stream> stream = std::move(to_submit_.front());
    to_submit_.pop_front();
    stream->Submitted = true;
    --reserved_;
    protocol_.Submit(stream);
    readers_.push_back(std::move(stream));
  }
  for (const std::shared_ptr<TH2Stream>& stream : abandoned_) protocol_.Abandon(*stream);
  const bool gaveUp = !abandoned_.empty();
  abandoned_.clear();
  std::erase_if(readers_, [](const std::shared_ptr<TH2Stream>& stream) {
    std::lock_guard lock(stream->Mutex);
    return stream->Abandoned;
  });
  for (const std::shared_ptr<TH2Stream>& stream : readers_) protocol_.ReportConsumed(*stream);
  protocol_.CheckDeadlines(Clock::now());
  return gaveUp;
}

bool TH2Session::Flush(std::string& out, size_t& from, short& wait) {
  TTransport& transport = connection_->Transport();
  try {
    while (!send_closed_ && from < out.size()) {
      const ssize_t n = transport.Send(out.data() + from, out.size() - from);
      if (n > 0) {
        from += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        wait = transport.WaitEvents(POLLOUT);
        return true;
      }
      // The server closed or reset the connection. What it sent before that may
      // still wait to be read (a reply's last bytes): the receive finds how the
      // connection ended. Nothing more is sent.
      send_closed_ = true;
      break;
    }
  } catch (const ESockError& error) {
    std::lock_guard lock(mutex_);
    protocol_.Fail({TKind::Http2Failed, error.what(), error.what()});
    return false;
  }
  out.clear();
  from = 0;
  return true;
}

bool TH2Session::Drain(short& wait) {
  TTransport& transport = connection_->Transport();
  char buffer[32 << 10];
  try {
    // A bounded round, so that requests and windows are served between reads.
    for (int round = 0; round < 16; ++round) {
      const ssize_t n = transport.Receive(buffer, sizeof buffer);
      if (n > 0) {
        wait = POLLIN;
        std::lock_guard lock(mutex_);
        protocol_.Receive(buffer, static_cast<size_t>(n));
        if (protocol_.Failure()) return false;
        continue;
      }
      if (n == 0) {
        std::lock_guard lock(mutex_);
        protocol_.PeerClosed(transport.Truncated());
        return false;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        wait = transport.WaitEvents(POLLIN);
        return true;
      }
      std::lock_guard lock(mutex_);
      protocol_.PeerClosed(true);
      return false;
    }
  } catch (const ESockError& error) {
    std::lock_guard lock(mutex_);
    protocol_.Fail({TKind::Http2Failed, error.what(), error.what()});
    return false;
  }
  return true;
}

void TH2Session::Run() {
  std::string out;
  size_t from = 0;
  size_t lastOpen = 0;
  // What the last receive and the last send that could not go on wait for, each
  // kept apart: TLS says only what its latest call wanted.
  short readWait = POLLIN;
  short writeWait = POLLOUT;
  const int fd = connection_->Handle();
  TTransport& transport = connection_->Transport();
  for (;;) {
    bool notify = false;
    bool closing = false;
    bool alive = true;
    std::optional<Clock::time_point> deadline;
    {
      std::lock_guard lock(mutex_);
      notify = Act();
      closing = closing_;
      if (closing) protocol_.Terminate(NGHTTP2_NO_ERROR);
      protocol_.TakeOutput(out);
      alive = protocol_.Alive();
      const size_t open = protocol_.ActiveStreams() + reserved_;
      notify = notify || open < lastOpen || !alive;
      lastOpen = open;
      deadline = protocol_.NextDeadline();
      if (!alive || closing) dead_ = true;
    }
    if (notify && changed_) changed_();
    const bool sent = Flush(out, from, writeWait);
    if (closing || !alive || !sent) break;

    const bool outPending = from < out.size();
    const short events = static_cast<short>(readWait | (outPending ? writeWait : 0));
    pollfd fds[2] = {{fd, events, 0}, {wake_fd_, POLLIN, 0}};
    int wait = -1;
    if (transport.Buffered() > 0) {
      wait = 0;
    } else if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      wait = static_cast<int>(std::clamp<int64_t>(left.count() + 1, 0, 60000));
    }
    const int ready = ::poll(fds, 2, wait);
    if (ready < 0 && errno != EINTR) break;
    // Whatever the socket turned ready for, the receive may go on now (a send comes
    // with the next round).
    if (transport.Buffered() > 0 || fds[0].revents != 0) {
      if (!Drain(readWait)) continue;  // the next round hands the failure on and ends
    }
  }
  {
    std::lock_guard lock(mutex_);
    dead_ = true;
    if (!protocol_.Failure()) protocol_.Fail(protocol_.EndReason());
    // Streams that never got to the connection fail with it.
    for (const std::shared_ptr<TH2Stream>& stream : to_submit_) {
      stream->Submitted = true;
      --reserved_;
      protocol_.Submit(stream);
    }
    to_submit_.clear();
  }
  if (changed_) changed_();
  try {
    connection_->Disconnect();
  } catch (...) {
    // The connection is over either way.
  }
}

}  // namespace pellora
