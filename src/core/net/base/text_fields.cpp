/*
 * Helpers for the line-based protocol text of the net layer: ASCII case mapping, cutting CR LF
 * lines and delimited fields, trimming blanks, and reading hex digits. Shortened and Quoted make a
 * server's text fit for a message. They escape it through TerminalText and cut it by Utf8CharAt
 * steps, so the cut lands between whole characters. Each function works on its arguments alone,
 * and no state is shared between them.
 */
#include "core/net/base/text_fields.h"

#include <algorithm>
#include <cctype>

#include "core/platform/terminal_text.h"
#include "core/platform/text_codec.h"

namespace pellora {

std::string AsciiLower(std::string text) {
  // The lambda takes unsigned char because passing a negative char value to std::tolower is
  // undefined.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string AsciiUpper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string_view NextLine(std::string_view& text) {
  const size_t lf = text.find('\n');
  std::string_view line = text.substr(0, lf);
  // Without an LF, the whole rest is consumed; lf + 1 on npos would wrap to 0 and consume nothing.
  // Example: "ab\r\ncd" returns "ab" and leaves "cd".
  text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  // Only one trailing CR is removed, so a bare LF line ending works too.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string Shortened(std::string_view text) {
  constexpr size_t kShown = 100;
  std::string shown = TerminalText(text);
  // When the escaped whole fits in 100 bytes, it is returned without "...".
  if (shown.size() <= kShown) return shown;
  // Cut between characters and escapes, never inside one.
  shown.clear();
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    // Measuring each piece escaped keeps the limit on the shown size. The max with 1 makes the
    // loop advance even when Utf8CharAt reports a zero length.
    const size_t length = std::max<size_t>(Utf8CharAt(text, at, code), 1);
    const std::string piece = TerminalText(text.substr(at, length));
    if (shown.size() + piece.size() > kShown) break;
    shown += piece;
    at += length;
  }
  // The result can reach 103 bytes with the marker.
  return shown + "...";
}

std::string Quoted(std::string_view text) {
  return "\"" + Shortened(text) + "\"";
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string NthWord(std::string_view text, char delimiter, int n) {
  // Fields count from 1, so zero or a negative n has no field.
  if (n < 1) return {};
  size_t start = 0;
  for (int field = 1; field < n; ++field) {
    const size_t cut = text.find(delimiter, start);
    if (cut == std::string_view::npos) return {};
    start = cut + 1;
  }
  const size_t end = text.find(delimiter, start);
  // A missing closing delimiter keeps the rest of the text. Example: NthWord("a,,b", ',', 3) is
  // "b", and n = 2 gives "".
  return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

size_t NthPos(std::string_view text, char delimiter, int n) {
  int seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Example: NthPos("a:b:c", ':', 2) finds the colon at index 3 and returns 4. An n below 1
    // never matches, because seen starts counting at 1.
    if (text[i] == delimiter && ++seen == n) return i + 1;
  }
  return text.size() + 1;
}

void StreamLn(std::ostream& stream, std::string_view text) {
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Writing the raw bytes sends embedded NULs as they are. The CR LF is written the same way on
  // every platform.
  stream.write("\r\n", 2);
}

}  // namespace pellora
