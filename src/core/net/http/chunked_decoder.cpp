/*
 * Feed runs a state machine over the incoming bytes: a size line, that many data bytes, their CR
 * LF, and again, until a zero size leads into trailer lines that end at an empty line. A line
 * split across calls is gathered in line_ and finished by a later Feed. Fail stops it for good,
 * and later Feed calls take nothing.
 */
#include "core/net/http/chunked_decoder.h"

#include <algorithm>
#include <cstring>

#include "core/net/base/text_fields.h"

namespace pellora {

void TChunkedDecoder::Fail(std::string why) {
  state_ = TState::Failed;
  error_ = std::move(why);
}

bool TChunkedDecoder::TakeLine(const char* data, size_t size, size_t& used) {
  const char* const start = data + used;
  const char* const end = data + size;
  // Takes up to the LF, or everything left when no LF came yet; a partial line stays in line_ for
  // the next call.
  const char* const lf = static_cast<const char*>(std::memchr(start, '\n', end - start));
  const size_t take = static_cast<size_t>((lf != nullptr ? lf : end) - start);
  // Checked before appending, so line_ never grows past kMaxLineLength; the LF itself is not
  // counted.
  if (line_.size() + take > kMaxLineLength) {
    Fail("a line of the chunked framing is longer than " + std::to_string(kMaxLineLength) +
         " bytes");
    return false;
  }
  line_.append(start, take);
  used += take;
  if (lf == nullptr) return false;
  ++used;  // the LF
  // A bare LF also ends a line; only one CR before it is dropped, so any other CR in the line
  // fails.
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  if (line_.find_first_of(std::string_view("\r\0", 2)) != std::string::npos) {
    Fail("a line of the chunked framing holds a CR or NUL");
    return false;
  }
  return true;
}

void TChunkedDecoder::SizeLineEnded() {
  size_t i = 0;
  int64_t size = 0;
  for (; i < line_.size(); ++i) {
    const int digit = HexDigitValue(line_[i]);
    if (digit < 0) break;
    // Guards size * 16 + digit: "8000000000000000" has 0x800000000000000 after fifteen digits,
    // which is above INT64_MAX >> 4, so it fails.
    if (size > (INT64_MAX >> 4)) return Fail("a chunk size does not fit 63 bits");
    size = size * 16 + digit;
  }
  if (i == 0) return Fail("a chunk size line does not start with a hexadecimal size");
  while (i < line_.size() && (line_[i] == ' ' || line_[i] == '\t')) ++i;
  // Whatever follows a ';' is a chunk extension, which says nothing about the body.
  if (i < line_.size() && line_[i] != ';') return Fail("a chunk size line has text after the size");
  left_ = size;
  // A zero size is the last chunk, so Data is only entered with left_ above zero.
  state_ = size == 0 ? TState::Trailer : TState::Data;
}

void TChunkedDecoder::TrailerLineEnded() {
  if (line_.empty()) {
    state_ = TState::Done;
    return;
  }
  // Every trailer line counts as if it ended in CR LF, even one that ended in a bare LF.
  trailer_size_ += line_.size() + 2;
  if (trailer_size_ > kMaxTrailerSize) {
    Fail("the trailer of the chunked body is longer than " + std::to_string(kMaxTrailerSize) +
         " bytes");
  }
}

size_t TChunkedDecoder::Feed(const char* data, size_t size, const TOutput& output) {
  size_t used = 0;
  while (used < size) {
    switch (state_) {
      case TState::Done:
      case TState::Failed:
        return used;
      case TState::SizeLine:
      case TState::Trailer:
        if (!TakeLine(data, size, used)) break;
        if (state_ == TState::SizeLine) {
          SizeLineEnded();
        } else {
          TrailerLineEnded();
        }
        line_.clear();
        break;
      case TState::Data: {
        // At least one byte, since used < size and left_ > 0 here.
        const size_t take = static_cast<size_t>(std::min<int64_t>(left_, size - used));
        output(data + used, take);
        used += take;
        left_ -= static_cast<int64_t>(take);
        if (left_ == 0) {
          state_ = TState::DataEnd;
          seen_cr_ = false;
        }
        break;
      }
      case TState::DataEnd: {
        // One CR is allowed before the LF; a bare LF is accepted, while a second CR or any other
        // byte fails.
        const char c = data[used++];
        if (c == '\r' && !seen_cr_) {
          seen_cr_ = true;
        } else if (c == '\n') {
          state_ = TState::SizeLine;
        } else {
          Fail("a chunk is not followed by a line end");
        }
        break;
      }
    }
  }
  return used;
}

}  // namespace pellora
