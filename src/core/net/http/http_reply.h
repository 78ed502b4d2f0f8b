#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/net/http/body_output.h"
#include "core/net/http/reply_framing.h"
#include "core/net/http/reply_header.h"

namespace pellora {

// One reply as its header was read, taken apart once: everything the client and
// its callers decide from it (cookies, resuming, redirects, keeping the
// connection, where the body goes) reads this value, never the text again.
struct THttpReply {
  int32_t Code = 0;              // 0 when the status line has none
  std::string Text;              // the header as received, interim replies left out
  TReplyHeader Header;           // Text taken apart
  TBodyFraming Framing;          // how the body ends (for an appended range: its rest)
  bool KeepsConnection = false;  // the server lets the connection stay after the body
  std::string Location;          // the redirect target, as sent
  // Bytes of an earlier try that the body continues (the rest of a range); 0: the
  // body is whole.
  int64_t KeptBytes = 0;
};

// Where the body of each reply of an exchange goes, handed to the client once for
// the whole exchange; the client asks it, and never changes what it is.
class TBodySink {
 public:
  virtual ~TBodySink() = default;
  // A reply's header is read and its body comes next (every reply of an exchange,
  // redirects and error pages included): the output that takes that body.
  virtual TBodyOutput BodyOutput(const THttpReply& reply) = 0;
  // Each piece of that body once the output has it (decoded from chunks).
  virtual void BodyData(const char* data, size_t size) = 0;
};

}  // namespace pellora
