/*
 * Tests the reading of tab-separated cookie exports. ParseCookieFile turns text into a
 * TCookieFile, whose Cookies and SkippedLines are compared case by case through a one-line
 * description of each cookie. A child process with a capped data segment checks the memory cost of
 * one huge line. LoadCookies moves parsed cookies into a TCookieJar, and ReadCookieFile is checked
 * on paths that cannot be read.
 */
#include "core/net/cookies/cookie_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/platform/file_system.h"
#include "net/test_http_server.h"

namespace pellora {
namespace {

// A fixed clock, so expiry checks do not depend on the real time: 1600000000 lies before it and
// 1800000000 after it.
constexpr int64_t kNow = 1'700'000'000;

// Domain is printed as stored, so the expected strings show the parser's normalising:
// ".Example.Test" becomes "example.test". Expires prints as a whole number, so "1800000000.75"
// shows up as "until 1800000000".
std::string Describe(const TCookie& c) {
  return c.Domain + (c.HostOnly ? " host-only " : " +sub ") + c.Path + (c.Secure ? " secure" : "") +
         (c.HttpOnly ? " httponly" : "") +
         (c.Expires ? " until " + std::to_string(*c.Expires) : " session") + " " + c.Name + "=" +
         c.Value;
}

// Each export line holds seven tab-separated fields: domain, sub-domain flag, path, secure flag,
// expiry (0 for a session cookie), name and value.
TEST(CookieFileTest, LinesOfAnExport) {
  const struct {
    const char* name;
    std::string text;
    // Expected Describe strings, in the order the lines appear in the text.
    std::vector<std::string> cookies;  // as Describe gives them
    // Count of rejected lines; comments, blank lines and the byte-order mark are not counted.
    size_t skipped;
  } cases[] = {
      {"a cookie for a domain and its sub-domains",
       ".Example.Test\tTRUE\t/\tFALSE\t0\tsid\tabc",
       {"example.test +sub / session sid=abc"},
       0},
      {"a cookie for one host, secure, with an expiry",
       "www.example.test\tFALSE\t/d\tTRUE\t1800000000\tk\tv=w",
       {"www.example.test host-only /d secure until 1800000000 k=v=w"},
       0},
      {"HttpOnly prefix",
       "#HttpOnly_.example.test\tTRUE\t/\tFALSE\t0\th\t1",
       {"example.test +sub / httponly session h=1"},
       0},
      {"comments, blank lines, CR LF and a byte-order mark",
       "\xEF\xBB\xBF# Netscape HTTP Cookie File\r\n# a comment\r\n\r\n  \t \r\n"
       "a.test\tFALSE\t/\tFALSE\t0\tx\t1\r\n",
       {"a.test host-only / session x=1"},
       0},
      {"an empty value without its tab",
       "a.test\tFALSE\t/\tFALSE\t0\tx",
       {"a.test host-only / session x="},
       0},
      {"an expiry with a fraction",
       "a.test\tFALSE\t/\tfalse\t1800000000.75\tx\t1",
       {"a.test host-only / until 1800000000 x=1"},
       0},
      {"no final line break, several cookies",
       "a.test\tFALSE\t/\tFALSE\t0\tx\t1\nb.test\tTRUE\t/p\tTRUE\t0\ty\t2",
       {"a.test host-only / session x=1", "b.test +sub /p secure session y=2"},
       0},
      {"malformed lines are counted, the good one kept",
       "a.test\tFALSE\t/\tFALSE\t0\n"                           // five fields
       "a.test\tYES\t/\tFALSE\t0\tx\t1\n"                       // flag
       "a.test\tFALSE\t/\tNO\t0\tx\t1\n"                        // flag
       "a.test\tFALSE\t/\tFALSE\tsoon\tx\t1\n"                  // expiry
       "a.test\tFALSE\t/\tFALSE\t-1\tx\t1\n"                    // expiry
       "a.test\tFALSE\t/\tFALSE\t99999999999999999999\tx\t1\n"  // expiry
       "a.test\tFALSE\trel\tFALSE\t0\tx\t1\n"                   // path
       "a.test\tFALSE\t/\tFALSE\t0\t\t1\n"                      // name
       "\tFALSE\t/\tFALSE\t0\tx\t1\n"                           // domain
       ".\tFALSE\t/\tFALSE\t0\tx\t1\n"                          // domain
       "a.test\tFALSE\t/\tFALSE\t0\tx\t1\textra\n"              // eight fields
       "a.test\tFALSE\t/\tFALSE\t0\tx\ta;b\n"                   // would end the pair
       "a.test\tFALSE\t/\tFALSE\t0\tx=y\t1\n"                   // would end the name
       "a.test FALSE / FALSE 0 x 1\n"                           // blanks, not tabs
       "good.test\tFALSE\t/\tFALSE\t0\tok\t1\n",
       {"good.test host-only / session ok=1"},
       14},
      {"binary junk", std::string("\0\x01\xff\t\t\t\n\t\n", 9), {}, 1},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output, since all cases share one test.
    SCOPED_TRACE(c.name);
    const TCookieFile file = ParseCookieFile(c.text);
    std::vector<std::string> described;
    for (const TCookie& cookie : file.Cookies) described.push_back(Describe(cookie));
    EXPECT_EQ(described, c.cookies);
    EXPECT_EQ(file.SkippedLines, c.skipped);
  }
}

// VmData in /proc/self/status is given in kB, hence the factor 1024. stoull skips the blanks after
// "VmData:" and stops at " kB". If the line is absent it returns 0, and the cap below becomes just
// 64 MiB.
size_t DataSegmentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmData:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// A line of millions of tabs is one skipped line, read in little more memory than
// the text itself (checked in a child process whose data segment is capped).
TEST(CookieFileTest, AHugeLineOfTabsCostsNoMemory) {
  std::string text;
  // 16 MiB of "a\t" pairs with no newline: one line of about eight million tabs.
  text.reserve(16 << 20);
  while (text.size() < (16u << 20)) text += "a\t";
  const auto parse = [&] {
    // Only the soft limit is lowered, to the current data size plus 64 MiB, so the parser gets
    // that much room beyond what the 16 MiB text already uses.
    const rlimit limit{DataSegmentBytes() + (64u << 20), RLIM_INFINITY};
    // Exit code 2 tells a failed setrlimit apart from a wrong skipped count (1); an allocation
    // that fails under the cap also keeps the exit code from being 0.
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) std::exit(2);
    std::exit(ParseCookieFile(text).SkippedLines == 1 ? 0 : 1);
  };
  // EXPECT_EXIT runs parse in a child process, so the lowered limit does not reach the test
  // process; the empty pattern accepts any output on stderr.
  EXPECT_EXIT(parse(), ::testing::ExitedWithCode(0), "");
}

TEST(CookieFileTest, LoadedIntoAJarTheyGoWhereTheyBelong) {
  // An address cookie for that host only, a secure domain cookie that expires after kNow, and one
  // that expired before kNow.
  const TCookieFile file = ParseCookieFile(
      "127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\tlocal\n"
      ".example.test\tTRUE\t/\tTRUE\t1800000000\tlogin\tyes\n"
      "example.test\tFALSE\t/\tFALSE\t1600000000\tgone\tlong-ago\n");
  TCookieJar jar;
  // LoadCookies returns how many cookies it kept: the expired third line is dropped.
  EXPECT_EQ(LoadCookies(file, jar, kNow), 2u);
  EXPECT_EQ(jar.CookieHeader({"127.0.0.1", "/x", false}, kNow), "sid=local");
  EXPECT_EQ(jar.CookieHeader({"localhost", "/x", false}, kNow), "");
  // The TRUE flag sends login to sub-domains, and only when the third field of the request marks
  // it secure.
  EXPECT_EQ(jar.CookieHeader({"www.example.test", "/x", true}, kNow), "login=yes");
  EXPECT_EQ(jar.CookieHeader({"www.example.test", "/x", false}, kNow), "");
}

TEST(CookieFileTest, AFileThatCannotBeReadIsAnError) {
  const testing::TempDir dir;
  try {
    // Must throw; ADD_FAILURE records it if the call returns instead.
    ReadCookieFile(dir.Path("missing.txt"));
    ADD_FAILURE() << "read";
  } catch (const EFileError& error) {
    // The error carries errno and names the path in its message.
    EXPECT_EQ(error.Error, ENOENT);
    EXPECT_NE(std::string(error.what()).find(dir.Path("missing.txt")), std::string::npos)
        << error.what();
  }
  std::filesystem::create_directory(dir.Path("folder"));
  EXPECT_THROW(ReadCookieFile(dir.Path("folder")), EFileError);
  // The temporary stream is flushed and closed at the end of this statement, before the file is
  // read.
  std::ofstream(dir.Path("cookies.txt")) << "h.test\tFALSE\t/\tFALSE\t0\ta\t1\n";
  EXPECT_EQ(ReadCookieFile(dir.Path("cookies.txt")).Cookies.size(), 1u);
}

}  // namespace
}  // namespace pellora
