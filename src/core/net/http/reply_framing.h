#pragma once

#include <cstdint>
#include <string_view>

#include "core/net/http/reply_header.h"

namespace pellora {

// How the body of a reply ends, as its header says.
struct TBodyFraming {
  enum class TKind {
    None,        // no body: a reply to HEAD, 1xx, 204, 304
    Length,      // Content-Length bytes
    Chunked,     // "Transfer-Encoding: chunked", up to its last chunk and trailer
    UntilClose,  // no usable length: up to a clean close of the connection
  };
  TKind Kind = TKind::UntilClose;
  // With Length; with Chunked the exact size the decoded body must have when
  // something else says it (the range of a resumed body), else -1.
  int64_t Length = -1;
  // Whether the framing leaves the connection fit for another reply: never after a
  // body that ends with the close, nor when the header framed it in two ways.
  bool Reusable = false;
};

// The framing of a reply's body. `bodiless` for replies that never have one (to HEAD,
// 1xx, 204, 304), whatever their header says. A chunked body wins over a
// Content-Length. Raises ESockError when the header makes the body's end
// ambiguous (different Content-Length values) or uses a transfer coding other than
// chunked: such a body cannot be told apart from what follows it.
TBodyFraming FrameOfReply(const TReplyHeader& header, bool bodiless);

// Raises ESockError when a line of the header `text` names Transfer-Encoding or
// Content-Length with blanks before its colon. Such a line is no field here, yet
// others read it as the field, so where the body ends would be a guess.
void RefuseHiddenFramingFields(std::string_view text);

}  // namespace pellora
