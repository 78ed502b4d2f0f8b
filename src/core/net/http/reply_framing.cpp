#include "core/net/http/reply_framing.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/net/base/sock_error.h"
#include "core/net/base/text_fields.h"

namespace pellora {

namespace {

// The comma-separated items of every value of a field, without blanks; empty items
// kept, so that "5," is seen as the list it is.
std::vector<std::string> ListItems(const std::vector<std::string>& values) {
  std::vector<std::string> items;
  for (const std::string& value : values) {
    std::string_view rest = value;
    for (;;) {
      const size_t comma = rest.find(',');
      items.emplace_back(TrimBlanks(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return items;
}

// A length that is nothing but decimal digits; leading zeros are no digits of the
// value, and 18 of those at most cannot overflow.
std::optional<int64_t> DecimalLength(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size() - 1));
  if (text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The one length the header gives; nullopt when it gives none. A length that
// cannot be read, or several that do not agree, leave the end of the body unknown:
// whatever was read up to a close could hold more or less than the file.
std::optional<int64_t> ContentLength(const TReplyHeader& header) {
  const std::vector<std::string> items = ListItems(header.Values("Content-Length"));
  if (items.empty()) return std::nullopt;
  std::optional<int64_t> length;
  for (const std::string& item : items) {
    const std::optional<int64_t> value = DecimalLength(item);
    if (!value && items.size() == 1) {
      throw ESockError("Reply not stored: ", TSockCause::TKind::ReplyUntrusted,
                       "its Content-Length " + Quoted(item) + " cannot be read");
    }
    if (!value || (length && *length != *value)) {
      std::string all;
      for (const std::string& each : items) all += (all.empty() ? "" : ", ") + each;
      throw ESockError("Reply not stored: ", TSockCause::TKind::ReplyUntrusted,
                       "its Content-Length values disagree (" + Shortened(all) + ")");
    }
    length = value;
  }
  return length;
}

}  // namespace

TBodyFraming FrameOfReply(const TReplyHeader& header, bool bodiless) {
  TBodyFraming framing;
  if (bodiless) {
    framing.Kind = TBodyFraming::TKind::None;
    framing.Length = 0;
    framing.Reusable = true;
    return framing;
  }
  std::vector<std::string> codings;
  for (const std::string& item : ListItems(header.Values("Transfer-Encoding"))) {
    if (!item.empty()) codings.push_back(Lower(item));
  }
  if (!codings.empty()) {
    if (codings.size() != 1 || codings[0] != "chunked") {
      std::string all;
      for (const std::string& coding : codings) all += (all.empty() ? "" : ", ") + coding;
      throw ESockError("Reply not stored: ", TSockCause::TKind::ReplyUntrusted,
                       "its transfer coding " + Quoted(all) + " cannot be decoded");
    }
    framing.Kind = TBodyFraming::TKind::Chunked;
    // A length beside it is what a smuggled reply looks like: the body is read as
    // chunked, and the connection carries nothing more.
    framing.Reusable = !header.Has("Content-Length");
    return framing;
  }
  if (const std::optional<int64_t> length = ContentLength(header)) {
    framing.Kind = TBodyFraming::TKind::Length;
    framing.Length = *length;
    framing.Reusable = true;
  }
  return framing;
}

void RefuseHiddenFramingFields(std::string_view text) {
  text.remove_prefix(std::min(text.size(), text.find('\n') + 1));  // the status line
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const size_t colon = line.find(':');
    // A line that starts with a blank continues the field before it.
    if (colon == std::string_view::npos || line.empty() || line[0] == ' ' || line[0] == '\t') {
      continue;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view bare = TrimBlanks(name);
    if (bare.size() != name.size() &&
        (SameFieldName(bare, "Transfer-Encoding") || SameFieldName(bare, "Content-Length"))) {
      throw ESockError("Reply not stored: ", TSockCause::TKind::ReplyUntrusted,
                       "its header has a blank before the colon of " + std::string(bare));
    }
  }
}

}  // namespace pellora
