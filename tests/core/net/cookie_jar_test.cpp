/*
 * Tests the cookie jar from outside. At cuts a URL into the host, path and secure flag that
 * TCookieJar takes. A table of cases then stores Set-Cookie headers at kNow into a fresh jar and
 * compares the Cookie header of a later request. Further tests check what Store returns and keeps,
 * the per-domain and total limits, Add for ready-made cookies, one jar shared by threads, and the
 * date spellings ParseCookieDate accepts.
 */
#include "core/net/cookies/cookie_jar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/net/cookies/cookie_date.h"

namespace pellora {
namespace {

constexpr int64_t kNow = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

// "https://host:port/path?query" as the jar sees a request.
TCookieUrl At(std::string_view url) {
  const bool secure = url.starts_with("https://");
  url.remove_prefix(secure ? 8 : 7);
  // Without a slash, npos makes the substr below keep the whole rest as host, and the path becomes
  // "/".
  const size_t slash = url.find('/');
  std::string_view host = url.substr(0, slash);
  if (host.starts_with('[')) {
    // Brackets of an IPv6 literal are stripped: "[::1]:80" gives "::1".
    host = host.substr(1, host.find(']') - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return {std::string(host), slash == std::string_view::npos ? "/" : std::string(url.substr(slash)),
          secure};
}

// One row of the table below: every Set-Cookie is stored at kNow, and the request is made at kNow
// + later.
struct TJarCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> set;  // URL of a reply, its Set-Cookie
  std::string request;                                   // URL of the request that follows
  std::string expected;                                  // its Cookie header
  int64_t later = 0;                                     // seconds after the replies
};

TEST(CookieJarTest, WhatIsSentBackAndWhere) {
  // Name and value together may take 4096 bytes: "big=" plus 4093 bytes is 3 + 4093 = 4096 and is
  // kept, while 4094 makes 4097 and is dropped. Cookies are sent longest path first and in
  // creation order within one length: a=2 (/d/e), b=3 (/d), a=1 (/). A replaced cookie keeps its
  // place.
  const TJarCase cases[] = {
      // What is sent is name=value only, never an attribute.
      {"attributes are no cookies",
       {{"http://h.test/cookies/set?k=1", "k=1; Path=/"}},
       "http://h.test/cookies",
       "k=1"},
      {"every attribute",
       {{"http://h.test/a",
         "sid=42; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Path=/; Domain=h.test; HttpOnly"}},
       "http://h.test/b",
       "sid=42"},
      {"several cookies in creation order",
       {{"http://h.test/", "a=1"}, {"http://h.test/", "b=2"}, {"http://h.test/", "c=3"}},
       "http://h.test/x",
       "a=1; b=2; c=3"},
      {"blanks trimmed, = in the value kept",
       {{"http://h.test/", " t = a=b== ; path = /"}},
       "http://h.test/",
       "t=a=b=="},
      {"an empty value", {{"http://h.test/", "e="}}, "http://h.test/", "e="},
      {"no = is no cookie", {{"http://h.test/", "justtext; Path=/"}}, "http://h.test/", ""},
      {"no name is no cookie", {{"http://h.test/", "=v"}}, "http://h.test/", ""},
      {"control byte", {{"http://h.test/", std::string("a=x\0y", 5)}}, "http://h.test/", ""},
      {"name and value over 4096 bytes",
       {{"http://h.test/", "big=" + std::string(4094, 'v')}},
       "http://h.test/",
       ""},
      {"name and value of 4096 bytes",
       {{"http://h.test/", "big=" + std::string(4093, 'v')}},
       "http://h.test/",
       "big=" + std::string(4093, 'v')},
      // Host.
      {"host-only: not to a sub-domain", {{"http://a.h.test/", "a=1"}}, "http://b.a.h.test/", ""},
      {"host-only: not to the parent", {{"http://a.h.test/", "a=1"}}, "http://h.test/", ""},
      {"host names in any case", {{"http://A.H.Test/", "a=1"}}, "http://a.h.TEST/", "a=1"},
      {"any port", {{"http://h.test:8080/", "a=1"}}, "http://h.test:9090/", "a=1"},
      {"Domain: sub-domains too",
       {{"http://a.h.test/", "a=1; Domain=h.test"}},
       "http://b.x.h.test/",
       "a=1"},
      {"Domain: a leading dot is ignored",
       {{"http://a.h.test/", "a=1; Domain=.H.TEST"}},
       "http://h.test/",
       "a=1"},
      {"Domain: not a name that merely ends alike",
       {{"http://a.h.test/", "a=1; Domain=h.test"}},
       "http://oh.test/",
       ""},
      {"Domain of another site is refused",
       {{"http://a.h.test/", "a=1; Domain=other.test"}},
       "http://other.test/",
       ""},
      {"Domain of a sub-domain is refused",
       {{"http://h.test/", "a=1; Domain=a.h.test"}},
       "http://a.h.test/",
       ""},
      {"Domain of a single label is refused",
       {{"http://a.h.test/", "a=1; Domain=test"}},
       "http://a.h.test/",
       ""},
      {"Domain of a single label, even a dotted one",
       {{"http://h.com/", "a=1; Domain=.com"}},
       "http://x.com/",
       ""},
      {"Domain of a single label with a final dot",
       {{"http://h.com./", "a=1; Domain=com."}},
       "http://x.com./",
       ""},
      {"Domain equal to a single-label host: that host only",
       {{"http://localhost/", "a=1; Domain=localhost"}},
       "http://localhost/",
       "a=1"},
      {"Domain equal to an address: that address only",
       {{"http://127.0.0.1/", "a=1; Domain=127.0.0.1"}},
       "http://127.0.0.1/",
       "a=1"},
      {"Domain as part of an address is refused",
       {{"http://127.0.0.1/", "a=1; Domain=0.0.1"}},
       "http://127.0.0.1/",
       ""},
      {"IPv6 host", {{"http://[::1]:80/", "a=1"}}, "http://[::1]/d", "a=1"},
      {"an empty Domain is ignored",
       {{"http://a.h.test/", "a=1; Domain="}},
       "http://b.h.test/",
       ""},
      // Path.
      {"default path: the request's folder",
       {{"http://h.test/d/sub/f.jpg?x=/y/z", "a=1"}},
       "http://h.test/d/sub/g.jpg",
       "a=1"},
      {"default path: not above the folder",
       {{"http://h.test/d/sub/f.jpg", "a=1"}},
       "http://h.test/d/g.jpg",
       ""},
      {"default path: not a longer name",
       {{"http://h.test/d/sub/f.jpg", "a=1"}},
       "http://h.test/d/subway/g.jpg",
       ""},
      {"default path of a file at the root",
       {{"http://h.test/f.jpg", "a=1"}},
       "http://h.test/x/y",
       "a=1"},
      {"a Path that is no path means the default",
       {{"http://h.test/d/f", "a=1; Path=relative"}},
       "http://h.test/e/f",
       ""},
      {"Path /d matches /d/x", {{"http://h.test/", "a=1; Path=/d"}}, "http://h.test/d/x", "a=1"},
      {"Path /d matches /d", {{"http://h.test/", "a=1; Path=/d"}}, "http://h.test/d?q", "a=1"},
      {"Path /d does not match /dx", {{"http://h.test/", "a=1; Path=/d"}}, "http://h.test/dx", ""},
      {"Path /d/ does not match /d", {{"http://h.test/", "a=1; Path=/d/"}}, "http://h.test/d", ""},
      {"longer paths first",
       {{"http://h.test/", "a=1; Path=/"},
        {"http://h.test/", "a=2; Path=/d/e"},
        {"http://h.test/", "b=3; Path=/d"}},
       "http://h.test/d/e/f",
       "a=2; b=3; a=1"},
      // Scheme.
      {"Secure: sent over https", {{"https://h.test/", "s=1; Secure"}}, "https://h.test/x", "s=1"},
      {"Secure: never over http", {{"https://h.test/", "s=1; secure"}}, "http://h.test/x", ""},
      {"Secure from http is refused", {{"http://h.test/", "s=1; Secure"}}, "https://h.test/x", ""},
      {"http cannot replace a Secure cookie",
       {{"https://h.test/", "s=1; Secure"}, {"http://h.test/", "s=2"}},
       "https://h.test/",
       "s=1"},
      {"nor shadow it under a longer path",
       {{"https://h.test/", "s=1; Secure"}, {"http://h.test/", "s=2; Path=/d"}},
       "https://h.test/d/f",
       "s=1"},
      {"nor shadow it from the parent domain",
       {{"https://a.h.test/", "s=1; Secure"}, {"http://a.h.test/", "s=2; Domain=h.test"}},
       "https://a.h.test/",
       "s=1"},
      {"another name from http stays beside it",
       {{"https://h.test/", "s=1; Secure"}, {"http://h.test/", "t=2; Path=/d"}},
       "https://h.test/d/f",
       "t=2; s=1"},
      {"a cookie from http goes to https as well",
       {{"http://h.test/", "p=1"}},
       "https://h.test/",
       "p=1"},
      // Expiry and replacement.
      {"a later cookie replaces an earlier one in place",
       {{"http://h.test/", "a=1"}, {"http://h.test/", "b=2"}, {"http://h.test/", "a=3"}},
       "http://h.test/",
       "a=3; b=2"},
      {"another path is another cookie",
       {{"http://h.test/", "a=1; Path=/"}, {"http://h.test/", "a=2; Path=/d"}},
       "http://h.test/",
       "a=1"},
      {"Max-Age keeps it for that long",
       {{"http://h.test/", "a=1; Max-Age=60"}},
       "http://h.test/",
       "a=1",
       59},
      {"Max-Age ends it after that long",
       {{"http://h.test/", "a=1; Max-Age=60"}},
       "http://h.test/",
       "",
       60},
      {"Max-Age=0 deletes",
       {{"http://h.test/", "a=1"}, {"http://h.test/", "b=2"}, {"http://h.test/", "a=x; Max-Age=0"}},
       "http://h.test/",
       "b=2"},
      {"Max-Age below zero deletes",
       {{"http://h.test/", "a=1"}, {"http://h.test/", "a=1; Max-Age=-5"}},
       "http://h.test/",
       ""},
      {"a Max-Age that is no number is ignored",
       {{"http://h.test/", "a=1; Max-Age=soon"}},
       "http://h.test/",
       "a=1",
       100000000},
      {"a huge Max-Age",
       {{"http://h.test/", "a=1; Max-Age=99999999999999999999999"}},
       "http://h.test/",
       "a=1",
       1000000000},
      {"Expires in the past deletes",
       {{"http://h.test/", "a=1"},
        {"http://h.test/", "a=1; Expires=Thu, 01 Jan 1970 00:00:01 GMT"}},
       "http://h.test/",
       ""},
      {"Expires in the future keeps",
       {{"http://h.test/", "a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT"}},
       "http://h.test/",
       "a=1",
       1000000000},
      {"Expires ends it",
       {{"http://h.test/", "a=1; Expires=Tue, 14 Nov 2023 22:14:20 GMT"}},
       "http://h.test/",
       "",
       60},
      {"a bad date is ignored: a cookie of the run",
       {{"http://h.test/", "a=1; Expires=someday"}},
       "http://h.test/",
       "a=1",
       1000000000},
      {"Max-Age wins over an earlier Expires",
       {{"http://h.test/", "a=1; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Max-Age=60"}},
       "http://h.test/",
       "a=1"},
      {"Max-Age wins over a later Expires",
       {{"http://h.test/", "a=1"},
        {"http://h.test/", "a=1; Max-Age=0; Expires=Wed, 09 Jun 2100 10:18:14 GMT"}},
       "http://h.test/",
       ""},
      {"attribute names in any case",
       {{"https://h.test/", "a=1; PATH=/d; SECURE; DOMAIN=h.test; MAX-AGE=60"}},
       "https://x.h.test/d",
       "a=1",
       59},
      {"attribute names in any case: the path",
       {{"https://h.test/", "a=1; PATH=/d; SECURE; DOMAIN=h.test; MAX-AGE=60"}},
       "https://x.h.test/e",
       ""},
  };
  for (const TJarCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh jar per case, so no case sees another's cookies.
    TCookieJar jar;
    // The Store results are ignored here; refusals show up only as a missing cookie in the header.
    for (const auto& [url, setCookie] : c.set) jar.Store(setCookie, At(url), kNow);
    // Expiry is reached at the boundary: Max-Age=60 is still sent at later 59 but not at later 60.
    EXPECT_EQ(jar.CookieHeader(At(c.request), kNow + c.later), c.expected);
  }
}

TEST(CookieJarTest, StoreSaysWhatItKept) {
  TCookieJar jar;
  // A Domain that is a parent of the host is accepted, and Max-Age=10 becomes an absolute Expires
  // of kNow + 10.
  EXPECT_TRUE(jar.Store("a=1; Domain=h.test; Path=/d; Secure; HttpOnly; Max-Age=10",
                        At("https://x.h.test/"), kNow));
  // Store returns false for a refused cookie, here a Domain of another site.
  EXPECT_FALSE(jar.Store("b=1; Domain=other.test", At("https://x.h.test/"), kNow));
  EXPECT_FALSE(jar.Store("c=1", At("http:///"), kNow));  // no host
  // Cookies returns all stored cookies, so only the first store may appear.
  const std::vector<TCookie> cookies = jar.Cookies();
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].Name, "a");
  EXPECT_EQ(cookies[0].Domain, "h.test");
  EXPECT_EQ(cookies[0].Path, "/d");
  EXPECT_FALSE(cookies[0].HostOnly);
  EXPECT_TRUE(cookies[0].Secure);
  EXPECT_TRUE(cookies[0].HttpOnly);
  EXPECT_EQ(cookies[0].Expires, kNow + 10);
}

// A server cannot fill memory with cookies; what it replaces is not new.
TEST(CookieJarTest, CookiesBeyondTheLimitsAreDropped) {
  TCookieJar jar;
  const TCookieUrl url = At("http://h.test/");
  // Fill h.test to exactly its limit, each with a new name.
  for (size_t i = 0; i < TCookieJar::kMaxPerDomain; ++i) {
    ASSERT_TRUE(jar.Store("c" + std::to_string(i) + "=1", url, kNow));
  }
  // A new name beyond the limit is refused.
  EXPECT_FALSE(jar.Store("one=more", url, kNow));
  // Replacing an existing name is accepted at the limit and keeps c0's first place in the header.
  EXPECT_TRUE(jar.Store("c0=2", url, kNow));
  // A deletion by Max-Age=0 counts as handled and frees a slot.
  EXPECT_TRUE(jar.Store("c1=1; Max-Age=0", url, kNow));
  EXPECT_TRUE(jar.Store("now=room", url, kNow));
  // The limit is per domain; g.test starts empty.
  EXPECT_TRUE(jar.Store("other=1", At("http://g.test/"), kNow));
  const std::string header = jar.CookieHeader(url, kNow);
  // With c1 deleted, c2 follows the replaced c0.
  EXPECT_TRUE(header.starts_with("c0=2; c2=1; ")) << header;
  EXPECT_TRUE(header.ends_with("; now=room")) << header;
  EXPECT_EQ(header.find("one=more"), std::string::npos);

  // Expired cookies make room.
  TCookieJar total;
  for (size_t i = 0; i < TCookieJar::kMaxCookies; ++i) {
    // Hosts change every 100 cookies (h0.test for i 0 to 99, then h1.test), so the ASSERT_TRUE
    // also requires kMaxPerDomain to allow 100 per host.
    const std::string host = "h" + std::to_string(i / 100) + ".test";
    ASSERT_TRUE(
        total.Store("c" + std::to_string(i) + "=1; Max-Age=10", At("http://" + host), kNow));
  }
  // The jar is full and nothing has expired at kNow.
  EXPECT_FALSE(total.Store("late=1", At("http://late.test/"), kNow));
  // At kNow + 10 every Max-Age=10 cookie has reached its expiry, so room is made.
  EXPECT_TRUE(total.Store("late=1", At("http://late.test/"), kNow + 10));
  // The expired cookies are removed, not just skipped, leaving only late=1.
  EXPECT_EQ(total.Cookies().size(), 1u);
}

TEST(CookieJarTest, CookiesAddedAsTheyAre) {
  TCookieJar jar;
  // Add accepts the leading dot of ".Example.Test", and the headers below show this cookie going
  // to sub-domains over https only.
  TCookie file{"sid", "f", ".Example.Test", "/", false, true, false, std::nullopt};
  EXPECT_TRUE(jar.Add(file, kNow));
  TCookie expired{"old", "x", "example.test", "/", true, false, false, kNow};
  // An Expires equal to now counts as expired and is refused.
  EXPECT_FALSE(jar.Add(expired, kNow));
  TCookie broken{"a;b", "x", "example.test", "/", true, false, false, std::nullopt};
  // A name with ';' is refused, as it would break the Cookie header.
  EXPECT_FALSE(jar.Add(broken, kNow));
  EXPECT_EQ(jar.CookieHeader(At("https://www.example.test/x"), kNow), "sid=f");
  EXPECT_EQ(jar.CookieHeader(At("http://www.example.test/x"), kNow), "");
}

// The fetch threads of a run share one jar.
TEST(CookieJarTest, SharedByThreads) {
  TCookieJar jar;
  std::vector<std::thread> threads;
  // Four threads on four hosts store and read at once; each stores 100 distinct names.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&jar, t] {
      const TCookieUrl url = At("http://h" + std::to_string(t) + ".test/");
      for (int i = 0; i < 100; ++i) {
        jar.Store("c" + std::to_string(i) + "=" + std::to_string(i), url, kNow);
        jar.CookieHeader(url, kNow);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 4 × 100 = 400 requires that no store is lost or doubled under concurrent use.
  EXPECT_EQ(jar.Cookies().size(), 400u);
}

// ParseCookieDate gives seconds since the epoch, or nullopt for text it rejects.
TEST(CookieDateTest, TheSpellingsServersUse) {
  const struct {
    const char* text;
    // nullopt where the date must be refused.
    std::optional<int64_t> expected;
  } cases[] = {
      {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},
      {"Wednesday, 09-Jun-21 10:18:14 GMT", 1623233894},
      {"Wed Jun  9 10:18:14 2021", 1623233894},
      {"09 JUNE 2021 10:18:14 +0200", 1623233894},  // the zone is not read, as browsers do
      {"Wed, 9-jun-2021 10:18:14", 1623233894},
      {"Thu, 01-Jan-70 00:00:01 GMT", 1},
      {"Thu, 01 Jan 69 00:00:00 GMT", 3124224000},  // two digits below 70: 20xx
      {"Thu, 29 Feb 2024 12:00:00 GMT", 1709208000},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
      {"Mon, 01 Jan 1601 00:00:00 GMT", -11644473600},
      {"Sun, 31 Dec 1600 23:59:59 GMT", std::nullopt},
      {"Tue, 30 Feb 2021 10:00:00 GMT", std::nullopt},
      {"Wed, 31 Jun 2021 10:00:00 GMT", std::nullopt},
      {"Wed, 09 Jun 2021 24:00:00 GMT", std::nullopt},
      {"Wed, 09 Jun 2021 10:60:00 GMT", std::nullopt},
      {"Wed, 09 Jun 2021 100:18:14 GMT", std::nullopt},
      {"Wed, 09 Jun 2021", std::nullopt},
      {"Wed, 09 Xyz 2021 10:18:14 GMT", std::nullopt},
      {"Wed, 09 Jun 20210 10:18:14 GMT", std::nullopt},
      {"Wed, 00 Jun 2021 10:18:14 GMT", std::nullopt},
      {"1623233894", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // optional compares equal only when both are empty or both hold the same value.
    EXPECT_EQ(ParseCookieDate(c.text), c.expected);
  }
}

}  // namespace
}  // namespace pellora
