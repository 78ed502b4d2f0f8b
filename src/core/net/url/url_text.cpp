/*
 * Reads what the bare text of a URL says before it is split up. UrlScheme accepts a scheme only
 * when the text starts with a letter, every byte before the first colon is a scheme character, and
 * what follows is not a port made only of digits. HasRequestBreakingByte looks for the three bytes
 * that would cut a request line short.
 */
#include "core/net/url/url_text.h"

#include <algorithm>
#include <cctype>

namespace pellora {

namespace {

bool IsSchemeChar(unsigned char c) {
  return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<std::string> UrlScheme(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      std::isalpha(static_cast<unsigned char>(url[0])) == 0) {
    return std::nullopt;
  }
  const std::string_view name = url.substr(0, colon);
  // Any byte outside the scheme set, such as the "/" in "a/b:c", means the colon is not a
  // scheme's.
  if (!std::all_of(name.begin(), name.end(), [](char c) { return IsSchemeChar(c); })) {
    return std::nullopt;
  }
  // "host:8080" and "host:8080/dir" are a host with its port.
  const std::string_view rest = url.substr(colon + 1);
  const size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
  if (digits > 0 && (digits == rest.size() || rest[digits] == '/')) return std::nullopt;
  return std::string(name);
}

bool HasRequestBreakingByte(std::string_view text) {
  // The length 3 is needed: a plain "\r\n\0" literal would stop at its NUL and never search for
  // it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace pellora
