#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pellora {

// Takes a body sent with "Transfer-Encoding: chunked" apart as its bytes arrive, in
// pieces of any size, from memory: what each chunk carries goes to the output, the
// size lines, chunk extensions and trailer fields are dropped. A size line or a
// trailer line longer than kMaxLineLength, trailers beyond kMaxTrailerSize, a size
// that is not hexadecimal or does not fit 63 bits, or a chunk not followed by its
// line end make the body malformed: Failed() is then set for good and Error() says
// why. Never throws (beyond what the output throws).
class TChunkedDecoder {
 public:
  static constexpr size_t kMaxLineLength = 4096;
  static constexpr size_t kMaxTrailerSize = 65536;
  using TOutput = std::function<void(const char* data, size_t size)>;

  // Decodes from `data`; returns how many bytes belong to the body, which is all of
  // them unless the body ends (or turns out malformed) within them.
  size_t Feed(const char* data, size_t size, const TOutput& output);

  bool Done() const { return state_ == TState::Done; }
  bool Failed() const { return state_ == TState::Failed; }
  const std::string& Error() const { return error_; }

 private:
  enum class TState { SizeLine, Data, DataEnd, Trailer, Done, Failed };

  // Collects a line up to its LF; true when `line_` holds a whole line (without
  // its CR LF). `used` counts the bytes taken.
  bool TakeLine(const char* data, size_t size, size_t& used);
  void SizeLineEnded();
  void TrailerLineEnded();
  void Fail(std::string why);

  TState state_ = TState::SizeLine;
  std::string line_;
  int64_t left_ = 0;      // bytes of the current chunk still to come
  bool seen_cr_ = false;  // DataEnd: the CR after a chunk came
  size_t trailer_size_ = 0;
  std::string error_;
};

}  // namespace pellora
