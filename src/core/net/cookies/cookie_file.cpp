#include "core/net/cookies/cookie_file.h"

#include <optional>

#include "core/platform/file_system.h"

namespace pellora {

namespace {

// Larger than any real export; a file beyond it is not a cookies file.
constexpr size_t kMaxCookieFileBytes = 64 << 20;
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

std::optional<bool> Flag(std::string_view text) {
  if (text == "TRUE" || text == "true") return true;
  if (text == "FALSE" || text == "false") return false;
  return std::nullopt;
}

// Whole seconds; a fraction some exporters write is dropped.
std::optional<int64_t> Expiry(std::string_view text) {
  text = text.substr(0, text.find('.'));
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t seconds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  return seconds;
}

// The tab-separated fields of a line, at most `limit`: the last holds the rest of
// the line, tabs and all. A line of millions of tabs costs no memory this way.
std::vector<std::string_view> Fields(std::string_view line, size_t limit) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t tab = fields.size() + 1 < limit ? line.find('\t', start) : std::string_view::npos;
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::optional<TCookie> CookieOf(std::string_view line) {
  TCookie cookie;
  if (line.starts_with(kHttpOnlyPrefix)) {
    line.remove_prefix(kHttpOnlyPrefix.size());
    cookie.HttpOnly = true;
  }
  // One field more than a cookie has: a line with more is no cookie.
  std::vector<std::string_view> fields = Fields(line, 8);
  // An empty value at the end of a line may have lost its tab.
  if (fields.size() == 6) fields.emplace_back();
  if (fields.size() != 7) return std::nullopt;
  const std::optional<bool> subdomains = Flag(fields[1]);
  const std::optional<bool> secure = Flag(fields[3]);
  const std::optional<int64_t> expiry = Expiry(fields[4]);
  if (fields[0].empty() || !subdomains || !fields[2].starts_with('/') || !secure || !expiry ||
      !IsValidCookiePair(fields[5], fields[6])) {
    return std::nullopt;
  }
  const std::string_view domain = fields[0].starts_with('.') ? fields[0].substr(1) : fields[0];
  if (domain.empty()) return std::nullopt;
  for (const char c : domain) {
    cookie.Domain += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  cookie.HostOnly = !*subdomains;
  cookie.Path = fields[2];
  cookie.Secure = *secure;
  if (*expiry != 0) cookie.Expires = *expiry;
  cookie.Name = fields[5];
  cookie.Value = fields[6];
  return cookie;
}

}  // namespace

TCookieFile ParseCookieFile(std::string_view text) {
  TCookieFile file;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (line.starts_with('#') && !line.starts_with(kHttpOnlyPrefix)) continue;
    if (std::optional<TCookie> cookie = CookieOf(line)) {
      file.Cookies.push_back(std::move(*cookie));
    } else {
      ++file.SkippedLines;
    }
  }
  return file;
}

TCookieFile ReadCookieFile(const std::string& path) {
  return ParseCookieFile(ReadSmallFile(path, kMaxCookieFileBytes));
}

size_t LoadCookies(const TCookieFile& file, TCookieJar& jar, int64_t now) {
  size_t stored = 0;
  for (const TCookie& cookie : file.Cookies) {
    if (jar.Add(cookie, now)) ++stored;
  }
  return stored;
}

}  // namespace pellora
