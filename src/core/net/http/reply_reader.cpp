#include "core/net/http/reply_reader.h"

#include <algorithm>
#include <chrono>

#include "core/net/base/text_fields.h"
#include "core/net/http/chunked_decoder.h"

namespace pellora {

namespace {

bool IsBlankLine(const std::string& line) {
  return line == "\n" || line == "\r\n";
}

}  // namespace

namespace {

// A header that keeps coming a line at a time past its deadline.
EAbortError HeaderTooSlow(const TStreamSocket& socket) {
  TSockCause cause = socket.CauseOf(TSockCause::TKind::TimedOut);
  cause.LineUnfinished = true;
  return EAbortError("Reply header not complete within " + std::to_string(socket.TimeOut) +
                         " ms, although bytes were arriving",
                     cause);
}

}  // namespace

std::string ReceiveHeaderBlock(TStreamSocket& socket, size_t limit, size_t& used,
                               THeaderDeadline& deadline) {
  using Clock = std::chrono::steady_clock;
  const uint32_t period = socket.TimeOut;
  // Each line is read within what is left of the period; the socket's own
  // time-out is given back however the block ends.
  struct TRestore {
    TStreamSocket& Socket;
    uint32_t Period;
    ~TRestore() { Socket.TimeOut = Period; }
  } restore{socket, period};
  std::string block;
  for (;;) {
    if (deadline.At) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline.At - Clock::now())
              .count();
      if (left <= 0) {
        socket.TimeOut = period;
        throw HeaderTooSlow(socket);
      }
      socket.TimeOut = static_cast<uint32_t>(left);
    }
    std::string line;
    try {
      line = socket.ReadLn();
    } catch (const EAbortError& error) {
      socket.TimeOut = period;
      if (!deadline.At || !socket.TimedOut()) throw;
      if (error.Cause.LineUnfinished || deadline.MoreCame) throw HeaderTooSlow(socket);
      // Nothing came after its first line: a silence of the whole period.
      throw EAbortError(error.what(), socket.CauseOf(TSockCause::TKind::TimedOut));
    }
    // Silence before the reply is bounded by the time-out; once it has begun,
    // the whole header gets one period, however its lines trickle in.
    if (deadline.At) {
      deadline.MoreCame = true;
    } else if (period > 0 && !line.empty()) {
      deadline.At = Clock::now() + std::chrono::milliseconds(period);
    }
    if (line.empty()) {
      if (block.empty()) {
        throw ESockError("Connection closed without a reply",
                         socket.CauseOf(TSockCause::TKind::ClosedWithoutReply));
      }
      throw ESockError("Connection closed before the end of the reply header",
                       socket.CauseOf(TSockCause::TKind::ClosedInReply));
    }
    used += line.size();
    if (used > limit) {
      throw ESockError("Reply header longer than " + std::to_string(limit) + " bytes");
    }
    block += line;
    if (IsBlankLine(line)) return block;
  }
}

std::optional<TStatusLine> StatusLineOf(std::string_view header) {
  std::string_view status = header.substr(0, header.find('\n'));
  if (!status.empty() && status.back() == '\r') status.remove_suffix(1);
  return ParseStatusLine(status);
}

int32_t StatusCodeOf(std::string_view header) {
  const std::optional<TStatusLine> status = StatusLineOf(header);
  return status ? status->Code : 0;
}

namespace {

// Where the connection itself says where a reply ends (an HTTP/2 stream), a body of
// the announced length is whole only once that end has come: a reset or a byte
// more instead means the server never finished it.
void AwaitReplyEnd(TStreamSocket& socket, int64_t received) {
  const TStreamSocket::TReceiveEnd end = socket.ReceiveInto(
      [received](const char*, size_t, bool&) -> size_t {
        throw ESockError("Reply cut: its body carries more than the " + std::to_string(received) +
                             " bytes its header says",
                         TSockCause::TKind::ReplyUntrusted,
                         "its body carries more than its header says");
      },
      "Socket send aborted");
  if (end != TStreamSocket::TReceiveEnd::Closed) {
    throw ESockError("Reply did not end after its body", TSockCause::TKind::ReplyUntrusted,
                     "it did not end after its body");
  }
}

}  // namespace

bool ReceiveReplyBody(TStreamSocket& socket, const TBodyFraming& framing, TBodyOutput& output,
                      const TBodySeen& seen) {
  using TKind = TBodyFraming::TKind;
  socket.ReceivedCount = 0;
  if (framing.Kind == TKind::None) return true;
  if (framing.Kind == TKind::Length && framing.Length == 0) {
    if (socket.EndsReply()) AwaitReplyEnd(socket, 0);
    return true;
  }
  TChunkedDecoder chunks;
  // Never more than the output takes.
  const auto write = [&](const char* data, size_t size) {
    size = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), output.Room()));
    if (size == 0) return;
    output.Write(data, size);
    socket.ReceivedCount = output.Written();
    if (seen) seen(data, size);
  };
  // A chunked body that must carry exactly framing.Length bytes (the rest of a file
  // a range asked for) never writes one past them.
  const auto write_within_length = [&](const char* data, size_t size) {
    if (framing.Length >= 0 && static_cast<int64_t>(size) > framing.Length - output.Written()) {
      throw ESockError("Reply cut: its chunked body carries more than the " +
                       std::to_string(framing.Length) + " bytes its header says");
    }
    write(data, size);
  };
  const TStreamSocket::TReceiveEnd end = socket.ReceiveInto(
      [&](const char* data, size_t size, bool& done) -> size_t {
        size_t take = size;
        switch (framing.Kind) {
          case TKind::Length:
            take = static_cast<size_t>(
                std::min<int64_t>(framing.Length - output.Written(), static_cast<int64_t>(size)));
            write(data, take);
            done = output.Written() == framing.Length;
            break;
          case TKind::Chunked:
            take = chunks.Feed(data, size, write_within_length);
            done = chunks.Done() || chunks.Failed();
            break;
          default:
            write(data, size);
            break;
        }
        if (output.Room() <= 0) done = true;
        return take;
      },
      output.InMemory() ? "Socket capture aborted" : "Socket send aborted");
  if (chunks.Failed())
    throw ESockError("Reply cut: its chunked body is malformed: " + chunks.Error());
  if (end == TStreamSocket::TReceiveEnd::Complete) {
    const bool whole = framing.Kind == TKind::Length    ? output.Written() == framing.Length
                       : framing.Kind == TKind::Chunked ? chunks.Done()
                                                        : false;
    if (!whole) return false;  // the output took all it takes
    if (framing.Kind == TKind::Chunked && framing.Length >= 0 &&
        output.Written() != framing.Length) {
      throw ESockError("Reply cut: its chunked body carries " + std::to_string(output.Written()) +
                       " of the " + std::to_string(framing.Length) + " bytes its header says");
    }
    if (socket.EndsReply()) AwaitReplyEnd(socket, output.Written());
    return true;
  }
  const std::string received = std::to_string(output.Written());
  TSockCause cut = socket.CauseOf(TSockCause::TKind::ClosedInReply);
  cut.BodyReceived = output.Written();
  cut.BodyLength = framing.Length;
  switch (framing.Kind) {
    case TKind::Length:
      throw ESockError("Connection closed after " + received + " of " +
                           std::to_string(framing.Length) + " bytes of the body",
                       cut);
    case TKind::Chunked:
      throw ESockError(
          "Connection closed in the middle of the chunked body, after " + received + " bytes", cut);
    default:
      if (end == TStreamSocket::TReceiveEnd::Cut) {
        throw ESockError("Connection closed without TLS close_notify after " + received +
                             " bytes of a body without a length: it may be cut",
                         cut);
      }
  }
  return true;
}

}  // namespace pellora
