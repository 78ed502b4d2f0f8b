/*
 * Turns the head of an HTTP/1.x request into the fields of an HTTP/2 request. RequestHeadEnd finds
 * where the head ends in the text sent so far. Http2RequestFields splits off the request line for
 * the pseudo-fields, then reads field lines up to the empty line, checking each name with
 * IsTokenChar and dropping those OnlyForHttp1 marks. Any malformed head throws ESockError.
 */
#include "core/net/http2/h2_request_head.h"

#include <algorithm>
#include <array>

#include "core/net/base/sock_error.h"
#include "core/net/base/text_fields.h"

namespace pellora {

namespace {

// RFC 9110 token characters: what a field name may hold.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return kMarks.find(c) != std::string_view::npos;
}

bool OnlyForHttp1(std::string_view name, std::string_view value) {
  constexpr std::array<std::string_view, 5> kConnectionFields = {
      "connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade"};
  for (const std::string_view field : kConnectionFields) {
    if (name == field) return true;
  }
  // Names arrive already lower-cased, but the TE value is compared exactly as trimmed: "trailers"
  // is kept, and any other value, "Trailers" included, is dropped.
  return name == "te" && value != "trailers";
}

}  // namespace

size_t RequestHeadEnd(std::string_view text) {
  const size_t end = text.find("\r\n\r\n");
  // The +4 steps past the empty line: in "GET / HTTP/1.1\r\n\r\n" the match is at 14, so 18 (the
  // whole length) comes back.
  return end == std::string_view::npos ? end : end + 4;
}

std::vector<TH2Field> Http2RequestFields(std::string_view head, std::string_view scheme) {
  const std::string_view request_line = NextLine(head);
  const size_t first_space = request_line.find(' ');
  const size_t last_space = request_line.rfind(' ');
  // The method is everything before the first space, and the target everything between the first
  // and the last space. For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving "GET" and "/a".
  if (first_space == std::string_view::npos || last_space == first_space || first_space == 0) {
    throw ESockError("Request line not understood: " + std::string(request_line));
  }
  const std::string_view method = request_line.substr(0, first_space);
  const std::string_view target =
      request_line.substr(first_space + 1, last_space - first_space - 1);
  if (target.empty()) throw ESockError("Request line without a target");

  // :authority keeps index 2 as an empty slot that Host fills later, so this order must not
  // change.
  std::vector<TH2Field> fields = {{":method", std::string(method)},
                                  {":scheme", std::string(scheme)},
                                  {":authority", {}},
                                  {":path", std::string(target)}};
  bool has_host = false;
  while (!head.empty()) {
    const std::string_view line = NextLine(head);
    // The empty line ends the head; nothing after it is read.
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      throw ESockError("Request field without a name: " + std::string(line));
    }
    const std::string_view written = line.substr(0, colon);
    if (!std::all_of(written.begin(), written.end(), IsTokenChar)) {
      throw ESockError("Request field name is no token: " + std::string(written));
    }
    std::string name = AsciiLower(std::string(written));
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (name == "host") {
      // Only the first Host counts; later ones are dropped without error.
      if (!has_host) fields[2].Value = std::string(value);
      has_host = true;
      continue;
    }
    if (OnlyForHttp1(name, value)) continue;
    fields.push_back({std::move(name), std::string(value)});
  }
  // A Host that is present but empty fails too.
  if (!has_host || fields[2].Value.empty()) throw ESockError("Request without a Host");
  return fields;
}

}  // namespace pellora
