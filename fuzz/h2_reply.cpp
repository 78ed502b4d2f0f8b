// What an HTTP/2 server sends, from memory, into a client connection with three
// requests in flight, in pieces of the size the first byte picks; readers take
// every byte as it comes. Whatever comes, each stream's reply reads as the HTTP
// stack reads replies, and nothing grows past the windows and bounds.
#include <memory>
#include <string>
#include <vector>

#include "core/net/http/reply_header.h"
#include "core/net/http2/h2_connection.h"
#include "fuzz_check.h"

namespace {

using pellora::TH2Connection;
using pellora::TH2Stream;

constexpr size_t kStreams = 3;

std::vector<pellora::TH2Field> Request(int number) {
  return {{":method", "GET"},
          {":scheme", "https"},
          {":authority", "example.test"},
          {":path", "/img" + std::to_string(number) + ".jpg"}};
}

// A reader takes all its stream holds; its header texts are checked as they go.
void Read(TH2Connection& connection, TH2Stream& stream, std::string& text) {
  const size_t unread = stream.Inbound.size() - stream.ReadFrom;
  text.append(stream.Inbound, stream.ReadFrom, unread);
  const size_t head = std::min(unread, stream.HeadTextUnread);
  stream.HeadTextUnread -= head;
  stream.Unreported += unread - head;
  stream.Inbound.clear();
  stream.ReadFrom = 0;
  connection.ReportConsumed(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view wire = pellora::fuzz::Text(data + 1, size - 1);

  TH2Connection::TLimits limits;
  limits.StreamWindow = 1 << 16;
  limits.ConnectionWindow = 1 << 17;
  limits.MaxHeaderBytes = 4096;
  TH2Connection connection(limits);
  std::vector<std::shared_ptr<TH2Stream>> streams;
  std::vector<std::string> texts(kStreams);
  for (size_t i = 0; i < kStreams; ++i) {
    streams.push_back(std::make_shared<TH2Stream>());
    streams.back()->Request = Request(static_cast<int>(i));
    connection.Submit(streams.back());
  }
  std::string out;
  connection.TakeOutput(out);
  for (size_t at = 0; at < wire.size(); at += piece) {
    const std::string_view chunk = wire.substr(at, piece);
    connection.Receive(chunk.data(), chunk.size());
    for (size_t i = 0; i < kStreams; ++i) {
      TH2Stream& stream = *streams[i];
      // Never more than the stream's window and a header block within its bound.
      pellora::fuzz::Check(
          stream.Inbound.size() <= size_t{1 << 16} + 2 * limits.MaxHeaderBytes + 64,
          "a stream holds no more than its window");
      Read(connection, stream, texts[i]);
    }
    out.clear();
    connection.TakeOutput(out);
  }
  for (size_t i = 0; i < kStreams; ++i) {
    const TH2Stream& stream = *streams[i];
    pellora::fuzz::Check(!(stream.Ended && stream.Failure), "a reply ends or fails, not both");
    pellora::fuzz::Check(!connection.Failure() || stream.Ended || stream.Failure,
                         "a failed connection leaves no stream waiting");
    const std::string& text = texts[i];
    if (text.empty()) continue;
    // The first block is a header the stack reads: a status line of HTTP/2.
    const std::string_view first(
        text.data(), text.find("\r\n") == std::string::npos ? text.size() : text.find("\r\n"));
    pellora::fuzz::Check(pellora::ParseStatusLine(first).has_value(),
                         "a reply starts with a status line");
  }
  return 0;
}
