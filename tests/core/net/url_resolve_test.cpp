/*
 * Checks the URL helpers against fixed tables of input and expected output: resolving a reference
 * against a base and removing dot segments, percent-encoding request URLs, splitting and joining a
 * reference while telling an empty component from an absent one, and building redirect targets
 * along with the reason given for each refused one. Each table is checked row by row, with the
 * input streamed into the failure message so a failing row names itself.
 */
#include "core/net/url/url_resolve.h"

#include <gtest/gtest.h>

#include <string>

namespace pellora {
namespace {

TEST(UrlResolveTest, ReferencesResolveAsTheUriStandardsExamples) {
  // The base path /b/c/d;p with query q: relative references merge onto /b/c/, and an empty
  // reference keeps the query.
  const std::string base = "http://a/b/c/d;p?q";
  const std::pair<std::string, std::string> cases[] = {
      // Normal examples.
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Abnormal examples.
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
      // Not a scheme: the first segment of a path.
      {"12:30.jpg", "http://a/b/c/12:30.jpg"},
  };
  // Each row resolves independently against the same base.
  for (const auto& [reference, expected] : cases) {
    EXPECT_EQ(ResolveReference(base, reference), expected) << reference;
  }
  // A base with an authority and no path merges as if its path were "/", giving /g.
  EXPECT_EQ(ResolveReference("http://a", "g"), "http://a/g");
  // "." is dropped and each ".." removes the segment before it, c then b, leaving /a/g.
  EXPECT_EQ(RemoveDotSegments("/a/b/c/./../../g"), "/a/g");
  // A relative path loses "content=5" to "..", leaving mid/6.
  EXPECT_EQ(RemoveDotSegments("mid/content=5/../6"), "mid/6");
}

// Bytes above 0x7F of a path and query go as their UTF-8 bytes in %XX, and so do
// control bytes; every other ASCII byte and the host stay as written.
TEST(UrlResolveTest, RequestUrlsEncodeOnlyNonAsciiAndControlPathBytes) {
  // Existing "%" sequences, even malformed ones like "%zz" or a trailing "%", are kept as they
  // are; hosts stay as written even when not ASCII.
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/写真/é.jpg?q=ü", "http://h/%E5%86%99%E7%9C%9F/%C3%A9.jpg?q=%C3%BC"},
      {"http://h/a%20b c/%C3%A9%zz?x=1&y=%", "http://h/a%20b c/%C3%A9%zz?x=1&y=%"},
      {"http://bücher.test:8080/ü", "http://bücher.test:8080/%C3%BC"},
      {"http://bücher.test", "http://bücher.test"},
      {"host/ä", "host/%C3%A4"},
      {std::string("/p\xFF\x80"), "/p%FF%80"},  // not UTF-8: each byte all the same
      {"http://h/a\tb\x7F.txt", "http://h/a%09b%7F.txt"},
      {std::string("/a\r\n\0b", 6), std::string("/a\r\n\0b", 6)},  // refused when sent
  };
  // The URL is streamed after the check so a failing row names its input.
  for (const auto& [url, encoded] : cases) EXPECT_EQ(EncodeRequestUrl(url), encoded) << url;
}

TEST(UrlResolveTest, SplitKeepsEmptyAndAbsentComponentsApart) {
  // Splitting keeps the scheme's case; lowercasing happens elsewhere, as the redirect rows show.
  const TUriReference full = SplitUriReference("HTTP://u@h:1/p?q#f");
  EXPECT_EQ(full.Scheme, "HTTP");
  EXPECT_EQ(full.Authority, "u@h:1");
  EXPECT_EQ(full.Path, "/p");
  EXPECT_EQ(full.Query, "q");
  EXPECT_EQ(full.Fragment, "f");
  // No scheme, but empty query and fragment are present, so joining gives back "?#" unchanged.
  const TUriReference empty = SplitUriReference("//h?#");
  EXPECT_FALSE(empty.Scheme);
  EXPECT_EQ(empty.Authority, "h");
  EXPECT_EQ(empty.Query, "");
  EXPECT_EQ(empty.Fragment, "");
  EXPECT_EQ(JoinUriReference(empty), "//h?#");
  // A path alone has no query at all, not an empty one.
  EXPECT_FALSE(SplitUriReference("/p").Query);
}

TEST(UrlResolveTest, RedirectTargetsFromTheUrlThatWasAskedFor) {
  const std::string requested = "http://h:8080/d/f1.jpg";
  // Rows show the target drops the fragment, lowercases the scheme, trims spaces and tabs at both
  // ends and encodes those inside, strips leading port zeros, drops an empty port and gives an
  // empty path "/".
  const std::pair<std::string, std::string> cases[] = {
      {"x", "http://h:8080/d/x"},
      {"../e/x", "http://h:8080/e/x"},
      {"?q", "http://h:8080/d/f1.jpg?q"},
      {"//o/p", "http://o/p"},
      {"/x#part", "http://h:8080/x"},
      {"#only", "http://h:8080/d/f1.jpg"},
      {"HTTPS://S/x", "https://S/x"},
      {" \t/a b/\xC3\xA9?k=v w \t", "http://h:8080/a%20b/%C3%A9?k=v%20w"},
      {"http://o:0080/", "http://o:80/"},
      {"http://o:", "http://o/"},
      {"http://o?x", "http://o/?x"},
      {"http://[::1]:81/v", "http://[::1]:81/v"},
      {"https://o/%41%zz", "https://o/%41%zz"},
      // Paths on the server asked, however much they look like URLs.
      {"/a//b", "http://h:8080/a//b"},
      {"/x?next=http://y/", "http://h:8080/x?next=http://y/"},
  };
  for (const auto& [location, expected] : cases) {
    EXPECT_EQ(RedirectUrl(requested, location), expected) << location;
  }
  // The rest of the URL asked for is made as safe as the Location.
  EXPECT_EQ(RedirectUrl("http://h/my dir/f.jpg", "g"), "http://h/my%20dir/g");
}

TEST(UrlResolveTest, RedirectsThatAreRefusedSayWhy) {
  // Each Location must throw ERedirectError whose message starts with "Redirect refused: " and
  // contains the row's reason; "ex ample" is reported encoded as "ex%20ample".
  const std::pair<std::string, std::string> cases[] = {
      {"file:///etc/passwd", "the Location is a \"file:\" URL, and only http and https"},
      {"FILE:///etc/passwd", "\"file:\" URL"},
      {"mailto:x@y", "\"mailto:\" URL"},
      {"ftp://h/x", "\"ftp:\" URL"},
      {"gopher://h/", "\"gopher:\" URL"},
      {"data:text/plain,x", "\"data:\" URL"},
      {"javascript:alert(1)", "\"javascript:\" URL"},
      {"/a\rb", "control byte (0x0D)"},
      {"/a\tb", "control byte (0x09)"},
      {std::string("/a\0b", 4), "control byte (0x00)"},
      {"/a\x7F", "control byte (0x7F)"},
      {"http:///x", "has no host"},
      {"http:g", "has no host"},
      {"http://o:99999/", "\"99999\" in the Location is not a port number (1-65535)"},
      {"http://o:0/", "not a port number"},
      {"http://o:8a/", "not a port number"},
      {"http://o:123456789012/", "not a port number"},
      {"http://u:secret@o/", "carries a user name and password"},
      {"http://[::g]/", "\"[::g]\" is not an IPv6 address"},
      {"http://[::1/", "is not a host"},
      {"http://[::1]x/", "is not a host"},
      {"http://ex ample/", "\"ex%20ample\" in the Location is not a host name"},
      {"http://b\xC3\xBC"
       "cher.example/",
       "is not a host name"},
  };
  for (const auto& [location, reason] : cases) {
    try {
      // The URL asked for stays fixed; only the Location varies per row.
      RedirectUrl("http://h/d/f1.jpg", location);
      ADD_FAILURE() << "followed: " << location;
    } catch (const ERedirectError& error) {
      const std::string message = error.what();
      EXPECT_TRUE(message.starts_with("Redirect refused: ")) << message;
      EXPECT_NE(message.find(reason), std::string::npos) << location << " -> " << message;
      // No message may repeat the password from the user-and-password row.
      EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace pellora
