#include "core/platform/terminal_text.h"

#include <cstdint>

#include "core/platform/text_codec.h"

namespace pellora {

// C0 and C1 controls and DEL act on a terminal; line break and tab only lay out.
// The bidirectional marks, embeddings, overrides and isolates act on whatever
// shows the text: they reorder what follows them, so a server's words could make
// a name or a number read backwards.
bool IsTerminalControl(uint32_t code) {
  return (code < 0x20 && code != '\n' && code != '\t') || (code >= 0x7F && code <= 0x9F) ||
         code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

namespace {

// Code points that terminals draw two columns wide.
bool IsWide(uint32_t code) {
  static constexpr struct {
    uint32_t First, Last;
  } kWide[] = {
      {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23F3},
      {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x26A1, 0x26FD},
      {0x2705, 0x27BF},   {0x2B1B, 0x2B55},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
      {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
      {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
      {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x18CFF}, {0x1B000, 0x1B2FF},
      {0x1F000, 0x1FAFF}, {0x20000, 0x3FFFD},
  };
  for (const auto& range : kWide) {
    if (code >= range.First && code <= range.Last) return true;
  }
  return false;
}

// The columns of the character at `text[at]`, and its length in `length`.
size_t ColumnsAt(std::string_view text, size_t at, size_t& length) {
  uint32_t code = 0;
  length = Utf8CharAt(text, at, code);
  if (length == 0) {
    length = 1;  // a byte that starts no character: as TerminalText shows it
    return 4;
  }
  return IsWide(code) ? 2 : 1;
}

// "…" is of ambiguous width: some terminals give it two columns.
constexpr std::string_view kCut = "…";
constexpr size_t kCutColumns = 2;

}  // namespace

size_t TerminalColumns(std::string_view text) {
  size_t columns = 0;
  for (size_t at = 0, length = 0; at < text.size(); at += length) {
    columns += ColumnsAt(text, at, length);
  }
  return columns;
}

std::string KeepEndColumns(std::string_view text, size_t columns) {
  if (TerminalColumns(text) <= columns) return std::string(text);
  if (columns <= kCutColumns) return {};
  // Characters are dropped from the start until the rest and "…" fit.
  size_t rest = TerminalColumns(text);
  size_t at = 0;
  while (at < text.size() && rest + kCutColumns > columns) {
    size_t length = 0;
    rest -= ColumnsAt(text, at, length);
    at += length;
  }
  if (at >= text.size()) return {};
  return std::string(kCut) + std::string(text.substr(at));
}

std::string TerminalText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = Utf8CharAt(text, at, code);
    if (length > 0 && !IsTerminalControl(code)) {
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
