#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellora {

// What the text of a URL says before it is taken apart: its scheme, and whether a
// request could carry it.

// The scheme that a URL names ("ftp" for "ftp://host/"), as written; nullopt when
// it names none. "host:8080/dir" names a port, not a scheme.
std::optional<std::string> UrlScheme(std::string_view url);

// Whether a text holds a byte that would end a request line or header early: CR,
// LF or NUL.
bool HasRequestBreakingByte(std::string_view text);

}  // namespace pellora
