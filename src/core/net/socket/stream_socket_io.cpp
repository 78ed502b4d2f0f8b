// Sending and receiving of TStreamSocket.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/net/base/winsock_message.h"
#include "core/net/socket/stream_socket.h"

namespace pellora {

namespace {

// EINTR is treated like a full or empty buffer: the caller waits and tries again.
bool WouldBlock(int err) {
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// Disarms the time-out on every way out of an operation that armed it.
template <typename Off>
struct TimerGuard {
  Off off;
  ~TimerGuard() { off(); }
};
template <typename Off>
TimerGuard(Off) -> TimerGuard<Off>;

}  // namespace

// ---------------------------------------------------------------- sending

void TStreamSocket::SendAll(const char* data, size_t length, bool count_sent) {
  // Sends through the transport until all length bytes are gone. A cancel or a send of 0 bytes
  // returns quietly with part sent, and the caller raises the cancel. Only SendFile and SendStream
  // count into SentCount.
  size_t sent = 0;
  while (sent < length) {
    if (Canceled()) return;
    const ssize_t n = transport_->Send(data + sent, length - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      if (count_sent) {
        SentCount += n;
        if (OnPacketSent) OnPacketSent(*this);
      }
      PumpIfDue();
    } else if (n == 0) {
      return;
    } else if (WouldBlock(errno)) {
      // IoEvents lets the transport ask for the direction it needs before its send can go on.
      WaitFor(fd_, IoEvents(POLLOUT));
    } else {
      RecordErrno(errno);
      // Raises ESockError for the recorded error unless it is kErrWouldBlock.
      ErrorManager(kErrWouldBlock);
    }
  }
}

void TStreamSocket::SendBuffer(const char* buffer, size_t length) {
  StatusMessage(4, "Sending Buffer");
  TimerOn();
  TimerGuard guard{[this] { TimerOff(); }};
  // length 0 means a zero-terminated buffer. A cancel during the send is raised only after SendAll
  // returns.
  if (!Canceled()) SendAll(buffer, length == 0 ? std::strlen(buffer) : length, false);
  if (Canceled()) RaiseAborted("Socket send aborted");
}

void TStreamSocket::Write(const std::string& text) {
  StatusMessage(8, "Write");
  // The whole text goes out, also beyond the size of the I/O buffer and past a zero
  // byte: a cut request would be a different request.
  if (text.empty()) {
    if (Canceled()) RaiseAborted("Socket send aborted");
    return;
  }
  SendBuffer(text.data(), text.size());
}

void TStreamSocket::Writeln(const std::string& text) {
  StatusMessage(8, "Writeln");
  Write(text + "\r\n");
}

void TStreamSocket::SendFile(const std::string& path) {
  StatusMessage(8, "SendFile");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EFileError("Cannot open file \"" + path + "\"");
  // Reads up to 64 KiB per round into buffer_. A short read is still sent. gcount 0 ends the loop
  // at end of file or on a read error, which bad() tells apart.
  while (!Canceled()) {
    file.read(buffer_.get(), kBufferSize);
    const auto got = static_cast<size_t>(file.gcount());
    if (got == 0) break;
    SendAll(buffer_.get(), got, true);
    PumpIfDue();
  }
  if (file.bad()) throw EFileError("Cannot read file \"" + path + "\"");
  if (Canceled()) RaiseAborted("Socket send aborted");
}

void TStreamSocket::SendStream(std::istream& stream) {
  StatusMessage(8, "SendStream");
  // ExpectedLength comes from seeking to the stream's end. A stream that cannot seek gives tellg
  // -1, clamped to 0.
  SentCount = 0;
  stream.clear();
  stream.seekg(0, std::ios::end);
  ExpectedLength = std::max<int64_t>(0, static_cast<int64_t>(stream.tellg()));
  stream.seekg(0, std::ios::beg);
  while (!Canceled()) {
    stream.read(buffer_.get(), kBufferSize);
    const auto got = static_cast<size_t>(stream.gcount());
    if (got == 0) break;
    const int64_t before = SentCount;
    SendAll(buffer_.get(), got, true);
    if (SentCount == before) break;  // a send of 0 bytes ends the stream
    PumpIfDue();
  }
  if (Canceled()) RaiseAborted("Socket send aborted");
}

// ---------------------------------------------------------------- receiving

ssize_t TStreamSocket::ReceiveAhead() {
  if (rx_begin_ > 0) {  // keep the pending bytes at the start, the room after them
    std::memmove(rx_.get(), rx_.get() + rx_begin_, Pending());
    rx_end_ -= rx_begin_;
    rx_begin_ = 0;
  }
  size_t room = kBufferSize - rx_end_;
  // The pacer may shrink the room to hold its rate, then learns how much of the allowed room was
  // used. A closed or failed receive reports 0.
  if (Pacer) room = Pacer->Allow(room);
  const ssize_t n = transport_->Receive(rx_.get() + rx_end_, room);
  if (Pacer) Pacer->Received(room, n > 0 ? static_cast<size_t>(n) : 0);
  if (n > 0) rx_end_ += static_cast<size_t>(n);
  return n;
}

// With count 0 it returns whatever is pending, or the result of one receive when nothing is. With
// count > 0 it waits until count bytes are pending or the peer closes, and may return fewer. Bytes
// beyond count stay for the next read.
std::string TStreamSocket::Read(uint16_t count) {
  StatusMessage(8, "Read( " + std::to_string(count) + " )");
  if (count > 0) {
    // Waits until `count` bytes are there, or the peer closes.
    while (Pending() < count) {
      if (Canceled()) RaiseAborted("Socket send aborted");
      const ssize_t n = ReceiveAhead();
      if (n == 0) break;
      if (n < 0) {
        if (!WouldBlock(errno)) {
          RecordErrno(errno);
          // A socket the system reports as not connected ends the read with what is pending,
          // without an error.
          if (last_error_ == kErrNotConnected) break;
          ErrorManager(kErrWouldBlock);
        }
        WaitFor(fd_, IoEvents(POLLIN));
      }
    }
  } else if (Pending() == 0) {
    // The result is not checked: a would-block or closed socket simply yields an empty string.
    ReceiveAhead();
  }
  const size_t take = count > 0 ? std::min<size_t>(count, Pending()) : Pending();
  std::string result(rx_.get() + rx_begin_, take);
  rx_begin_ += take;
  return result;
}

std::string TStreamSocket::ReadLn() {
  StatusMessage(8, "ReadLn");
  TimerOn();
  TimerGuard guard{[this] { TimerOff(); }};
  size_t searched = 0;  // pending bytes already known to hold no line feed
  // The period bounds the whole line, not the silence between its bytes: a line
  // that trickles in runs out of time although bytes keep coming.
  bool arrived = false;
  for (;;) {
    if (Canceled()) {
      // A time-out after part of the line arrived is told apart from silence. The cause marks the
      // line unfinished and names a reply header while one is awaited.
      if (timed_out_ && arrived) {
        cancel_.Clear();
        TSockCause cause = CauseOf(TSockCause::TKind::TimedOut);
        cause.LineUnfinished = true;
        const std::string what = Activity == TSockPhase::WaitingForReply ? "Reply header" : "Line";
        throw EAbortError(what + " not complete within " + std::to_string(TimeOut) +
                              " ms, although bytes were arriving",
                          cause);
      }
      RaiseAborted("Socket readln aborted");
    }
    const char* const start = rx_.get() + rx_begin_;
    const char* const end = rx_.get() + rx_end_;
    // Only the bytes that are new are searched, so a line that comes in many receives is not
    // scanned again from its start.
    const char* const lf = std::find(start + searched, end, '\n');
    if (lf != end) {
      // Only the line is handed out; what follows it stays for the next read.
      std::string line(start, lf + 1);
      rx_begin_ += line.size();
      return line;
    }
    searched = Pending();
    // With the 65536-byte read-ahead full and no LF in it, no receive could add room, so the line
    // fails.
    if (searched == kBufferSize) {
      throw ESockError("Line longer than " + std::to_string(kBufferSize) + " bytes received");
    }
    const ssize_t n = ReceiveAhead();
    if (n == 0) {
      DropPending();  // the peer closed in the middle of a line
      return {};
    }
    // Marks that the line has started, for the time-out message above.
    if (n > 0) arrived = true;
    if (n < 0) {
      if (WouldBlock(errno)) {
        WaitFor(fd_, IoEvents(POLLIN));
        continue;
      }
      RecordErrno(errno);
      // Not-connected returns an empty line, as a close does.
      if (last_error_ == kErrNotConnected) return {};
      ErrorManager(kErrWouldBlock);
      continue;
    }
    PumpIfDue();
  }
}

// Sends command with CRLF and reads one reply line. ReplyCode is its leading decimal digits, at
// most 10 of them, capped at INT32_MAX. "250 OK" gives 250, "9999999999 x" gives 2147483647, and a
// line without a leading digit leaves 0.
std::string TStreamSocket::Transaction(const std::string& command) {
  StatusMessage(8, "Transaction");
  ReplyCode = 0;
  Writeln(command);
  last_reply_ = ReadLn();
  if (!last_reply_.empty()) {
    StatusMessage(1, last_reply_);
    size_t digits = 0;
    while (digits < last_reply_.size() && digits < 10 && last_reply_[digits] >= '0' &&
           last_reply_[digits] <= '9') {
      ++digits;
    }
    if (digits > 0) {
      int64_t value = 0;
      for (size_t i = 0; i < digits; ++i) value = value * 10 + (last_reply_[i] - '0');
      ReplyCode = static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
    }
  }
  return last_reply_;
}

void TStreamSocket::ReceiveChunks(const std::function<bool(const char*, size_t)>& store,
                                  const char* abort_text, bool timed, int64_t limit) {
  // ReceivedCount counts this capture only; limit 0 receives nothing.
  ReceivedCount = 0;
  if (limit == 0) return;
  if (timed) TimerOn();
  TimerGuard guard{[this, timed] {
    if (timed) TimerOff();
  }};
  if (Pending() > 0) {
    // What came with the last line read belongs to this capture (up to the limit).
    size_t n = Pending();
    if (limit > 0) n = static_cast<size_t>(std::min<int64_t>(limit, static_cast<int64_t>(n)));
    const char* const data = rx_.get() + rx_begin_;
    // DropPending only resets the indexes, so data still points at the bytes. Those past the limit
    // are dropped with the rest.
    DropPending();
    ReceivedCount += static_cast<int64_t>(n);
    const bool more = store(data, n);
    if (OnPacketRecvd) OnPacketRecvd(*this);
    if (!more || ReceivedCount == limit) return;
  }
  for (;;) {
    if (Canceled()) RaiseAborted(abort_text);
    size_t room = kBufferSize;
    if (limit > 0)
      room = static_cast<size_t>(std::min<int64_t>(limit - ReceivedCount, kBufferSize));
    const ssize_t n = transport_->Receive(buffer_.get(), room);
    if (n > 0) {
      ReceivedCount += n;
      const bool more = store(buffer_.get(), static_cast<size_t>(n));
      if (OnPacketRecvd) OnPacketRecvd(*this);
      if (timed) TimerOn();  // the time-out limits silence, not the whole transfer
      if (!more || ReceivedCount == limit) return;
      PumpIfDue();
      continue;
    }
    // The peer closed: the capture ends without error, also short of the limit.
    if (n == 0) return;
    if (WouldBlock(errno)) {
      WaitFor(fd_, IoEvents(POLLIN));
      continue;
    }
    RecordErrno(errno);
    if (last_error_ == kErrNotConnected) return;
    ErrorManager(kErrWouldBlock);
  }
}

void TStreamSocket::CaptureFile(const std::string& path) {
  CaptureFile(path, -1);
}

void TStreamSocket::CaptureFile(const std::string& path, int64_t length, int64_t keepBytes) {
  StatusMessage(8, "CaptureFile");
  // Never through a link: one put where the file was made would send the body
  // into whatever file it points at.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw EFileError("Cannot create file \"" + path + "\"");
  TimerGuard closer{[fd] { ::close(fd); }};
  // Truncate only a file that has more than it keeps: truncating an empty one makes
  // some file systems flush it to disk on close, which costs more than the transfer.
  // Kept bytes that are not there are never made up as zeros.
  struct stat info {};
  // Example: a 5000-byte file with keepBytes 3000 is cut to 3000 and written from there. With
  // keepBytes 6000 it fails, since the kept bytes do not exist.
  if (::fstat(fd, &info) != 0 || info.st_size < keepBytes ||
      (info.st_size > keepBytes && ::ftruncate(fd, keepBytes) != 0) ||
      ::lseek(fd, keepBytes, SEEK_SET) != keepBytes) {
    throw EFileError("Cannot create file \"" + path + "\"");
  }
  ReceiveChunks(
      [&](const char* data, size_t size) {
        while (size > 0) {
          const ssize_t n = ::write(fd, data, size);
          // A write interrupted before any byte is retried; a short write goes on from where it
          // stopped.
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) throw EFileError("Cannot write file \"" + path + "\"");
          data += n;
          size -= static_cast<size_t>(n);
        }
        return true;
      },
      "Socket send aborted", true, length);
}

// Writes the pending bytes, then everything until the peer closes, at the end of an existing file.
// std::ios::in keeps the file from being created or truncated. No TimeOut period is armed here.
void TStreamSocket::AppendFile(const std::string& path) {
  StatusMessage(8, "Append File");
  std::ofstream file(path, std::ios::binary | std::ios::in | std::ios::ate);
  if (!file) throw EFileError("Cannot open file \"" + path + "\"");
  ReceivedCount = 0;
  if (Pending() > 0) {
    file.write(rx_.get() + rx_begin_, static_cast<std::streamsize>(Pending()));
    if (!file) throw EFileError("Cannot write file \"" + path + "\"");
    ReceivedCount += static_cast<int64_t>(Pending());
    DropPending();
  }
  while (connected_) {
    if (Canceled()) RaiseAborted("Socket send aborted");
    const ssize_t n = transport_->Receive(buffer_.get(), kBufferSize);
    if (n > 0) {
      file.write(buffer_.get(), n);
      if (!file) throw EFileError("Cannot write file \"" + path + "\"");
      ReceivedCount += n;
      if (OnPacketRecvd) OnPacketRecvd(*this);
      PumpIfDue();
    } else if (n == 0) {
      RequestCloseSocket();  // the peer closed and nothing is left unread
    } else if (WouldBlock(errno)) {
      WaitFor(fd_, IoEvents(POLLIN));
    } else {
      RecordErrno(errno);
      if (last_error_ == kErrNotConnected) break;
      ErrorManager(kErrWouldBlock);
    }
  }
  if (Canceled()) RaiseAborted("Socket send aborted");
}

void TStreamSocket::CaptureString(std::string& text, int64_t size) {
  StatusMessage(8, "Capture String");
  text.clear();
  ReceiveChunks(
      [&](const char* data, size_t length) {
        text.append(data, length);
        // Returns false once size is reached. The chunk that crosses it is kept whole, so text may
        // end up longer than size.
        return size == -1 || static_cast<int64_t>(text.size()) < size;
      },
      "Socket capture aborted", true);
}

void TStreamSocket::CaptureStream(std::ostream& stream, int64_t size) {
  StatusMessage(8, "Capture Stream");
  // The stream's size: its end, or what has been written when it cannot seek.
  int64_t stream_size = 0;
  const auto position = stream.tellp();
  if (position >= 0) {
    stream.seekp(0, std::ios::end);
    stream_size = static_cast<int64_t>(stream.tellp());
    stream.seekp(position);
  }
  ReceiveChunks(
      [&](const char* data, size_t length) {
        stream.write(data, static_cast<std::streamsize>(length));
        if (!stream) throw EFileError("Cannot write to the capture stream");
        const auto at = stream.tellp();
        stream_size = at >= 0 ? std::max<int64_t>(stream_size, at)
                              : stream_size + static_cast<int64_t>(length);
        // size counts the whole stream, including what it held before. With size -1 the lambda
        // returns false after the first chunk, which gives the single receive.
        return size != -1 && stream_size < size;
      },
      "Socket capture aborted", true);
}

TStreamSocket::TReceiveEnd TStreamSocket::ReceiveInto(const TTaker& take, const char* abort_text) {
  StatusMessage(8, "ReceiveInto");
  TimerOn();
  TimerGuard guard{[this] { TimerOff(); }};
  for (;;) {
    if (Canceled()) RaiseAborted(abort_text);
    if (Pending() == 0) {
      // With nothing pending, resetting the indexes lets the receive use the whole buffer without
      // a move.
      DropPending();
      const ssize_t n = ReceiveAhead();
      if (n == 0) return transport_->Truncated() ? TReceiveEnd::Cut : TReceiveEnd::Closed;
      if (n < 0) {
        if (WouldBlock(errno)) {
          WaitFor(fd_, IoEvents(POLLIN));
          continue;
        }
        RecordErrno(errno);
        if (last_error_ == kErrNotConnected) return TReceiveEnd::Closed;
        ErrorManager(kErrWouldBlock);
        continue;
      }
      TimerOn();  // the time-out limits silence, not the whole transfer
    }
    bool done = false;
    const size_t pending = Pending();
    // The taker's count is capped at what it was given, so rx_begin_ can never pass rx_end_.
    const size_t used = std::min(take(rx_.get() + rx_begin_, pending, done), pending);
    rx_begin_ += used;
    if (OnPacketRecvd) OnPacketRecvd(*this);
    if (done) return TReceiveEnd::Complete;
    // A taker that keeps bytes without being done would be handed the same bytes again and again,
    // so this is an error.
    if (used < pending) throw ESockError("Received bytes left unread before the end");
    PumpIfDue();
  }
}

bool TStreamSocket::ReadyForReuse() {
  cancel_.Clear();
  if (!connected_ || fd_ < 0 || Pending() > 0 || transport_->HasUnread()) return false;
  pollfd p{fd_, POLLIN, 0};
  // Nothing readable on the socket means the connection is idle and may carry the next request.
  if (::poll(&p, 1, 0) <= 0) return true;
  // Whatever arrived must belong to the transport alone (a late TLS session ticket).
  return transport_->TakeIdleTraffic();
}

// Copies lines to stream up to and including the first empty one (LF or CRLF), or until ReadLn
// returns empty on a close.
void TStreamSocket::FilterHeader(std::ostream& stream) {
  StatusMessage(8, "FilterHeader");
  for (;;) {
    const std::string line = ReadLn();
    stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (line.empty() || line == "\n" || line == "\r\n") return;
  }
}

bool TStreamSocket::DataAvailable() {
  StatusMessage(8, "Data Available");
  if (Pending() > 0 || transport_->Buffered() > 0) return true;
  char byte = 0;
  // MSG_PEEK leaves the byte in place; a closed peer (0) counts as no data.
  return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void TStreamSocket::ClearInput() {
  StatusMessage(8, "Clearing Input");
  DropPending();
  // One receive discards at most kBufferSize bytes that already arrived; anything beyond stays
  // unread.
  [[maybe_unused]] const ssize_t n = transport_->Receive(buffer_.get(), kBufferSize);
}

}  // namespace pellora
