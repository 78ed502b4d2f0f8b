/*
 * Checks base64 encoding of byte strings onto one line, form-style URL encoding and decoding, and
 * a list of header lines addressed by case-insensitive name.
 */
#include <gtest/gtest.h>

#include "core/net/http/ex_string_list.h"
#include "core/net/url/url_codec.h"
#include "core/net/http/uu_processor.h"

namespace pellora {
namespace {

TEST(UUProcessor, MimeEncodingAsOneLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"user:pass", "dXNlcjpwYXNz"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& [data, encoded] : cases) EXPECT_EQ(TUUProcessor::uuMime(data), encoded) << data;
  // 300 bytes give 300 / 3 * 4 = 400 characters, with no line break even past the usual MIME line
  // width.
  const std::string encoded = TUUProcessor::uuMime(std::string(300, 'x'));
  EXPECT_EQ(encoded.size(), 400u);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}

TEST(UrlCodec, EncodeAndDecode) {
  // Encoding writes spaces as '+' and escapes in lowercase hex. Decoding accepts either case.
  EXPECT_EQ(TUrlCodec::Encode("a b&c=d/\xe3\x81\x82"), "a+b%26c%3dd%2f%e3%81%82");
  EXPECT_EQ(TUrlCodec::Decode("a+b%26c%3Dd%2f%e3%81%82"), "a b&c=d/\xe3\x81\x82");
  EXPECT_EQ(TUrlCodec::Decode("100%"), "100%");  // incomplete escapes stay
  EXPECT_EQ(TUrlCodec::Decode("%zz%4"), "%zz%4");
}

TEST(ExStringList, NamesValuesInPlace) {
  TExStringList list;
  list.Add("GET / HTTP/1.0");
  list.Add("no colon here");
  list.SetValue("Host", "a");
  list.SetValue("X-Two", "2");
  list.SetValue("host", "b");  // same name, other case: replaced in place
  // The index is 2 because the request line and the line without a colon come first. Replacing a
  // value kept the line in its place.
  EXPECT_EQ(list.IndexOfName("HOST"), 2);
  EXPECT_EQ(list.IndexOfName("no colon here"), -1);
  EXPECT_EQ(list.GetValue("Host"), "b");
  EXPECT_EQ(list.GetValue("Missing"), "");
  // Setting an empty value removes the line, so X-Two is gone from Text.
  list.SetValue("X-Two", "");
  EXPECT_EQ(list.Text(), "GET / HTTP/1.0\r\nno colon here\r\nhost: b\r\n");
}

}  // namespace
}  // namespace pellora
