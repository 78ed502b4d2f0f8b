// Set-Cookie values as a server sends them, one a line, stored for a reply from a
// fixed URL; then the Cookie header that would go back to it and to a neighbour.
#include <string>

#include "core/net/cookies/cookie_jar.h"
#include "fuzz_check.h"

namespace {

bool IsHeaderSafe(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int64_t kNow = 1700000000;
  std::string_view input = pellora::fuzz::Text(data, size);
  pellora::TCookieJar jar;
  const pellora::TCookieUrl from{"www.example.test", "/d/f1.jpg", true};
  for (;;) {
    const size_t end = input.find('\n');
    jar.Store(input.substr(0, end), from, kNow);
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  for (const pellora::TCookieUrl& to : {from, pellora::TCookieUrl{"example.test", "/", false},
                                        pellora::TCookieUrl{"a.www.example.test", "/d/", true}}) {
    pellora::fuzz::Check(IsHeaderSafe(jar.CookieHeader(to, kNow)),
                         "a Cookie header holds no line break or zero byte");
  }
  return 0;
}
