/*
 * Turns reply header text into values. ParseStatusLine checks one status line by a strict rule,
 * and ParseReplyHeader uses it for the first line. ParseReplyHeader then splits the rest with
 * NextLine into fields kept in the order they came, joining continuation lines onto the field
 * before them. Values and Value find fields by SameFieldName, which ignores ASCII case. Nothing
 * here throws: lines that are not fields are dropped.
 */
#include "core/net/http/reply_header.h"

namespace pellora {

namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Moves `text` past one or more digits; false when it does not start with one.
bool SkipDigits(std::string_view& text) {
  size_t count = 0;
  while (count < text.size() && IsDigit(text[count])) ++count;
  text.remove_prefix(count);
  return count > 0;
}

}  // namespace

std::optional<TStatusLine> ParseStatusLine(std::string_view line) {
  // For "HTTP/1.1 200 OK", the steps below remove "HTTP/", then "1", ".", "1", and then the blank
  // at 504. This leaves "200 OK".
  if (!line.starts_with("HTTP/")) return std::nullopt;
  line.remove_prefix(5);
  // For "HTTP/2 " only the "2" is removed here, so the one blank is left for 504 as in the other
  // branch.
  if (line.starts_with("2 ")) {
    // HTTP/2 has no minor version: how a stream's reply is written for reading here.
    line.remove_prefix(1);
  } else {
    if (!SkipDigits(line) || !line.starts_with('.')) return std::nullopt;
    line.remove_prefix(1);
    if (!SkipDigits(line) || !line.starts_with(' ')) return std::nullopt;
  }
  line.remove_prefix(1);
  // The first digit must be 1 to 9, so codes run from 100 to 999. For "404", the code is 4*100 +
  // 0*10 + 4 = 404.
  if (line.size() < 3 || line[0] < '1' || line[0] > '9' || !IsDigit(line[1]) || !IsDigit(line[2])) {
    return std::nullopt;
  }
  TStatusLine status;
  status.Code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  line.remove_prefix(3);
  // A bare "HTTP/1.1 200" is allowed with an empty Reason. A fourth digit fails at 512 because it
  // is not a blank.
  if (!line.empty()) {
    if (line[0] != ' ') return std::nullopt;
    line.remove_prefix(1);
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      // The cast makes bytes above 127 compare as large values, so they pass. Bytes below 0x20
      // other than a tab, and DEL, fail.
      if ((byte < 0x20 && c != '\t') || byte == 0x7f) return std::nullopt;
    }
    // Reason is a view into the caller's text and is valid only while that text lives.
    status.Reason = line;
  }
  return status;
}

bool SameFieldName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::vector<std::string> TReplyHeader::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [field, value] : Fields) {
    if (SameFieldName(field, name)) values.push_back(value);
  }
  return values;
}

std::optional<std::string> TReplyHeader::Value(std::string_view name) const {
  for (const auto& [field, value] : Fields) {
    if (SameFieldName(field, name)) return value;
  }
  return std::nullopt;
}

TReplyHeader ParseReplyHeader(std::string_view text) {
  TReplyHeader header;
  const std::string_view status = NextLine(text);
  // Version is the text up to the first blank. It is taken even when the status line is refused,
  // and Code then stays 0.
  header.Version = std::string(status.substr(0, status.find(' ')));
  if (const std::optional<TStatusLine> line = ParseStatusLine(status)) header.Code = line->Code;
  while (!text.empty()) {
    const std::string_view line = NextLine(text);
    if (line.empty()) break;  // the end of the header
    // A continuation that comes before any field falls through and is handled as an ordinary line.
    // A blank-only continuation adds nothing to the value.
    if ((line.front() == ' ' || line.front() == '\t') && !header.Fields.empty()) {
      std::string& value = header.Fields.back().second;
      const std::string_view more = TrimBlanks(line);
      if (!more.empty()) value += (value.empty() ? "" : " ") + std::string(more);
      continue;
    }
    const size_t colon = line.find(':');
    // A line with no colon, or with an empty name, is skipped.
    if (colon == std::string_view::npos || colon == 0) continue;
    const std::string_view name = line.substr(0, colon);
    // A name with a blank or tab in it is not taken as a field. So "Content-Length : 5" gives no
    // Content-Length here.
    if (name.find_first_of(" \t") != std::string_view::npos) continue;  // not a field name
    header.Fields.emplace_back(std::string(name), std::string(TrimBlanks(line.substr(colon + 1))));
  }
  return header;
}

}  // namespace pellora
