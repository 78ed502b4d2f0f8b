#include "core/net/cookies/cookie_jar.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "core/net/cookies/cookie_date.h"

namespace pellora {

namespace {

constexpr int64_t kLongAgo = std::numeric_limits<int64_t>::min();

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string_view TrimWhitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Control bytes other than a tab would break the request header they go back in.
bool HasControlBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The path a cookie gets without a Path attribute: the request's folder.
std::string DefaultPath(std::string_view requestPath) {
  requestPath = requestPath.substr(0, requestPath.find_first_of("?#"));
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  const size_t last = requestPath.rfind('/');
  return last == 0 ? "/" : std::string(requestPath.substr(0, last));
}

bool DomainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.' && !IsAddressLiteral(host);
}

bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
  requestPath = requestPath.substr(0, requestPath.find_first_of("?#"));
  if (requestPath.empty()) requestPath = "/";
  if (!requestPath.starts_with(cookiePath)) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
         requestPath[cookiePath.size()] == '/';
}

bool Expired(const TCookie& cookie, int64_t now) {
  return cookie.Expires && *cookie.Expires <= now;
}

bool SameSlot(const TCookie& a, const TCookie& b) {
  return a.Name == b.Name && a.Domain == b.Domain && a.Path == b.Path;
}

// Max-Age: an optional minus and digits; nullopt for anything else.
std::optional<int64_t> MaxAgeExpiry(std::string_view value, int64_t now) {
  const bool negative = value.starts_with('-');
  if (negative) value.remove_prefix(1);
  if (!IsDigits(value)) return std::nullopt;
  if (negative) return kLongAgo;
  // More digits than a lifetime needs is "forever"; the sum never overflows.
  constexpr int64_t kForever = int64_t{1} << 40;
  int64_t seconds = 0;
  for (const char c : value) {
    seconds = std::min<int64_t>(seconds * 10 + (c - '0'), kForever);
  }
  if (seconds == 0) return kLongAgo;
  return now > std::numeric_limits<int64_t>::max() - seconds ? std::numeric_limits<int64_t>::max()
                                                             : now + seconds;
}

// The cookie a Set-Cookie value describes, before it is checked against the request.
struct TParsedCookie {
  TCookie Cookie;
  std::optional<std::string> Domain;  // the Domain attribute, when one was given
};

std::optional<TParsedCookie> ParseSetCookie(std::string_view text, const TCookieUrl& url,
                                            int64_t now) {
  const size_t semicolon = text.find(';');
  const std::string_view pair = text.substr(0, semicolon);
  const size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  TParsedCookie parsed;
  TCookie& cookie = parsed.Cookie;
  const std::string_view name = TrimWhitespace(pair.substr(0, equals));
  const std::string_view value = TrimWhitespace(pair.substr(equals + 1));
  if (!IsValidCookiePair(name, value)) return std::nullopt;
  cookie.Name = name;
  cookie.Value = value;
  cookie.Path = DefaultPath(url.Path);

  std::optional<int64_t> expires, maxAge;
  std::string_view rest = semicolon == std::string_view::npos ? "" : text.substr(semicolon + 1);
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view attribute = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    const size_t eq = attribute.find('=');
    const std::string key = Lower(TrimWhitespace(attribute.substr(0, eq)));
    const std::string_view val =
        eq == std::string_view::npos ? "" : TrimWhitespace(attribute.substr(eq + 1));
    if (val.size() > TCookieJar::kMaxAttributeBytes) continue;
    if (key == "expires") {
      if (const auto date = ParseCookieDate(val)) expires = date;
    } else if (key == "max-age") {
      if (const auto expiry = MaxAgeExpiry(val, now)) maxAge = expiry;
    } else if (key == "domain") {
      if (!val.empty()) parsed.Domain = Lower(val.starts_with('.') ? val.substr(1) : val);
    } else if (key == "path") {
      cookie.Path = val.starts_with('/') ? std::string(val) : DefaultPath(url.Path);
    } else if (key == "secure") {
      cookie.Secure = true;
    } else if (key == "httponly") {
      cookie.HttpOnly = true;
    }
  }
  cookie.Expires = maxAge ? maxAge : expires;
  return parsed;
}

}  // namespace

bool IsValidCookiePair(std::string_view name, std::string_view value) {
  return !name.empty() && !HasControlBytes(name) && !HasControlBytes(value) &&
         name.find_first_of("=;") == std::string_view::npos &&
         value.find(';') == std::string_view::npos &&
         name.size() + value.size() <= TCookieJar::kMaxCookieBytes;
}

bool IsAddressLiteral(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return true;  // IPv6; names have no colon
  // As URL parsers do: a host whose last label is a number is an IPv4 address,
  // whatever the other labels are ("127.1", "0x7f.0.0.1").
  if (host.ends_with('.')) host.remove_suffix(1);
  const std::string_view last = host.substr(host.rfind('.') + 1);
  if (last.starts_with("0x") || last.starts_with("0X")) return true;
  return IsDigits(last);
}

int64_t CookieClockNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool TCookieJar::Store(std::string_view setCookie, const TCookieUrl& url, int64_t now) {
  const std::string host = Lower(url.Host);
  if (host.empty()) return false;
  std::optional<TParsedCookie> parsed = ParseSetCookie(setCookie, url, now);
  if (!parsed) return false;
  TCookie& cookie = parsed->Cookie;
  // Only a secure channel may set a cookie meant for secure channels.
  if (cookie.Secure && !url.Secure) return false;
  if (!parsed->Domain) {
    cookie.Domain = host;
  } else if (*parsed->Domain == host) {
    // An address or a single label can only ever be its own host.
    cookie.Domain = host;
    cookie.HostOnly = IsAddressLiteral(host) || host.find('.') == std::string::npos;
  } else {
    // Never for an address, a bare top-level label ("com", or "com." which is the
    // same label written as a full name), or a domain the host is not in.
    const std::string& domain = *parsed->Domain;
    if (IsAddressLiteral(domain) || domain.ends_with('.') ||
        domain.find('.') == std::string::npos || !DomainMatches(host, domain)) {
      return false;
    }
    cookie.Domain = domain;
    cookie.HostOnly = false;
  }

  std::lock_guard lock(mutex_);
  if (!url.Secure) {
    // A plain channel can neither replace what a secure one set nor put a cookie of
    // the same name beside it that would go with it (a longer path, a parent domain)
    // and be read first.
    const bool shadowsSecure = std::any_of(entries_.begin(), entries_.end(), [&](const TEntry& e) {
      const TCookie& secure = e.Cookie;
      return secure.Secure && secure.Name == cookie.Name &&
             (DomainMatches(secure.Domain, cookie.Domain) ||
              DomainMatches(cookie.Domain, secure.Domain)) &&
             PathMatches(cookie.Path, secure.Path);
    });
    if (shadowsSecure) return false;
  }
  return AddLocked(std::move(cookie), now);
}

bool TCookieJar::Add(TCookie cookie, int64_t now) {
  cookie.Domain = Lower(cookie.Domain);
  if (cookie.Domain.starts_with('.')) cookie.Domain.erase(0, 1);
  if (cookie.Domain.empty() || !cookie.Path.starts_with('/') ||
      !IsValidCookiePair(cookie.Name, cookie.Value)) {
    return false;
  }
  std::lock_guard lock(mutex_);
  return AddLocked(std::move(cookie), now);
}

bool TCookieJar::AddLocked(TCookie cookie, int64_t now) {
  const auto same = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const TEntry& e) { return SameSlot(e.Cookie, cookie); });
  if (Expired(cookie, now)) {
    // An expiry in the past is how a server deletes a cookie.
    if (same == entries_.end()) return false;
    entries_.erase(same);
    return true;
  }
  if (same != entries_.end()) {
    same->Cookie = std::move(cookie);
    return true;
  }
  std::erase_if(entries_, [now](const TEntry& e) { return Expired(e.Cookie, now); });
  const auto inDomain = std::count_if(entries_.begin(), entries_.end(), [&](const TEntry& e) {
    return e.Cookie.Domain == cookie.Domain;
  });
  if (entries_.size() >= kMaxCookies || static_cast<size_t>(inDomain) >= kMaxPerDomain) {
    return false;
  }
  entries_.push_back({std::move(cookie), next_order_++});
  return true;
}

std::string TCookieJar::CookieHeader(const TCookieUrl& url, int64_t now) const {
  const std::string host = Lower(url.Host);
  std::vector<const TEntry*> matching;
  std::lock_guard lock(mutex_);
  for (const TEntry& entry : entries_) {
    const TCookie& cookie = entry.Cookie;
    const bool hostMatches =
        cookie.HostOnly ? host == cookie.Domain : DomainMatches(host, cookie.Domain);
    if (hostMatches && PathMatches(url.Path, cookie.Path) && (!cookie.Secure || url.Secure) &&
        !Expired(cookie, now)) {
      matching.push_back(&entry);
    }
  }
  std::sort(matching.begin(), matching.end(), [](const TEntry* a, const TEntry* b) {
    if (a->Cookie.Path.size() != b->Cookie.Path.size()) {
      return a->Cookie.Path.size() > b->Cookie.Path.size();
    }
    return a->Order < b->Order;
  });
  std::string header;
  for (const TEntry* entry : matching) {
    if (!header.empty()) header += "; ";
    header += entry->Cookie.Name + "=" + entry->Cookie.Value;
  }
  return header;
}

std::vector<TCookie> TCookieJar::Cookies() const {
  std::lock_guard lock(mutex_);
  std::vector<TCookie> cookies;
  cookies.reserve(entries_.size());
  for (const TEntry& entry : entries_) cookies.push_back(entry.Cookie);
  return cookies;
}

}  // namespace pellora
