// A status line as a server may send it.
#include "core/net/http/reply_header.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line = pellora::fuzz::Text(data, size);
  const std::optional<pellora::TStatusLine> status = pellora::ParseStatusLine(line);
  // A line the parser refuses is not checked further; only an accepted line must keep the
  // properties below.
  if (!status) return 0;
  pellora::fuzz::Check(status->Code >= 100 && status->Code <= 999,
                       "a status code has three digits");
  pellora::fuzz::Check(line.starts_with("HTTP/"), "a status line names the protocol");
  pellora::fuzz::Check(line.find('\0') == std::string_view::npos, "a status line holds no NUL");
  pellora::fuzz::Check(line.ends_with(status->Reason), "the reason ends the line");
  // Adding the blank line makes the status line a whole header, so ParseReplyHeader must read the
  // same code that ParseStatusLine did.
  pellora::fuzz::Check(
      pellora::ParseReplyHeader(std::string(line) + "\r\n\r\n").Code == status->Code,
      "the header reads the same code");
  return 0;
}
