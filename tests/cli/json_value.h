// A strict reader of one JSON text, for checking what pellora-cli writes: every
// rule of RFC 8259 that a careless writer breaks (raw control characters, bad
// escapes, lone surrogates, bytes that are no UTF-8, anything after the value)
// makes it fail.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pellora::testing {

// Holds one parsed value as a variant; arrays and objects sit behind shared_ptr so the type can
// contain itself, and copies of a TJson share the same container rather than duplicating it.
struct TJson {
  using TObject = std::map<std::string, TJson>;
  using TArray = std::vector<TJson>;
  // A number keeps its text: the test compares it as written.
  struct TNumber {
    std::string Text;
  };
  std::variant<std::nullptr_t, bool, TNumber, std::string, std::shared_ptr<TArray>,
               std::shared_ptr<TObject>>
      Value;

  bool IsNull() const { return std::holds_alternative<std::nullptr_t>(Value); }
  const std::string* String() const { return std::get_if<std::string>(&Value); }
  const bool* Flag() const { return std::get_if<bool>(&Value); }
  // Null when the value is no object; the pointer is owned by the shared_ptr in Value, so it stays
  // valid while this TJson or a copy of it lives.
  const TObject* Object() const {
    const auto* object = std::get_if<std::shared_ptr<TObject>>(&Value);
    return object ? object->get() : nullptr;
  }
  // The number as an integer; nullopt when it is none or has a fraction or exponent.
  std::optional<int64_t> Integer() const {
    const auto* number = std::get_if<TNumber>(&Value);
    // The text already passed ParseNumber, so only a fraction or exponent is left to exclude:
    // "-12" gives -12, while "1.0" and "1e3" give nullopt. Digits beyond int64's range make
    // std::stoll throw std::out_of_range.
    if (!number || number->Text.find_first_of(".eE") != std::string::npos) return std::nullopt;
    return std::stoll(number->Text);
  }
  std::optional<double> Real() const {
    const auto* number = std::get_if<TNumber>(&Value);
    if (!number) return std::nullopt;
    // std::stod accepts every form ParseNumber lets through, so "1e3" gives 1000.0 and "-0" gives
    // -0.0.
    return std::stod(number->Text);
  }
};

class TJsonReader {
 public:
  // The value of `text`; nullopt, with Error() saying where, when it is no JSON.
  static std::optional<TJson> Parse(std::string_view text, std::string* error = nullptr) {
    // Reads one value from depth 0, then allows only blanks after it. For "1 2", the value ends at
    // byte 1, blanks take Pos to 2, and the result is "text after the value at byte 2".
    TJsonReader reader(text);
    std::optional<TJson> value = reader.ParseValue(0);
    if (value) {
      reader.SkipBlanks();
      if (reader.Pos != text.size()) value = reader.Fail("text after the value");
    }
    // Error holds the first reason recorded, and Pos is where reading stopped, which can lie past
    // the offending byte.
    if (!value && error) *error = reader.Error + " at byte " + std::to_string(reader.Pos);
    return value;
  }

 private:
  explicit TJsonReader(std::string_view text) : Text(text) {}

  // Keeps only the first reason, so a later failure never hides the inner cause. Its nullopt
  // converts to any optional, so every parser can write return Fail(...).
  std::nullopt_t Fail(const std::string& why) {
    if (Error.empty()) Error = why;
    return std::nullopt;
  }
  bool AtEnd() const { return Pos >= Text.size(); }
  // Past the end this yields '\0', which matches no expected character, so checks such as Peek()
  // != ':' fail instead of reading out of range.
  char Peek() const { return AtEnd() ? '\0' : Text[Pos]; }
  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      ++Pos;
    }
  }
  bool Literal(std::string_view word) {
    // substr clamps at the end of Text, so a truncated "nul" compares unequal and Pos does not
    // move.
    if (Text.substr(Pos, word.size()) != word) return false;
    Pos += word.size();
    return true;
  }

  // depth bounds the recursion through objects and arrays to 65 levels. Anything that is no
  // literal, string, object or array falls to ParseNumber, whose "no value" message also covers
  // empty input and stray characters.
  std::optional<TJson> ParseValue(int depth) {
    if (depth > 64) return Fail("nested too deep");
    SkipBlanks();
    if (Literal("null")) return TJson{nullptr};
    if (Literal("true")) return TJson{true};
    if (Literal("false")) return TJson{false};
    if (Peek() == '"') {
      std::optional<std::string> text = ParseString();
      if (!text) return std::nullopt;
      return TJson{std::move(*text)};
    }
    if (Peek() == '{') return ParseObject(depth);
    if (Peek() == '[') return ParseArray(depth);
    return ParseNumber();
  }

  std::optional<TJson> ParseObject(int depth) {
    // Steps over the '{' that ParseValue saw.
    ++Pos;
    auto object = std::make_shared<TJson::TObject>();
    SkipBlanks();
    if (Peek() == '}') {
      ++Pos;
      return TJson{object};
    }
    for (;;) {
      SkipBlanks();
      // A trailing comma lands here: in {"a":1,} the '}' after ',' is no '"' and fails.
      if (Peek() != '"') return Fail("a member name must be a string");
      std::optional<std::string> name = ParseString();
      if (!name) return std::nullopt;
      SkipBlanks();
      if (Peek() != ':') return Fail("':' expected");
      ++Pos;
      std::optional<TJson> value = ParseValue(depth + 1);
      if (!value) return std::nullopt;
      // emplace reports false for a name already present, so duplicate member names are refused
      // instead of one silently winning.
      if (!object->emplace(std::move(*name), std::move(*value)).second) {
        return Fail("a member name given twice");
      }
      SkipBlanks();
      if (Peek() == ',') {
        ++Pos;
        continue;
      }
      if (Peek() != '}') return Fail("',' or '}' expected");
      ++Pos;
      return TJson{object};
    }
  }

  std::optional<TJson> ParseArray(int depth) {
    // Steps over the '['. A trailing comma, as in [1,], sends ']' to ParseValue, which fails in
    // ParseNumber with "no value".
    ++Pos;
    auto array = std::make_shared<TJson::TArray>();
    SkipBlanks();
    if (Peek() == ']') {
      ++Pos;
      return TJson{array};
    }
    for (;;) {
      std::optional<TJson> value = ParseValue(depth + 1);
      if (!value) return std::nullopt;
      array->push_back(std::move(*value));
      SkipBlanks();
      if (Peek() == ',') {
        ++Pos;
        continue;
      }
      if (Peek() != ']') return Fail("',' or ']' expected");
      ++Pos;
      return TJson{array};
    }
  }

  // Follows the JSON number grammar: optional '-', then either a lone '0' or digits, then optional
  // fraction and exponent. "+1" fails here. "012" reads only "0" and leaves "12" for the caller,
  // so at top level it fails as text after the value.
  std::optional<TJson> ParseNumber() {
    const size_t start = Pos;
    const auto digits = [&] {
      const size_t from = Pos;
      while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++Pos;
      return Pos > from;
    };
    if (Peek() == '-') ++Pos;
    if (Peek() == '0') {
      ++Pos;
    } else if (!digits()) {
      return Fail("no value");
    }
    if (Peek() == '.') {
      ++Pos;
      if (!digits()) return Fail("digits expected after '.'");
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++Pos;
      if (Peek() == '+' || Peek() == '-') ++Pos;
      if (!digits()) return Fail("digits expected in the exponent");
    }
    return TJson{TJson::TNumber{std::string(Text.substr(start, Pos - start))}};
  }

  // Reads four hex digits into one UTF-16 code unit, so "00e9" gives 0xe9. Pos advances even past
  // a bad digit.
  std::optional<unsigned> Hex4() {
    if (Text.size() - Pos < 4) return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Text[Pos++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return value;
  }

  // Encodes one code point in one to four bytes, so U+00E9 becomes 0xC3 0xA9. Surrogate handling
  // in ParseString keeps every point at or below 0x10FFFF.
  static void AppendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xc0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3f));
    } else if (point < 0x10000) {
      out += static_cast<char>(0xe0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (point & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (point >> 18));
      out += static_cast<char>(0x80 | ((point >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (point & 0x3f));
    }
  }

  // The length of the well-formed UTF-8 sequence at Pos; 0 when there is none.
  size_t Utf8Length() const {
    // Returns 0 past the end, which fails every continuation range, so a truncated sequence gives
    // length 0.
    const auto byte = [&](size_t i) {
      return Pos + i < Text.size() ? static_cast<unsigned char>(Text[Pos + i]) : 0u;
    };
    const unsigned lead = byte(0);
    size_t length = 0;
    unsigned low = 0x80, high = 0xbf;
    // Leads 0xC0, 0xC1 and above 0xF4 are refused as overlong or beyond U+10FFFF. The narrowed
    // second-byte ranges refuse overlong forms after E0 and F0, encoded surrogates after ED, and
    // points past U+10FFFF after F4.
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      low = lead == 0xe0 ? 0xa0 : low;
      high = lead == 0xed ? 0x9f : high;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      low = lead == 0xf0 ? 0x90 : low;
      high = lead == 0xf4 ? 0x8f : high;
    } else {
      return 0;
    }
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    }
    return length;
  }

  // Decodes escapes but copies non-ASCII bytes unchanged once they are checked as well-formed
  // UTF-8. The first ++Pos skips the opening quote.
  std::optional<std::string> ParseString() {
    ++Pos;
    std::string out;
    for (;;) {
      if (AtEnd()) return Fail("string not closed");
      const auto c = static_cast<unsigned char>(Text[Pos]);
      if (c == '"') {
        ++Pos;
        return out;
      }
      if (c < 0x20) return Fail("a raw control character in a string");
      if (c >= 0x80) {
        const size_t length = Utf8Length();
        if (length == 0) return Fail("bytes that are no UTF-8");
        out += Text.substr(Pos, length);
        Pos += length;
        continue;
      }
      ++Pos;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (AtEnd()) return Fail("string not closed");
      const char escape = Text[Pos++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::optional<unsigned> unit = Hex4();
          if (!unit) return Fail("four hex digits expected after \\u");
          char32_t point = *unit;
          if (point >= 0xdc00 && point <= 0xdfff) return Fail("a lone low surrogate");
          if (point >= 0xd800 && point <= 0xdbff) {
            if (!Literal("\\u")) return Fail("a lone high surrogate");
            const std::optional<unsigned> low = Hex4();
            if (!low || *low < 0xdc00 || *low > 0xdfff) return Fail("a lone high surrogate");
            point = 0x10000 + ((point - 0xd800) << 10) + (*low - 0xdc00);
          }
          AppendUtf8(out, point);
          break;
        }
        default:
          return Fail("an unknown escape");
      }
    }
  }

  // Only a view: the parsed text must outlive the reader, which Parse ensures by keeping the
  // reader within the call.
  std::string_view Text;
  size_t Pos = 0;
  std::string Error;
};

}  // namespace pellora::testing
