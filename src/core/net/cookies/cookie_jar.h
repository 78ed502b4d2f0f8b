#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellora {

// What a cookie is matched against: the request's host (an IPv6 address without
// brackets), its path as sent (a query after "?" is ignored) and whether it goes
// over TLS. The port plays no part, as cookies have always worked.
struct TCookieUrl {
  std::string Host;
  std::string Path = "/";
  bool Secure = false;
};

struct TCookie {
  std::string Name;
  std::string Value;
  std::string Domain;  // lower case, without a leading dot
  std::string Path = "/";
  bool HostOnly = true;  // sent to Domain itself only, not to its sub-domains
  bool Secure = false;   // sent over https only
  bool HttpOnly = false;
  std::optional<int64_t> Expires;  // seconds since 1970; none: for the run only
};

// The cookies of a run, a subset of RFC 6265: what Set-Cookie lines and a cookies
// file give, and what goes back in a request's Cookie header. Every fetch thread of
// a run shares one jar, so each member locks.
//
// A server can set cookies only for its own host or a parent domain of it (never
// an address, never a single label such as "com"), and a cookie goes only where
// host, path and scheme match. What is malformed or oversized is left out, never
// half-stored.
class TCookieJar {
 public:
  // A name and value longer than this together are dropped, as browsers do.
  static constexpr size_t kMaxCookieBytes = 4096;
  // An attribute value longer than this is ignored.
  static constexpr size_t kMaxAttributeBytes = 1024;
  // New cookies beyond these counts are dropped; replacing one is always possible.
  static constexpr size_t kMaxPerDomain = 150;
  static constexpr size_t kMaxCookies = 3000;

  // Takes one Set-Cookie value of a reply to `url`; `now` in seconds since 1970.
  // True when it was stored (or, being expired, removed its earlier self).
  bool Store(std::string_view setCookie, const TCookieUrl& url, int64_t now);
  // Takes a cookie as it is (from a cookies file). An expired one removes its
  // earlier self; false when it was not stored.
  bool Add(TCookie cookie, int64_t now);
  // The value of one Cookie header for a request to `url`: "a=1; b=2", longer paths
  // first, then older cookies first; empty when no cookie matches.
  std::string CookieHeader(const TCookieUrl& url, int64_t now) const;
  // The cookies kept, expired ones included until they are swept.
  std::vector<TCookie> Cookies() const;

 private:
  struct TEntry {
    TCookie Cookie;
    uint64_t Order = 0;  // creation, kept when a cookie is replaced
  };
  bool AddLocked(TCookie cookie, int64_t now);

  mutable std::mutex mutex_;
  std::vector<TEntry> entries_;
  uint64_t next_order_ = 0;
};

// Whether a name and value can be a cookie: a name, no control bytes, nothing that
// would end the pair early in a Cookie header, and not over kMaxCookieBytes.
bool IsValidCookiePair(std::string_view name, std::string_view value);

// Whether `host` is a numeric IPv4 or IPv6 address.
bool IsAddressLiteral(std::string_view host);

// The current time in seconds since 1970, for the jar's `now`.
int64_t CookieClockNow();

}  // namespace pellora
