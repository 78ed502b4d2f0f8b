#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net/base/text_fields.h"  // TrimBlanks

namespace pellora {

// A reply header as text ("HTTP/1.1 200 OK\r\nName: value\r\n...\r\n\r\n"), taken
// apart: the status line and every field in the order the server sent it. Built
// from memory, so what a server may send can be tried without a socket.
struct TReplyHeader {
  std::string Version;  // "HTTP/1.1", as sent
  int32_t Code = 0;     // 0 when the status line is none (see ParseStatusLine)
  // Field names as sent; values without the blanks around them. A line that
  // starts with a blank continues the field before it (joined by one blank).
  std::vector<std::pair<std::string, std::string>> Fields;

  // Every value of the field `name` (case-insensitive), in order.
  std::vector<std::string> Values(std::string_view name) const;
  // The value of a field that may appear once; nullopt when it is absent.
  // Several occurrences give the first.
  std::optional<std::string> Value(std::string_view name) const;
  bool Has(std::string_view name) const { return Value(name).has_value(); }
};

// A status line read by the one rule every reply is judged by: "HTTP/" 1*DIGIT "."
// 1*DIGIT (or "HTTP/2", as an HTTP/2 reply is written) SP 3DIGIT (100 to 999), then
// the end or SP and a reason phrase of
// printable text (tabs and bytes above 127 allowed). Anything else (a sign, a
// fourth digit, a NUL or another control byte, another protocol's name) is no
// status line: nullopt.
struct TStatusLine {
  int32_t Code = 0;
  std::string_view Reason;
};
std::optional<TStatusLine> ParseStatusLine(std::string_view line);

// Never throws: a line without a colon is left out, a status line that
// ParseStatusLine does not read gives Code 0.
TReplyHeader ParseReplyHeader(std::string_view text);

// Whether two header field names are the same name (ASCII, case-insensitive).
bool SameFieldName(std::string_view a, std::string_view b);

}  // namespace pellora
