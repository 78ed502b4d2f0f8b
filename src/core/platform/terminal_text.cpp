#include "core/platform/terminal_text.h"

#include <cstdint>

#include "core/platform/text_codec.h"

namespace pellora {

namespace {

// C0 and C1 controls and DEL act on a terminal; line break and tab only lay out.
bool IsControl(uint32_t code) {
  return (code < 0x20 && code != '\n' && code != '\t') || (code >= 0x7F && code <= 0x9F);
}

}  // namespace

std::string TerminalText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = Utf8CharAt(text, at, code);
    if (length > 0 && !IsControl(code)) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    // The bytes of a control character, or one byte that starts no character.
    for (const size_t end = at + (length > 0 ? length : 1); at < end; ++at) {
      const auto c = static_cast<unsigned char>(text[at]);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace pellora
