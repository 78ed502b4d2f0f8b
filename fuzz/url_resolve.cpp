// The Location resolver: a URL asked for and a Location as a server sends it,
// separated by the first line break ("http://h/d/f.jpg\n../x"); without one, the
// whole input is the Location of a fixed URL.
#include <algorithm>
#include <string>

#include "core/net/url/url_resolve.h"
#include "fuzz_check.h"

using pellora::fuzz::Check;

namespace {

constexpr std::string_view kRequested = "http://h:8080/d/f1.jpg";

bool IsRequestSafe(std::string_view url) {
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// No "." or ".." segment is left in a path that began with "/".
bool HasNoDotSegments(std::string_view path) {
  if (path.empty()) return true;
  if (path[0] != '/') return false;
  size_t start = 1;
  for (;;) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = pellora::fuzz::Text(data, size);
  const size_t newline = input.find('\n');
  const bool fixed_base = newline == std::string_view::npos;
  const std::string_view requested = fixed_base ? kRequested : input.substr(0, newline);
  const std::string_view location = fixed_base ? input : input.substr(newline + 1);

  const pellora::TUriReference parts = pellora::SplitUriReference(location);
  Check(pellora::JoinUriReference(parts) == location, "split and join give the reference back");
  const std::string resolved = pellora::ResolveReference(requested, location);
  if (!parts.Path.empty() && parts.Path[0] == '/') {
    Check(HasNoDotSegments(pellora::RemoveDotSegments(parts.Path)), "no dot segment is left");
  }
  try {
    const std::string target = pellora::RedirectUrl(requested, location);
    Check(target.starts_with("http://") || target.starts_with("https://"), "http or https only");
    Check(target.find('#') == std::string::npos, "no fragment");
    if (fixed_base) {
      Check(IsRequestSafe(target), "no blank, control or non-ASCII byte in a request");
      // A target is its own redirect: following it again changes nothing.
      Check(pellora::RedirectUrl(kRequested, target) == target, "a target resolves to itself");
    }
  } catch (const pellora::ERedirectError&) {
    // Refused, with a reason: what the client reports.
  }
  return 0;
}
