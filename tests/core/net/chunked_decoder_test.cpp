// The chunked body decoder, fed from memory whole and a byte at a time.
#include "core/net/http/chunked_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace pellora {
namespace {

// Used counts the bytes the decoder accepted, so a test can check that bytes after the last chunk
// were left unconsumed.
struct TDecoded {
  std::string Body;
  size_t Used = 0;
  bool Done = false;
  bool Failed = false;
};

// Feeds `wire` in pieces of `piece` bytes until the decoder stops taking them.
TDecoded Decode(const std::string& wire, size_t piece) {
  TChunkedDecoder decoder;
  TDecoded result;
  const auto output = [&](const char* data, size_t size) { result.Body.append(data, size); };
  // The loop stops as soon as the decoder takes less than it was offered, or reports Done or
  // Failed. This keeps Used at the exact end of the body even when more data follows.
  while (result.Used < wire.size()) {
    const size_t size = std::min(piece, wire.size() - result.Used);
    const size_t used = decoder.Feed(wire.data() + result.Used, size, output);
    result.Used += used;
    if (used < size || decoder.Done() || decoder.Failed()) break;
  }
  result.Done = decoder.Done();
  result.Failed = decoder.Failed();
  return result;
}

TEST(ChunkedDecoder, BodiesAndWhereTheyEnd) {
  const struct {
    const char* name;
    std::string wire;
    std::string body;
    // Example for "two chunks": 3 + 7 + 3 + 8 + 3 + 2 gives 26 bytes.
    size_t used;  // the bytes after the body are not taken
  } cases[] = {
      {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", 26},
      {"upper and lower hex", "A\r\n0123456789\r\nb\r\nabcdefghijk\r\n0\r\n\r\n",
       "0123456789abcdefghijk", 36},
      {"extensions skipped", "5;name=value;x\r\nhello\r\n0;last\r\n\r\n", "hello", 33},
      {"blank before an extension", "5 \t;x\r\nhello\r\n0\r\n\r\n", "hello", 19},
      {"trailer skipped", "3\r\nabc\r\n0\r\nExpires: never\r\nX: y\r\n\r\n", "abc", 35},
      {"bare line feeds", "3\nabc\n0\n\n", "abc", 9},
      {"leading zeros", "0005\r\nhello\r\n0\r\n\r\n", "hello", 18},
      {"empty body", "0\r\n\r\n", "", 5},
      {"what follows stays", "1\r\nx\r\n0\r\n\r\nHTTP/1.1 200 OK\r\n", "x", 11},
  };
  for (const auto& c : cases) {
    // The wire is fed whole, one byte at a time, and in 4-byte pieces. Between them, every line
    // end and CR/LF pair gets split somewhere.
    for (const size_t piece : {c.wire.size(), size_t{1}, size_t{4}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const TDecoded decoded = Decode(c.wire, piece);
      EXPECT_TRUE(decoded.Done);
      EXPECT_FALSE(decoded.Failed);
      EXPECT_EQ(decoded.Body, c.body);
      EXPECT_EQ(decoded.Used, c.used);
    }
  }
}

TEST(ChunkedDecoder, MalformedFramingFails) {
  const struct {
    const char* name;
    std::string wire;
  } cases[] = {
      {"no size", "\r\nhello\r\n0\r\n\r\n"},
      {"not hexadecimal", "g\r\nhello\r\n0\r\n\r\n"},
      {"sign", "+5\r\nhello\r\n0\r\n\r\n"},
      {"blank first", " 5\r\nhello\r\n0\r\n\r\n"},
      {"text after the size", "5 5\r\nhello\r\n0\r\n\r\n"},
      {"overflowing size", "8000000000000000\r\nx\r\n"},
      {"overlong size", std::string(40, 'f') + "\r\nx"},
      {"chunk longer than its size", "3\r\nhello\r\n0\r\n\r\n"},
      {"CR without LF after data", "3\r\nabc\rx0\r\n\r\n"},
      {"bare CR inside a size line", "5\rx\r\nhello\r\n"},
      {"NUL in a size line", std::string("5\0\r\nhello\r\n", 11)},
      {"size line without end", "5" + std::string(TChunkedDecoder::kMaxLineLength, ';')},
      {"endless trailer", "0\r\n" + std::string(20, 'X') +
                              [] {
                                std::string lines;
                                for (int i = 0; i < 2000; ++i)
                                  lines += "Trailer-Field: " + std::string(30, 'v') + "\r\n";
                                return lines;
                              }()},
  };
  for (const auto& c : cases) {
    // Each case must fail both when fed whole and when fed one byte at a time.
    for (const size_t piece : {c.wire.size(), size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const TDecoded decoded = Decode(c.wire, piece);
      EXPECT_TRUE(decoded.Failed);
      EXPECT_FALSE(decoded.Done);
    }
  }
  // Error gives the reason for a failed Feed. "zz" has no hexadecimal digit at all.
  TChunkedDecoder decoder;
  decoder.Feed("zz\r\n", 4, [](const char*, size_t) {});
  EXPECT_EQ(decoder.Error(), "a chunk size line does not start with a hexadecimal size");
}

// 7fffffffffffffff (2^63 - 1) is accepted, while 8000000000000000 (2^63) above fails as
// overflowing. Running out of input mid-chunk counts as neither done nor failed.
TEST(ChunkedDecoder, ALargestSizeIsAcceptedAndACutBodyIsNotDone) {
  const std::string wire = "7fffffffffffffff\r\npartial";
  const TDecoded decoded = Decode(wire, wire.size());
  EXPECT_FALSE(decoded.Failed);
  EXPECT_FALSE(decoded.Done);
  EXPECT_EQ(decoded.Body, "partial");
}

}  // namespace
}  // namespace pellora
