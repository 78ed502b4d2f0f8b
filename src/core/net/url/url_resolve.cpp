#include "core/net/url/url_resolve.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "core/net/base/text_fields.h"

namespace pellora {

namespace {

bool IsSchemeStart(unsigned char c) {
  return std::isalpha(c) != 0;
}

bool IsSchemeChar(unsigned char c) {
  return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
}

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string_view TrimSurroundingBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// `text` with the bytes that `encoded` picks as %XX, everything else as it is.
template <typename F>
std::string PercentEncodeBytes(std::string_view text, F encoded) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (encoded(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

// Blanks and bytes above 0x7F as %XX, everything else as it is.
std::string PercentEncodeUnsafe(std::string_view text) {
  return PercentEncodeBytes(text, [](unsigned char c) { return c == ' ' || c >= 0x80; });
}

[[noreturn]] void Refuse(const std::string& why) {
  throw ERedirectError("Redirect refused: ", TSockCause::TKind::RedirectRefused, why);
}

bool IsHostNameChar(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

// The authority of a redirect target as it will be asked for: a host that can be
// looked up and a port 1-65535 written without leading zeros; an empty port
// (allowed by URI syntax) means the scheme's own.
std::string CheckedAuthority(std::string_view authority) {
  if (authority.find('@') != std::string_view::npos) {
    Refuse("the Location carries a user name and password");
  }
  std::string_view host = authority;
  std::string_view rest;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) Refuse(Quoted(authority) + " is not a host");
    host = authority.substr(0, close + 1);
    rest = authority.substr(close + 1);
    const std::string address(host.substr(1, host.size() - 2));
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) {
      Refuse(Quoted(host) + " is not an IPv6 address");
    }
    if (!rest.empty() && rest[0] != ':') Refuse(Quoted(authority) + " is not a host");
  } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    rest = authority.substr(colon);
  }
  if (host.empty()) Refuse("the Location has no host");
  if (!host.starts_with('[') && !std::all_of(host.begin(), host.end(), [](char c) {
        return IsHostNameChar(static_cast<unsigned char>(c));
      })) {
    Refuse(Quoted(host) + " in the Location is not a host name");
  }
  std::string checked(host);
  if (rest.size() > 1) {
    const std::string_view port = rest.substr(1);
    uint32_t value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9' || value > 65535) {
        value = 0;
        break;
      }
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) {
      Refuse(Quoted(port) + " in the Location is not a port number (1-65535)");
    }
    checked += ":" + std::to_string(value);
  }
  return checked;
}

// 5.2.3: the reference's path appended to the base's path without its last segment.
std::string MergePaths(const TUriReference& base, const std::string& path) {
  if (base.Authority && base.Path.empty()) return "/" + path;
  const size_t slash = base.Path.rfind('/');
  if (slash == std::string::npos) return path;
  return base.Path.substr(0, slash + 1) + path;
}

// Drops the output's last segment and the "/" before it.
void RemoveLastSegment(std::string& output) {
  const size_t slash = output.rfind('/');
  output.erase(slash == std::string::npos ? 0 : slash);
}

}  // namespace

TUriReference SplitUriReference(std::string_view text) {
  TUriReference parts;
  // A scheme is a letter, then letters, digits, "+", "-" or "." up to the first ":".
  const size_t colon = text.find_first_of(":/?#");
  if (colon != std::string_view::npos && text[colon] == ':' && colon > 0 &&
      IsSchemeStart(static_cast<unsigned char>(text[0])) &&
      std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                  [](char c) { return IsSchemeChar(static_cast<unsigned char>(c)); })) {
    parts.Scheme = std::string(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  if (text.starts_with("//")) {
    const size_t end = std::min(text.find_first_of("/?#", 2), text.size());
    parts.Authority = std::string(text.substr(2, end - 2));
    text.remove_prefix(end);
  }
  if (const size_t hash = text.find('#'); hash != std::string_view::npos) {
    parts.Fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  if (const size_t question = text.find('?'); question != std::string_view::npos) {
    parts.Query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  parts.Path = std::string(text);
  return parts;
}

std::string JoinUriReference(const TUriReference& parts) {
  std::string text;
  if (parts.Scheme) text += *parts.Scheme + ":";
  if (parts.Authority) text += "//" + *parts.Authority;
  text += parts.Path;
  if (parts.Query) text += "?" + *parts.Query;
  if (parts.Fragment) text += "#" + *parts.Fragment;
  return text;
}

std::string RemoveDotSegments(std::string_view path) {
  std::string output;
  std::string_view input = path;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);  // leaves the second "/"
    } else if (input == "/.") {
      output += '/';
      break;
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);  // leaves the second "/"
      RemoveLastSegment(output);
    } else if (input == "/..") {
      RemoveLastSegment(output);
      output += '/';
      break;
    } else if (input == "." || input == "..") {
      break;
    } else {
      // The first segment, with the "/" before it, moves to the output.
      const size_t end = std::min(input.find('/', 1), input.size());
      output += input.substr(0, end);
      input.remove_prefix(end);
    }
  }
  return output;
}

TUriReference ResolveReference(const TUriReference& base, const TUriReference& reference) {
  TUriReference target;
  if (reference.Scheme) {
    target.Scheme = reference.Scheme;
    target.Authority = reference.Authority;
    target.Path = RemoveDotSegments(reference.Path);
    target.Query = reference.Query;
  } else {
    if (reference.Authority) {
      target.Authority = reference.Authority;
      target.Path = RemoveDotSegments(reference.Path);
      target.Query = reference.Query;
    } else {
      if (reference.Path.empty()) {
        target.Path = base.Path;
        target.Query = reference.Query ? reference.Query : base.Query;
      } else {
        target.Path = reference.Path.starts_with('/')
                          ? RemoveDotSegments(reference.Path)
                          : RemoveDotSegments(MergePaths(base, reference.Path));
        target.Query = reference.Query;
      }
      target.Authority = base.Authority;
    }
    target.Scheme = base.Scheme;
  }
  target.Fragment = reference.Fragment;
  return target;
}

std::string ResolveReference(std::string_view base, std::string_view reference) {
  return JoinUriReference(ResolveReference(SplitUriReference(base), SplitUriReference(reference)));
}

size_t RequestPathStart(std::string_view url) {
  if (url.find("//") != std::string_view::npos) {
    const size_t third = NthPos(url, '/', 3);
    return third <= url.size() ? third - 1 : url.size();
  }
  return std::min(url.find('/'), url.size());
}

std::string EncodeRequestUrl(std::string_view url) {
  const size_t path = RequestPathStart(url);
  // A control byte (a tab) would split the request line where it stands. Line
  // breaks and zero bytes stay: the request refuses them, loudly.
  const auto encoded = [](unsigned char c) {
    return c >= 0x80 || c == 0x7F || (c < 0x20 && c != '\r' && c != '\n' && c != '\0');
  };
  return std::string(url.substr(0, path)) + PercentEncodeBytes(url.substr(path), encoded);
}

std::string SanitizeLocation(std::string_view location) {
  const std::string_view trimmed = TrimSurroundingBlanks(location);
  for (const char ch : trimmed) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsControl(c)) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      Refuse(std::string("the Location contains a control byte (0x") + kHex[c >> 4] +
             kHex[c & 0x0F] + ")");
    }
  }
  return PercentEncodeUnsafe(trimmed);
}

std::string RedirectUrl(std::string_view requested, std::string_view location) {
  const TUriReference reference = SplitUriReference(SanitizeLocation(location));
  TUriReference target = ResolveReference(SplitUriReference(requested), reference);
  target.Fragment.reset();  // the fragment is the client's, never part of a request
  if (!target.Scheme) Refuse("the Location is not an absolute URL");
  target.Scheme = Lower(*target.Scheme);
  if (*target.Scheme != "http" && *target.Scheme != "https") {
    Refuse("the Location is a " + Quoted(*target.Scheme + ":") +
           " URL, and only http and https are followed");
  }
  if (!target.Authority) Refuse("the Location has no host");
  // The server the file was asked from stays as it was; a server the Location names
  // must be one that can be asked.
  if (reference.Scheme || reference.Authority)
    target.Authority = CheckedAuthority(*target.Authority);
  if (target.Path.empty()) target.Path = "/";
  // The rest of the URL that was asked for may hold blanks too.
  target.Path = PercentEncodeUnsafe(target.Path);
  if (target.Query) target.Query = PercentEncodeUnsafe(*target.Query);
  return JoinUriReference(target);
}

}  // namespace pellora
