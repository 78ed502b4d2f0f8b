// A reply header from memory, as a server may send it.
#include "core/net/http/reply_header.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pellora::TReplyHeader header = pellora::ParseReplyHeader(pellora::fuzz::Text(data, size));
  pellora::fuzz::Check(header.Code >= 0 && header.Code <= 999, "a status code has three digits");
  // Every parsed field must be found again by its own name through Value, and each stored value
  // must already equal its TrimBlanks form, so nothing leading or trailing is kept.
  for (const auto& [name, value] : header.Fields) {
    pellora::fuzz::Check(header.Value(name).has_value(), "every field can be looked up");
    pellora::fuzz::Check(pellora::TrimBlanks(value) == value, "values come without blanks");
  }
  return 0;
}
