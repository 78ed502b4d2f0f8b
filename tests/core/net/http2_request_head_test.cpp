// The HTTP/2 fields made of the head the exchange writes for HTTP/1.x: what a server
// sees of a request over a stream, and the heads that are no request at all.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/net/base/sock_error.h"
#include "core/net/http2/h2_request_head.h"

namespace pellora {
namespace {

using TFields = std::vector<std::pair<std::string, std::string>>;

// Turns the fields into name/value pairs so whole lists compare with EXPECT_EQ and print on
// failure; the scheme defaults to https.
TFields Fields(const std::string& head, const std::string& scheme = "https") {
  TFields fields;
  for (const TH2Field& field : Http2RequestFields(head, scheme)) {
    fields.emplace_back(field.Name, field.Value);
  }
  return fields;
}

TEST(Http2RequestFields, PseudoFieldsFirstThenTheOthersInOrder) {
  // By the expected lists, the four pseudo-fields come first in the order method, scheme,
  // authority, path. :authority is taken from the first Host, and Host itself is not repeated
  // among the fields. :scheme is the argument, not anything in the head. The HTTP version is
  // dropped.
  const struct {
    const char* name;
    std::string head;
    std::string scheme;
    TFields fields;
  } cases[] = {
      {"as the exchange writes it",
       "GET /d/f1.bin HTTP/1.0\r\nHost: 127.0.0.1:8443\r\nAccept: text/html\r\n"
       "Accept: */*\r\nUser-Agent: Pellora\r\nRange: bytes=100-\r\n"
       "If-Range: \"v1\"\r\n\r\n",
       "https",
       {{":method", "GET"},
        {":scheme", "https"},
        {":authority", "127.0.0.1:8443"},
        {":path", "/d/f1.bin"},
        {"accept", "text/html"},
        {"accept", "*/*"},
        {"user-agent", "Pellora"},
        {"range", "bytes=100-"},
        {"if-range", "\"v1\""}}},
      {"names lower-cased, values trimmed, Host late and given twice",
       "HEAD /a?b=c HTTP/1.1\r\nX-Mixed-Case:  \tvalue with  inner  spaces \t\r\n"
       "hOsT: example.org\r\nHost: other.example\r\nCOOKIE: a=1\r\n\r\n",
       "http",
       {{":method", "HEAD"},
        {":scheme", "http"},
        {":authority", "example.org"},
        {":path", "/a?b=c"},
        {"x-mixed-case", "value with  inner  spaces"},
        {"cookie", "a=1"}}},
      {"fields only an HTTP/1.x connection means dropped",
       "GET / HTTP/1.1\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\n"
       "Proxy-Connection: Keep-Alive\r\nTRANSFER-ENCODING: chunked\r\nUpgrade: h2c\r\n"
       "TE: gzip\r\nHost: h\r\nTe: trailers\r\nX-Kept: 1\r\n\r\n",
       "https",
       {{":method", "GET"},
        {":scheme", "https"},
        {":authority", "h"},
        {":path", "/"},
        {"te", "trailers"},
        {"x-kept", "1"}}},
      {"bare line feeds, and nothing after the empty line",
       "GET /x HTTP/1.0\nHost: h\nX-A: 1\n\nX-Body: not a field\r\n",
       "https",
       {{":method", "GET"},
        {":scheme", "https"},
        {":authority", "h"},
        {":path", "/x"},
        {"x-a", "1"}}},
  };
  // Second case: names are lower-cased and values lose spaces and tabs only at their ends. Third:
  // connection-only fields go, and te stays only as "trailers" ("TE: gzip" goes, "Te: trailers"
  // stays). Fourth: bare LF ends a line, and bytes after the empty line are not fields.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fields(c.head, c.scheme), c.fields);
  }
}

TEST(Http2RequestFields, HeadsThatAreNoRequestAreRefused) {
  // A head is refused when its request line lacks a method, target or version, or when no
  // non-empty Host comes before the empty line. It is also refused when a field line has no colon,
  // or a name that is empty or holds a space, control byte or byte above 0x7f.
  const struct {
    const char* name;
    std::string head;
  } cases[] = {
      {"empty", ""},
      {"no request line", "Host: h\r\n\r\n"},
      {"method alone", "GET\r\nHost: h\r\n\r\n"},
      {"no version", "GET /x\r\nHost: h\r\n\r\n"},
      {"no method", " /x HTTP/1.0\r\nHost: h\r\n\r\n"},
      {"no target", "GET  HTTP/1.0\r\nHost: h\r\n\r\n"},
      {"no Host", "GET /x HTTP/1.0\r\nAccept: */*\r\n\r\n"},
      {"an empty Host", "GET /x HTTP/1.0\r\nHost: \r\n\r\n"},
      {"Host only after the head", "GET /x HTTP/1.0\r\n\r\nHost: h\r\n"},
      {"a space in a name", "GET /x HTTP/1.0\r\nHost: h\r\nX Y: 1\r\n\r\n"},
      {"a name with a colon first", "GET /x HTTP/1.0\r\nHost: h\r\n: 1\r\n\r\n"},
      {"a line without a colon", "GET /x HTTP/1.0\r\nHost: h\r\nfolded value\r\n\r\n"},
      {"a control byte in a name", "GET /x HTTP/1.0\r\nHost: h\r\nX\x01Y: 1\r\n\r\n"},
      {"a non-ASCII name", "GET /x HTTP/1.0\r\nHost: h\r\nX\xc3\xa9: 1\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every refusal is an ESockError, the same family as connection errors.
    EXPECT_THROW(Http2RequestFields(c.head, "https"), ESockError);
  }
}

TEST(Http2RequestFields, TheHeadEndsAfterItsEmptyLine) {
  // 16 bytes of request line, 9 of the Host line and 2 of the empty line give 27, the offset of
  // "body"; without the empty line the head is not complete and the result is npos.
  EXPECT_EQ(RequestHeadEnd("GET / HTTP/1.0\r\nHost: h\r\n\r\nbody"), 27u);
  EXPECT_EQ(RequestHeadEnd("GET / HTTP/1.0\r\nHost: h\r\n"), std::string::npos);
}

}  // namespace
}  // namespace pellora
