#include "core/sequence/address_split.h"

#include <algorithm>
#include <cctype>

#include "core/net/base/text_fields.h"
#include "core/net/url/url_text.h"
#include "core/platform/int_conversion.h"

namespace pellora {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

TAddressError Refusal(TAddressProblem problem, std::string message) {
  return {problem, std::move(message)};
}

// Where the file name, the query and what the run requests end, as offsets into
// the address.
struct TAddressParts {
  size_t NameStart = 0;   // after the last "/" of the path
  size_t NameEnd = 0;     // the "?" of the query, or RequestEnd
  size_t RequestEnd = 0;  // the "#" of a fragment, or the end
};

// Where the host begins: after "scheme://", or at the start of an address without
// a scheme (after a leading "//"). nullopt for "http:host/..." and its like.
std::optional<size_t> HostStart(std::string_view address,
                                const std::optional<std::string>& scheme) {
  const size_t start = scheme ? scheme->size() + 1 : 0;
  if (address.substr(start).starts_with("//")) return start + 2;
  if (scheme) return std::nullopt;
  return start;
}

std::variant<TAddressParts, TAddressError> FindParts(std::string_view address) {
  if (address.empty()) return Refusal(TAddressProblem::Empty, "the address is empty");
  if (HasRequestBreakingByte(address)) {
    return Refusal(TAddressProblem::BreakingByte, "the address holds a line break or a NUL byte");
  }
  const std::optional<std::string> scheme = UrlScheme(address);
  if (scheme && AsciiLower(*scheme) != "http" && AsciiLower(*scheme) != "https") {
    return Refusal(TAddressProblem::Scheme,
                   "'" + *scheme +
                       ":' addresses cannot be fetched: the address must start with http:// or "
                       "https://");
  }
  const std::optional<size_t> host = HostStart(address, scheme);
  const size_t hostEnd = host ? std::min(address.find_first_of("/?#", *host), address.size()) : 0;
  if (!host || hostEnd == *host) {
    return Refusal(TAddressProblem::NoHost,
                   "the address names no host: write it as http://HOST/FOLDER/FILE");
  }
  if (hostEnd == address.size() || address[hostEnd] != '/') {
    return Refusal(TAddressProblem::NoPath,
                   "the address names no file after its host: write it as "
                   "http://HOST/FOLDER/FILE");
  }
  TAddressParts parts;
  parts.RequestEnd = std::min(address.find('#', hostEnd), address.size());
  parts.NameEnd = std::min(address.find('?', hostEnd), parts.RequestEnd);
  parts.NameStart = address.rfind('/', parts.NameEnd - 1) + 1;
  return parts;
}

// Where the extension of a file name begins: its last ".", when letters and
// digits with at least one letter follow it (".jpg", ".mp4"); the end of the name
// otherwise, so that the numbers of "archive.001" stay numbers.
size_t ExtensionStart(std::string_view address, size_t nameStart, size_t nameEnd) {
  const std::string_view name = address.substr(nameStart, nameEnd - nameStart);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return nameEnd;
  const std::string_view extension = name.substr(dot + 1);
  const bool lettersAndDigits = std::all_of(extension.begin(), extension.end(),
                                            [](char c) { return IsAsciiLetter(c) || IsDigit(c); });
  const bool hasLetter = std::any_of(extension.begin(), extension.end(), IsAsciiLetter);
  return lettersAndDigits && hasLetter ? nameStart + dot : nameEnd;
}

// The value of a run of digits; nullopt beyond 32 bits.
std::optional<int32_t> DigitsValue(std::string_view digits) {
  int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

// Every run of digits in [begin, end) outside "%XX" escapes that fits 32 bits.
void CollectNumbers(std::string_view address, size_t begin, size_t end, bool inQuery,
                    std::vector<TAddressNumber>& numbers) {
  size_t i = begin;
  while (i < end) {
    if (address[i] == '%' && i + 2 < end && IsHexDigit(address[i + 1]) &&
        IsHexDigit(address[i + 2])) {
      i += 3;
      continue;
    }
    if (!IsDigit(address[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < end && IsDigit(address[i])) ++i;
    const std::string_view digits = address.substr(start, i - start);
    if (const std::optional<int32_t> value = DigitsValue(digits)) {
      TAddressNumber number;
      number.Offset = start;
      number.Digits = digits.size();
      number.Value = *value;
      number.Padded = digits.size() > 1 && digits[0] == '0';
      number.InQuery = inQuery;
      numbers.push_back(number);
    }
  }
}

// `text` as literal bytes of a pattern.
std::string Escaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '?' || c == '*' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The placeholder that writes `number` as the address does.
std::string Placeholder(const TAddressNumber& number) {
  return number.Padded ? std::string(number.Digits, '?') : std::string("*");
}

// The file name and query with `number` as its placeholder and every other byte
// literal.
std::string PatternOf(std::string_view rest, size_t restOffset, const TAddressNumber& number) {
  std::string pattern;
  pattern.reserve(rest.size() + 8);
  for (size_t i = 0; i < rest.size(); ++i) {
    if (restOffset + i == number.Offset) {
      pattern += Placeholder(number);
      i += number.Digits - 1;
    } else {
      pattern += Escaped(rest.substr(i, 1));
    }
  }
  return pattern;
}

std::string LocalPatternOf(std::string_view address, const TAddressParts& parts,
                           const TAddressNumber& number) {
  const std::string_view name = address.substr(parts.NameStart, parts.NameEnd - parts.NameStart);
  if (!number.InQuery) return PatternOf(name, parts.NameStart, number);
  const size_t extension =
      ExtensionStart(address, parts.NameStart, parts.NameEnd) - parts.NameStart;
  const std::string_view stem = name.substr(0, extension);
  return Escaped(stem) + (stem.empty() ? "" : "-") + Placeholder(number) +
         Escaped(name.substr(extension));
}

// The last number of the file name, else the last of the query.
size_t DefaultChoice(const std::vector<TAddressNumber>& numbers) {
  for (size_t i = numbers.size(); i-- > 0;) {
    if (!numbers[i].InQuery) return i;
  }
  return numbers.size() - 1;
}

}  // namespace

std::variant<TAddressSplit, TAddressError> SplitAddress(std::string_view address) {
  const auto found = FindParts(address);
  if (const auto* error = std::get_if<TAddressError>(&found)) return *error;
  const TAddressParts& parts = std::get<TAddressParts>(found);

  TAddressSplit split;
  split.BaseDir = std::string(address.substr(0, parts.NameStart));
  CollectNumbers(address, parts.NameStart, ExtensionStart(address, parts.NameStart, parts.NameEnd),
                 false, split.Numbers);
  CollectNumbers(address, parts.NameEnd, parts.RequestEnd, true, split.Numbers);
  if (split.Numbers.empty()) {
    return Refusal(TAddressProblem::NoNumber,
                   "the address has no number to count up in its file name or query (the "
                   "numbers of its host, folders and extension do not count, nor one beyond "
                   "2147483647)");
  }
  const std::string_view rest = address.substr(parts.NameStart, parts.RequestEnd - parts.NameStart);
  for (TAddressNumber& number : split.Numbers) {
    number.FilePattern = PatternOf(rest, parts.NameStart, number);
    number.LocalPattern = LocalPatternOf(address, parts, number);
  }
  split.Chosen = DefaultChoice(split.Numbers);
  return split;
}

TSideSpec AddressSide(const TAddressSplit& split, size_t choice, int32_t first, int32_t last) {
  TSideSpec side;
  side.BaseDir = split.BaseDir;
  side.FilePattern = split.Numbers.at(choice).FilePattern;
  side.Start = first;
  side.End = last;
  return side;
}

TAddressRun AddressRun(const TAddressSplit& split, size_t choice, int32_t first, int32_t last) {
  const TSideSpec side = AddressSide(split, choice, first, last);
  // The base ends with "/", so the slash option changes nothing.
  return {MakeFullName(side, first, true), MakeFullName(side, last, true)};
}

std::optional<std::string> AddressRangeError(const TAddressSplit& split, size_t choice,
                                             int32_t first, int32_t last) {
  const TAddressNumber& number = split.Numbers.at(choice);
  if (first < 0) return "the first number " + IntToStr(first) + " is negative";
  if (last < first) {
    return "the last number " + IntToStr(last) + " is below the first, " + IntToStr(first);
  }
  const size_t lastDigits = IntToStr(last).size();
  if (number.Padded && lastDigits > number.Digits) {
    // "?" keeps the rightmost digits: 1000 in "???" would be written as 000.
    return "the address writes its number with " + std::to_string(number.Digits) +
           " digits, but the last number " + IntToStr(last) + " has " + std::to_string(lastDigits) +
           ": its name would repeat an earlier one";
  }
  return std::nullopt;
}

}  // namespace pellora
