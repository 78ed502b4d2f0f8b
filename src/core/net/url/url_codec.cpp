/*
 * Form-encodes and decodes text byte by byte; Decode turns Encode's output back into the original
 * and copies malformed escapes as they stand.
 */
#include "core/net/url/url_codec.h"

#include "core/net/base/text_fields.h"

namespace pellora {

std::string TUrlCodec::Encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9')) {
      result += c;
    } else if (byte == ' ') {
      result += '+';
    } else {
      result += '%';
      // The high nibble comes first, then the low one: byte 0xE9 gives "%e9", and "/" (0x2F) gives
      // "%2f".
      result += kHex[byte >> 4];
      result += kHex[byte & 0x0f];
    }
  }
  return result;
}

std::string TUrlCodec::Decode(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      result += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
               HexDigitValue(text[i + 2]) >= 0) {
      result += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace pellora
