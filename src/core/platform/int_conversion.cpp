/*
 * Parses and formats 32-bit integers in one strict syntax. TryStrToInt does the parsing, and
 * StrToInt turns its failure into an exception. The Wrap functions do signed arithmetic through
 * unsigned types.
 */
#include "core/platform/int_conversion.h"

namespace pellora {

std::optional<int32_t> TryStrToInt(std::string_view text) {
  size_t pos = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    pos = 1;
  }
  // This rejects both an empty text and a lone sign.
  if (pos == text.size()) return std::nullopt;
  // Accumulate in 64 bits and stop as soon as the magnitude leaves the range, so
  // any number of digits is safe.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

int32_t StrToInt(std::string_view text) {
  if (auto value = TryStrToInt(text)) return *value;
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

std::string IntToStr(int32_t value) {
  return std::to_string(value);
}

int32_t WrapAdd(int32_t a, int32_t b) {
  // Unsigned addition wraps modulo 2^32, so WrapAdd(2147483647, 1) gives -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace pellora
