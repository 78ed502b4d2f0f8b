#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/cookies/cookie_jar.h"

namespace pellora {

// What a cookies file holds: the cookies of its well-formed lines, and how many
// lines were neither a cookie, a comment nor blank.
struct TCookieFile {
  std::vector<TCookie> Cookies;
  size_t SkippedLines = 0;
};

// The tab-separated cookies file that browsers export, one cookie a line:
// domain, sub-domains flag (TRUE/FALSE), path, secure (TRUE/FALSE), expiry (seconds
// since 1970, 0 for a cookie of the session), name, value. Lines starting with "#"
// are comments, except that "#HttpOnly_" before a domain marks an HttpOnly cookie.
// Never throws: a line that is not such a cookie is counted and skipped.
TCookieFile ParseCookieFile(std::string_view text);

// Reads and parses the file at `path`. Throws EFileError when it cannot be read.
TCookieFile ReadCookieFile(const std::string& path);

// Puts every cookie of `file` into `jar` (an expired one is left out); the count
// stored.
size_t LoadCookies(const TCookieFile& file, TCookieJar& jar, int64_t now);

}  // namespace pellora
