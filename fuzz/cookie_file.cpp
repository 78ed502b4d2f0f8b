// A cookies file as browsers export it, parsed and loaded into a jar; then the
// Cookie header for a few requests.
#include <string>

#include "core/net/cookies/cookie_file.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int64_t kNow = 1700000000;
  const pellora::TCookieFile file = pellora::ParseCookieFile(pellora::fuzz::Text(data, size));
  pellora::TCookieJar jar;
  const size_t stored = pellora::LoadCookies(file, jar, kNow);
  pellora::fuzz::Check(stored <= file.Cookies.size(), "no more cookies stored than read");
  for (const pellora::TCookieUrl& to : {pellora::TCookieUrl{"www.example.test", "/d/f1.jpg", true},
                                        pellora::TCookieUrl{"example.test", "/", false}}) {
    const std::string header = jar.CookieHeader(to, kNow);
    pellora::fuzz::Check(header.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
                         "a Cookie header holds no line break or zero byte");
  }
  return 0;
}
