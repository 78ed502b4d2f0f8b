/*
 * Builds JSON text one line at a time. JsonString decodes the input as UTF-8 with Utf8CharAt and
 * escapes or replaces each character. TJsonLine adds members to a string that starts as "{". Each
 * typed setter formats its value and passes it to Member, and Line closes the object.
 */
#include "core/platform/json_line.h"

#include <cstdio>

#include "core/platform/terminal_text.h"
#include "core/platform/text_codec.h"

namespace pellora {

namespace {

// Characters written as \u escapes: those a terminal acts on, and the line and
// paragraph separators, which some readers take for line ends.
bool Escaped(uint32_t code) {
  return code < 0x20 || IsTerminalControl(code) || code == 0x2028 || code == 0x2029;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  json.reserve(text.size() + 2);
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = Utf8CharAt(text, at, code);
    // Utf8CharAt returns 0 when no valid character starts at this byte. Only that one byte is
    // replaced, and decoding resumes at the next byte.
    if (length == 0) {
      json += "\xef\xbf\xbd";  // U+FFFD for the byte that starts no character
      ++at;
      continue;
    }
    const std::string_view character = text.substr(at, length);
    at += length;
    if (code == '"' || code == '\\') {
      json += '\\';
      json += character;
    } else if (code == '\n') {
      json += "\\n";
    } else if (code == '\r') {
      json += "\\r";
    } else if (code == '\t') {
      json += "\\t";
    } else if (Escaped(code)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
      json += escape;
    } else {
      json += character;
    }
  }
  json += '"';
  return json;
}

TJsonLine& TJsonLine::Member(std::string_view name, const std::string& value) {
  // A size above 1 means a member already follows the "{", so a comma is needed.
  if (Members.size() > 1) Members += ',';
  Members += JsonString(name);
  Members += ':';
  Members += value;
  return *this;
}

TJsonLine& TJsonLine::Text(std::string_view name, std::string_view value) {
  return Member(name, JsonString(value));
}

TJsonLine& TJsonLine::Integer(std::string_view name, int64_t value) {
  return Member(name, std::to_string(value));
}

TJsonLine& TJsonLine::Flag(std::string_view name, bool value) {
  return Member(name, value ? "true" : "false");
}

TJsonLine& TJsonLine::Null(std::string_view name) {
  return Member(name, "null");
}

TJsonLine& TJsonLine::Seconds(std::string_view name, std::chrono::milliseconds value) {
  // Integer arithmetic: a locale's decimal comma never gets into the number.
  const int64_t ms = value.count();
  // The magnitude is negated in unsigned arithmetic, so even the most negative count does not
  // overflow.
  const uint64_t magnitude = ms < 0 ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
  char text[32];
  // For example, 12345 ms gives "12.345" and -1500 ms gives "-1.500".
  std::snprintf(text, sizeof text, "%s%llu.%03llu", ms < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 1000),
                static_cast<unsigned long long>(magnitude % 1000));
  return Member(name, text);
}

}  // namespace pellora
