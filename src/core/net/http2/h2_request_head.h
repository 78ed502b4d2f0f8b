#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellora {

// One field of an HTTP/2 header block; names in lower case.
struct TH2Field {
  std::string Name;
  std::string Value;
};

// The fields of an HTTP/2 request for the head of an HTTP/1.x request as the
// exchange writes it ("GET /path HTTP/1.0\r\nHost: ...\r\n...\r\n\r\n"): the
// pseudo-fields first (:method, :scheme `scheme`, :authority from Host, :path),
// then every other field with its name in lower case, less those that only mean
// something to an HTTP/1.x connection (Connection, Keep-Alive, Proxy-Connection,
// Transfer-Encoding, Upgrade, and TE other than "trailers"). ESockError for a head
// that is not one (no request line, no Host, a field name that is no token).
std::vector<TH2Field> Http2RequestFields(std::string_view head, std::string_view scheme);

// Where the head of a request text ends: the index after its empty line, or npos.
size_t RequestHeadEnd(std::string_view text);

}  // namespace pellora
