// A whole reply from memory: its header framed, and a chunked body decoded whole and
// in pieces of every size the first byte picks, which must agree.
#include <string>

#include "core/net/http/chunked_decoder.h"
#include "core/net/http/reply_framing.h"
#include "core/net/base/sock_error.h"
#include "fuzz_check.h"

namespace {

// Outcome of one decode: Body gathers every byte the decoder outputs, Used counts the wire bytes
// it took, and Done and Failed hold its final state.
struct TDecoded {
  std::string Body;
  size_t Used = 0;
  bool Done = false;
  bool Failed = false;
};

// Feeds the wire in slices of at most piece bytes, each starting where the last feed stopped,
// until the wire runs out or the decoder is done or failed; a piece larger than the wire makes a
// single feed.
TDecoded Decode(std::string_view wire, size_t piece) {
  pellora::TChunkedDecoder decoder;
  TDecoded result;
  const auto output = [&](const char* data, size_t size) { result.Body.append(data, size); };
  while (result.Used < wire.size() && !decoder.Done() && !decoder.Failed()) {
    const size_t size = std::min(piece, wire.size() - result.Used);
    const size_t used = decoder.Feed(wire.data() + result.Used, size, output);
    pellora::fuzz::Check(used <= size, "a feed takes no more than it is given");
    pellora::fuzz::Check(used == size || decoder.Done() || decoder.Failed(),
                         "a feed takes everything until the body ends");
    result.Used += used;
  }
  result.Done = decoder.Done();
  result.Failed = decoder.Failed();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Slice size from the first byte, 1 to 16: a first byte of 35 gives 35 % 16 = 3, so pieces of 4.
  const size_t piece = 1 + data[0] % 16;
  const std::string_view text = pellora::fuzz::Text(data + 1, size - 1);
  const size_t end = text.find("\r\n\r\n");
  // The head runs through the blank line, or is all the text when there is none, which leaves an
  // empty body.
  const std::string_view head =
      text.substr(0, end == std::string_view::npos ? text.size() : end + 4);
  pellora::TBodyFraming framing;
  try {
    framing = pellora::FrameOfReply(pellora::ParseReplyHeader(head), false);
  } catch (const pellora::ESockError&) {
    return 0;  // a framing that cannot be trusted is refused, never guessed
  }
  pellora::fuzz::Check(framing.Kind != pellora::TBodyFraming::TKind::Length || framing.Length >= 0,
                       "a length is never negative");
  const std::string_view body = text.substr(head.size());
  const TDecoded whole = Decode(body, body.size() + 1);
  const TDecoded pieces = Decode(body, piece);
  pellora::fuzz::Check(!(whole.Done && whole.Failed), "a body is done or malformed, not both");
  pellora::fuzz::Check(whole.Done == pieces.Done && whole.Failed == pieces.Failed,
                       "pieces decide as the whole does");
  // Bodies must match unless the decode failed; where it failed, only the decision is compared.
  pellora::fuzz::Check(whole.Body == pieces.Body || whole.Failed, "pieces decode to the same body");
  pellora::fuzz::Check(!whole.Done || whole.Used == pieces.Used, "the body ends at one place");
  return 0;
}
