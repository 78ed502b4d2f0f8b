#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/net/http/body_output.h"
#include "core/net/http/reply_framing.h"
#include "core/net/http/reply_header.h"
#include "core/net/socket/stream_socket.h"

namespace pellora {

// One header as received, from its status line to the empty line that ends it,
// line ends as sent; a blank status line alone when that is what came. `used`
// counts the header bytes of the reply so far (interim ones included) and may not
// pass `limit`. ESockError when the connection closes first or the limit is passed.
// Once a reply's first line has come, its whole header (interim replies included)
// must come within one time-out period of the socket: EAbortError, a time-out
// whose cause says that bytes were arriving, otherwise. Shared by the header
// blocks of one reply; empty until its first line.
struct THeaderDeadline {
  std::optional<std::chrono::steady_clock::time_point> At;
  bool MoreCame = false;  // lines after the first came
};
std::string ReceiveHeaderBlock(TStreamSocket& socket, size_t limit, size_t& used,
                               THeaderDeadline& deadline);

// The status line of a header as ParseStatusLine reads it; nullopt when it is none.
std::optional<TStatusLine> StatusLineOf(std::string_view header);
// Its status code; 0 when it has no status line.
int32_t StatusCodeOf(std::string_view header);

// Receives a body framed as `framing` into `output`; socket.ReceivedCount counts its
// bytes as they come, and `seen` (when set) gets each piece once it is written.
// False when the output took all it takes (see TBodyOutput::Room) before the body
// ended: the rest stays unread.
// ESockError for a body that ends before its framing says (cut, malformed chunks,
// or over TLS a close without close_notify), and for a chunked body of a known
// Length that decodes to another size.
using TBodySeen = std::function<void(const char* data, size_t size)>;
bool ReceiveReplyBody(TStreamSocket& socket, const TBodyFraming& framing, TBodyOutput& output,
                      const TBodySeen& seen = {});

}  // namespace pellora
