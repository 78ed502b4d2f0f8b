#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellora {

// `text` as a JSON string, quotes included. Text is taken as UTF-8: every byte
// that is not part of well-formed UTF-8 (a stray byte, a cut or overlong
// sequence, a surrogate, a code point past U+10FFFF) becomes U+FFFD, so the result
// is valid JSON in valid UTF-8 whatever bytes a URL or a path holds. Quotes and
// backslashes are escaped, and so is every character a terminal acts on: C0 and
// C1 controls, DEL, the line and paragraph separators and the bidirectional
// controls (as \n, \t ... or \u00XX, \u202E ...). The value read back is the text
// itself, unless it held bytes that are no UTF-8.
std::string JsonString(std::string_view text);

// One JSON object as one line of text (members in the order added), for output
// that a script reads a line at a time.
class TJsonLine {
 public:
  TJsonLine& Text(std::string_view name, std::string_view value);
  TJsonLine& Integer(std::string_view name, int64_t value);
  TJsonLine& Flag(std::string_view name, bool value);
  TJsonLine& Null(std::string_view name);
  // A duration as seconds with three decimals ("12.345").
  TJsonLine& Seconds(std::string_view name, std::chrono::milliseconds value);

  // The object and a line feed.
  std::string Line() const { return Members + "}\n"; }

 private:
  TJsonLine& Member(std::string_view name, const std::string& value);

  std::string Members = "{";
};

}  // namespace pellora
