#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/http/reply_header.h"

namespace pellora {

// A validator longer than this is not kept: no real server needs more, and it is
// sent back in every resumed request.
inline constexpr size_t kMaxResumeValidator = 512;

// What a reply offers for resuming its body later with If-Range: its ETag when that
// is a strong one, else its Last-Modified when the reply's Date is at least a second
// later; empty when it offers neither (or one that could not be sent back as it came). Without it a
// body is never resumed: appending to bytes that nothing identifies could splice two versions of a
// file.
std::string ResumeValidatorOf(const TReplyHeader& header);

// "bytes FIRST-LAST/TOTAL" ("/*" when the total is unknown: Total -1).
struct TContentRange {
  int64_t First = 0;
  int64_t Last = 0;
  int64_t Total = -1;
};
std::optional<TContentRange> ParseContentRange(std::string_view value);

// What the reply to a request for the rest of a file (from byte `from` on, under
// `validator`) lets the client do with the `from` bytes it has.
struct TResumeVerdict {
  enum class TKind {
    Append,      // a 206 with exactly the rest, of a known total: append BodyLength bytes
    StartOver,   // a 200: its body is the whole file
    Refetch,     // anything that cannot be appended safely: ask again without a range
    NotTheFile,  // a reply whose body is no file (redirect, error page): keep the bytes
  };
  TKind Kind = TKind::NotTheFile;
  int64_t BodyLength = -1;  // for Append: the bytes the reply carries
};
// `contentLength` is the reply's Content-Length, -1 when it gave none; `knownTotal`
// the whole file's length as the reply of the `from` bytes announced it, -1 when
// it did not: a range of another total is of another file, whatever its validator.
TResumeVerdict JudgeResumeReply(const TReplyHeader& header, int64_t from,
                                const std::string& validator, int64_t contentLength,
                                int64_t knownTotal = -1);

}  // namespace pellora
