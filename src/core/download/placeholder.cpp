#include "core/download/placeholder.h"

#include <algorithm>
#include <limits>

#include "core/net/http/reply_header.h"
#include "core/platform/sha256.h"
#include "core/sequence/mapping.h"

namespace pellora {

namespace {

// The file name of `pattern` for a number written as `digits`: each "*" is the
// digits, the "?" field the digits in full (a field narrower than them would cut
// them to a number of the run). Nullopt when the pattern has no number, or "?"
// in more than one field.
std::optional<std::string> NameFor(std::string_view pattern, const std::string& digits) {
  std::string name;
  size_t fieldAt = std::string::npos;  // where in `name` the "?" field goes
  size_t fieldWidth = 0;
  bool hasStar = false, inField = false, fieldsApart = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '?') {
      fieldsApart = fieldsApart || (!inField && fieldAt != std::string::npos);
      if (fieldAt == std::string::npos) fieldAt = name.size();
      ++fieldWidth;
      inField = true;
      continue;
    }
    inField = false;
    if (c == '\\') {
      if (i + 1 < pattern.size()) name += pattern[++i];  // a trailing one is dropped
    } else if (c == '*') {
      hasStar = true;
      name += digits;
    } else {
      name += c;
    }
  }
  if (fieldsApart || (!hasStar && fieldWidth == 0)) return std::nullopt;
  if (fieldAt != std::string::npos) {
    // Beside a "*" the field shows as in the run's names: its last digits.
    name.insert(fieldAt, hasStar
                             ? digits.substr(digits.size() - std::min(digits.size(), fieldWidth))
                             : digits);
  }
  return name;
}

int DigitsOf(int32_t number) {
  int digits = 1;
  for (int64_t n = number; n >= 10; n /= 10) ++digits;
  return digits;
}

std::string ContentTypeOf(const std::string& header) {
  return ParseReplyHeader(header).Value("Content-Type").value_or("");
}

std::string BodyDigest(const std::string& path, int64_t bytes) {
  TSha256 digest;
  digest.AddFilePrefix(path, bytes);
  return digest.HexDigest();
}

}  // namespace

std::optional<std::string> PlaceholderUrlOf(const TRunNames& naming, int32_t fromStart,
                                            int32_t fromEnd) {
  // One digit more than the field and every number of the run, all nines: written
  // out, it need not fit in the numbers a run counts with.
  int fieldWidth = 0;
  for (size_t i = 0; i < naming.FromPattern.size(); ++i) {
    if (naming.FromPattern[i] == '\\')
      ++i;
    else if (naming.FromPattern[i] == '?')
      ++fieldWidth;
  }
  const int width = std::max(fieldWidth, DigitsOf(std::max({fromStart, fromEnd, 0}))) + 1;
  const std::string digits(static_cast<size_t>(width), '9');
  const std::optional<std::string> name = NameFor(naming.FromPattern, digits);
  if (!name) return std::nullopt;
  std::string folder;
  if (naming.FromMaxValid) {
    const int32_t number = width <= 9 ? std::stoi(digits) : std::numeric_limits<int32_t>::max();
    folder = MakeFolderPath(number, naming.FromMax, naming.FromDepth, kRemoteSeparator);
  }
  return naming.FromBase + folder + *name;
}

TPlaceholder PlaceholderOf(const std::string& header, const std::string& bodyPath, int64_t bytes) {
  return {bytes, ContentTypeOf(header), BodyDigest(bodyPath, bytes)};
}

bool IsPlaceholder(const TPlaceholder& placeholder, const std::string& header,
                   const std::string& bodyPath, int64_t bytes) {
  return bytes == placeholder.Bytes && ContentTypeOf(header) == placeholder.ContentType &&
         BodyDigest(bodyPath, bytes) == placeholder.Digest;
}

}  // namespace pellora
