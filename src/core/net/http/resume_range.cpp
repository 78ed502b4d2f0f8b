#include "core/net/http/resume_range.h"

#include <charconv>

#include "core/net/cookies/cookie_date.h"

namespace pellora {

namespace {

// A value that can go back into a request line as it came: printable ASCII only.
bool Sendable(std::string_view value) {
  if (value.empty() || value.size() > kMaxResumeValidator) return false;
  for (const char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
  }
  return true;
}

// A strong entity tag: '"', no further '"', '"'. A weak one (W/"...") may not be
// used to join byte ranges.
bool StrongEntityTag(std::string_view value) {
  return value.size() >= 2 && value.front() == '"' && value.back() == '"' &&
         value.substr(1, value.size() - 2).find('"') == std::string_view::npos;
}

// A decimal number and nothing else; nullopt for anything else or an overflow.
std::optional<int64_t> Decimal(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.front() == '-' ||
      text.front() == '+') {
    return std::nullopt;
  }
  return value;
}

// The reply's own validator of the same kind as `sent`, when it gives one.
std::optional<std::string> SameKindValidator(const TReplyHeader& header, const std::string& sent) {
  return header.Value(sent.starts_with('"') ? "ETag" : "Last-Modified");
}

}  // namespace

std::string ResumeValidatorOf(const TReplyHeader& header) {
  if (const auto tag = header.Value("ETag"); tag && StrongEntityTag(*tag) && Sendable(*tag)) {
    return *tag;
  }
  if (const auto date = header.Value("Last-Modified"); date && Sendable(*date)) {
    // A time names one version only if the file cannot have changed again within
    // its second: the reply must be dated at least a second later. A file written
    // while it is served has its Last-Modified equal to the reply's Date.
    const auto modified = ParseCookieDate(*date);
    const auto served = header.Value("Date");
    const auto servedAt = served ? ParseCookieDate(*served) : std::nullopt;
    if (modified && servedAt && *servedAt > *modified) return *date;
  }
  return {};
}

std::optional<TContentRange> ParseContentRange(std::string_view value) {
  value = TrimBlanks(value);
  if (value.size() < 6 || !SameFieldName(value.substr(0, 6), "bytes ")) return std::nullopt;
  value = TrimBlanks(value.substr(6));
  const size_t dash = value.find('-');
  const size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) {
    return std::nullopt;
  }
  const auto first = Decimal(value.substr(0, dash));
  const auto last = Decimal(value.substr(dash + 1, slash - dash - 1));
  const std::string_view total = value.substr(slash + 1);
  if (!first || !last || *last < *first) return std::nullopt;
  TContentRange range{*first, *last, -1};
  if (total != "*") {
    const auto known = Decimal(total);
    if (!known || *known <= *last) return std::nullopt;
    range.Total = *known;
  }
  return range;
}

TResumeVerdict JudgeResumeReply(const TReplyHeader& header, int64_t from,
                                const std::string& validator, int64_t contentLength,
                                int64_t knownTotal) {
  using TKind = TResumeVerdict::TKind;
  if (header.Code == 200) return {TKind::StartOver};
  if (header.Code == 416) return {TKind::Refetch};
  if (header.Code != 206) return {TKind::NotTheFile};
  // Exactly the rest from `from`, of the version asked for: anything else would
  // leave a gap, an overlap or a splice of two versions in the file. Without a
  // total ("/*") nothing proves that the range runs to the file's end.
  const std::vector<std::string> ranges = header.Values("Content-Range");
  if (ranges.size() != 1) return {TKind::Refetch};
  const std::optional<TContentRange> range = ParseContentRange(ranges.front());
  if (!range || range->First != from || range->Last + 1 != range->Total ||
      (knownTotal >= 0 && range->Total != knownTotal)) {
    return {TKind::Refetch};
  }
  const int64_t length = range->Last - range->First + 1;
  if (contentLength >= 0 && contentLength != length) return {TKind::Refetch};
  // A 206 carries the ETag a 200 would: one without it may be a server that
  // ignored If-Range and sent the range of another version. (A date need not come
  // with a 206, so only one that differs is refused.)
  const auto own = SameKindValidator(header, validator);
  if ((own && *own != validator) || (!own && validator.starts_with('"'))) {
    return {TKind::Refetch};
  }
  return {TKind::Append, length};
}

}  // namespace pellora
