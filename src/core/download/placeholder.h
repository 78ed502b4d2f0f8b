#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/download/run_names.h"

namespace pellora {

// What some servers answer with 200 for every number they do not have: one page
// or picture, the same each time. Learnt from a number no file of the run can
// have; a reply just like it is no file.
struct TPlaceholder {
  int64_t Bytes = 0;
  std::string ContentType;  // as sent, blanks trimmed; empty when none was sent
  std::string Digest;       // SHA-256 of the body, in hex
};

// The URL asked for to learn a run's placeholder: that of a number past the run's
// end with more digits than any number of the run, so it is none of the run's
// URLs: with a zero-padded field ("img???.jpg") the field is widened for it
// ("img9999.jpg"), since a number wider than the field would be cut to one of the
// run's. Its digits are written out, so a run that goes to the largest number has
// one too. Nullopt when the pattern has no number (every number has the same URL)
// or its "?" are not one field.
std::optional<std::string> PlaceholderUrlOf(const TRunNames& naming, int32_t fromStart,
                                            int32_t fromEnd);

// The placeholder a reply shows: its header's Content-Type and the body in `bodyPath`
// (`bytes` long). Throws EFileError when the body cannot be read.
TPlaceholder PlaceholderOf(const std::string& header, const std::string& bodyPath, int64_t bytes);

// Whether the reply with `header` and the body in `bodyPath` is `placeholder` again.
// The body is read only when length and type match. Throws EFileError when it
// cannot be read.
bool IsPlaceholder(const TPlaceholder& placeholder, const std::string& header,
                   const std::string& bodyPath, int64_t bytes);

}  // namespace pellora
