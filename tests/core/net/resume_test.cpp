// Asking for the rest of a body: what the request says, and which replies may be
// appended to the bytes kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core/net/http/http_client.h"
#include "core/net/http/resume_range.h"
#include "net/expect_error.h"
#include "net/http_test_routes.h"
#include "net/test_http_server.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::HasLine;
using testing::RandomBytes;
using testing::Reply;
using testing::TestConnection;
using testing::TestHttpServer;

TEST(ResumeRange, ValidatorsAndContentRanges) {
  const struct {
    std::string header;
    std::string validator;
  } validators[] = {
      {"ETag: \"a1\"\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT", "\"a1\""},
      {"ETag: W/\"a1\"\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n"
       "Date: Wed, 02 Dec 2026 10:00:00 GMT",
       "Tue, 01 Dec 2026 10:00:00 GMT"},  // a weak tag cannot join ranges
      {"ETag: W/\"a1\"", ""},
      {"ETag: a1", ""},  // not a tag
      {"ETag: \"a\"b\"", ""},
      {"Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\nDate: Tue, 01 Dec 2026 10:00:01 GMT",
       "Tue, 01 Dec 2026 10:00:00 GMT"},
      // Changed again within the second the reply was sent: no version is named.
      {"Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\nDate: Tue, 01 Dec 2026 10:00:00 GMT", ""},
      {"Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT", ""},  // undated
      {"Last-Modified: yesterday\r\nDate: Tue, 01 Dec 2026 10:00:00 GMT", ""},
      {"ETag: \"" + std::string(600, 'x') + "\"", ""},  // too long to send back
      {"Content-Type: text/plain", ""},
  };
  for (const auto& c : validators) {
    EXPECT_EQ(ResumeValidatorOf(ParseReplyHeader("HTTP/1.1 200 OK\r\n" + c.header + "\r\n\r\n")),
              c.validator)
        << c.header;
  }
  const struct {
    std::string text;
    bool valid;
    int64_t first, last, total;
  } ranges[] = {
      {"bytes 10-99/100", true, 10, 99, 100},
      {" BYTES 0-0/1 ", true, 0, 0, 1},
      {"bytes 10-99/*", true, 10, 99, -1},
      {"bytes 10-99/99", false, 0, 0, 0},  // ends beyond the total
      {"bytes 10-9/100", false, 0, 0, 0},
      {"bytes -10-99/100", false, 0, 0, 0},
      {"bytes +10-99/100", false, 0, 0, 0},
      {"bytes */100", false, 0, 0, 0},  // what a 416 says
      {"bytes 10-99", false, 0, 0, 0},
      {"items 10-99/100", false, 0, 0, 0},
      {"bytes 99999999999999999999-1/2", false, 0, 0, 0},
  };
  for (const auto& c : ranges) {
    const auto range = ParseContentRange(c.text);
    ASSERT_EQ(range.has_value(), c.valid) << c.text;
    if (!range) continue;
    EXPECT_EQ(range->First, c.first) << c.text;
    EXPECT_EQ(range->Last, c.last) << c.text;
    EXPECT_EQ(range->Total, c.total) << c.text;
  }
}

// Kept: the first 10 bytes of a 100-byte file whose tag is "v1".
TEST(ResumeRange, OnlyExactlyTheRestIsAppended) {
  using TKind = TResumeVerdict::TKind;
  const struct {
    std::string reply;
    int64_t contentLength;
    TKind kind;
    int64_t knownTotal = -1;  // of the file, as the reply of the kept bytes said
  } cases[] = {
      {"206 Partial\r\nContent-Range: bytes 10-99/100", 90, TKind::Refetch},  // no ETag
      {"206 Partial\r\nContent-Range: bytes 10-99/*\r\nETag: \"v1\"", 90,
       TKind::Refetch},  // an end unproven
      {"206 Partial\r\nContent-Range: bytes 10-99/100\r\nETag: \"v1\"", 90, TKind::Append},
      {"206 Partial\r\nContent-Range: bytes 10-99/100\r\nETag: \"v2\"", 90, TKind::Refetch},
      {"206 Partial\r\nContent-Range: bytes 10-99/100\r\nETag: \"v1\"", 90, TKind::Append, 100},
      // The same tag, but the first reply announced a file of another length.
      {"206 Partial\r\nContent-Range: bytes 10-99/100\r\nETag: \"v1\"", 90, TKind::Refetch, 60},
      {"206 Partial\r\nContent-Range: bytes 0-99/100\r\nETag: \"v1\"", 100, TKind::Refetch},
      {"206 Partial\r\nContent-Range: bytes 11-99/100\r\nETag: \"v1\"", 89, TKind::Refetch},
      {"206 Partial\r\nContent-Range: bytes 10-49/100\r\nETag: \"v1\"", 40,
       TKind::Refetch},  // not all of it
      {"206 Partial\r\nContent-Range: bytes 10-99/100\r\nETag: \"v1\"", 80, TKind::Refetch},
      {"206 Partial\r\nContent-Type: multipart/byteranges; boundary=x", -1, TKind::Refetch},
      {"206 Partial\r\nContent-Range: bytes 10-99/100\r\nContent-Range: bytes 10-99/100", 90,
       TKind::Refetch},
      {"416 Range Not Satisfiable\r\nContent-Range: bytes */100", 0, TKind::Refetch},
      {"200 OK\r\nETag: \"v2\"", 100, TKind::StartOver},
      {"302 Found\r\nLocation: /elsewhere", 0, TKind::NotTheFile},
      {"503 Busy", 5, TKind::NotTheFile},
  };
  for (const auto& c : cases) {
    const TResumeVerdict verdict =
        JudgeResumeReply(ParseReplyHeader("HTTP/1.1 " + c.reply + "\r\n\r\n"), 10, "\"v1\"",
                         c.contentLength, c.knownTotal);
    EXPECT_EQ(verdict.Kind, c.kind) << c.reply;
    if (verdict.Kind == TKind::Append) {
      EXPECT_EQ(verdict.BodyLength, 90) << c.reply;
    }
  }
}

// A client whose Body file holds the first 1000 bytes of a 5000-byte file.
class ResumeClientTest : public ::testing::Test {
 protected:
  ResumeClientTest() {
    http.TimeOut = 5000;
    http.InputFileMode = true;
    http.Body = dir.Path("body.bin");
    std::ofstream(http.Body, std::ios::binary) << File.substr(0, 1000);
    http.ResumeFrom = 1000;
    http.ResumeValidator = "\"v1\"";
  }
  std::string Stored() const { return testing::ReadFileBytes(dir.Path("body.bin")); }

  const std::string File = RandomBytes(5000, 3);
  THttpClient http;
  testing::TempDir dir;
};

TEST_F(ResumeClientTest, TheRequestAsksForTheRestOfThatVersion) {
  TestHttpServer server(testing::Answer(
      Reply("206 Partial Content",
            {"Content-Range: bytes 1000-4999/5000", "Content-Length: 4000", "ETag: \"v1\""},
            File.substr(1000))));
  http.Get(server.Origin() + "/f.bin");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "GET /f.bin HTTP/1.0\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.Port()) +
                "\r\n"
                "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
                "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n"
                "Range: bytes=1000-\r\n"
                "If-Range: \"v1\"\r\n"
                "Content-type: application/x-www-form-urlencoded\r\n"
                "\r\n");
  EXPECT_EQ(http.ReplyCode, 206);
  EXPECT_EQ(http.BodyKeepBytes, 1000);
  EXPECT_EQ(http.ReceivedCount, 4000);
  EXPECT_TRUE(Stored() == File);

  // Nothing to resume under: the request is the one of every plain GET.
  for (const auto& [from, validator] : {std::pair<int64_t, std::string>{0, "\"v1\""}, {1000, ""}}) {
    THttpClient plain;
    plain.InputFileMode = true;
    plain.Body = dir.Path("plain.bin");
    plain.ResumeFrom = from;
    plain.ResumeValidator = validator;
    TestHttpServer other(testing::Answer(Reply("200 OK", {}, "x")));
    plain.Get(other.Origin() + "/f.bin");
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_EQ(other.Requests()[0].find("Range"), std::string::npos) << other.Requests()[0];
  }
}

// Whatever the server answers to the range, the file ends up byte-exact: appended,
// started over, or asked for again whole without a range.
TEST_F(ResumeClientTest, EveryAnswerToARangeEndsByteExact) {
  const std::string whole = Reply("200 OK", {"Content-Length: 5000", "ETag: \"v1\""}, File);
  const std::string rest = File.substr(1000);
  const struct {
    std::string name;
    std::string answer;  // to the request with a range
    size_t requests;
  } cases[] = {
      {"the rest",
       Reply("206 Partial", {"Content-Range: bytes 1000-4999/5000", "ETag: \"v1\""}, rest), 1},
      {"all of it", whole, 1},
      {"another version, all of it",
       Reply("200 OK", {"Content-Length: 5000", "ETag: \"v2\""}, File), 1},
      {"from another offset",
       Reply("206 Partial", {"Content-Range: bytes 999-4999/5000", "ETag: \"v1\""},
             File.substr(999)),
       2},
      {"not to the end",
       Reply("206 Partial", {"Content-Range: bytes 1000-2999/5000", "ETag: \"v1\""},
             File.substr(1000, 2000)),
       2},
      {"no Content-Range", Reply("206 Partial", {"Content-Length: 4000", "ETag: \"v1\""}, rest), 2},
      {"the rest without its tag",
       Reply("206 Partial", {"Content-Range: bytes 1000-4999/5000"}, rest), 2},
      {"another version's rest",
       Reply("206 Partial", {"Content-Range: bytes 1000-4999/5000", "ETag: \"v2\""}, rest), 2},
      {"lengths that disagree",
       Reply("206 Partial",
             {"Content-Range: bytes 1000-4999/5000", "Content-Length: 3999", "ETag: \"v1\""},
             rest.substr(0, 3999)),
       2},
      {"not satisfiable", Reply("416 Range Not Satisfiable", {"Content-Range: bytes */5000"}, ""),
       2},
      // Bytes past the range are no part of the file.
      {"more than the range",
       Reply("206 Partial", {"Content-Range: bytes 1000-4999/5000", "ETag: \"v1\""}, rest + "EVIL"),
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(http.Body, std::ios::binary | std::ios::trunc) << File.substr(0, 1000);
    http.ResumeFrom = 1000;
    http.ResumeValidator = "\"v1\"";
    TestHttpServer server([&](TestConnection& connection) {
      const std::string request = connection.ReadRequest();
      connection.Send(HasLine(request, "Range: bytes=1000-") ? c.answer : whole);
    });
    http.Get(server.Origin() + "/f.bin");
    EXPECT_EQ(server.Requests().size(), c.requests);
    if (c.requests == 2) {
      EXPECT_FALSE(HasLine(server.Requests()[1], "Range: bytes=1000-"));
    }
    EXPECT_TRUE(Stored() == File) << Stored().size();
  }
}

// A chunked body carries its own end, which must be the range's: more or fewer
// bytes than the range says is a cut reply, and no byte past the range is stored.
TEST_F(ResumeClientTest, AChunkedRestMustDecodeToExactlyItsRange) {
  const auto chunked = [](const std::string& body) {
    std::string text;
    for (size_t at = 0; at < body.size(); at += 1500) {
      const std::string piece = body.substr(at, 1500);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      text += size + piece + "\r\n";
    }
    return text + "0\r\n\r\n";
  };
  const std::string rest = File.substr(1000);
  const struct {
    std::string name;
    std::string body;     // before chunking
    std::string message;  // empty: appended
  } cases[] = {
      {"exactly the rest", rest, ""},
      {"less than the range", rest.substr(0, 3999),
       "Reply cut: its chunked body carries 3999 of the 4000 bytes its header says"},
      {"more than the range", rest + "EVIL",
       "Reply cut: its chunked body carries more than the 4000 bytes its header says"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(http.Body, std::ios::binary | std::ios::trunc) << File.substr(0, 1000);
    http.ResumeFrom = 1000;
    http.ResumeValidator = "\"v1\"";
    // The connection stays open: only the chunked framing ends the body.
    TestHttpServer server([&](TestConnection& connection) {
      connection.ReadRequest();
      connection.Send(Reply(
          "206 Partial",
          {"Content-Range: bytes 1000-4999/5000", "Transfer-Encoding: chunked", "ETag: \"v1\""},
          chunked(c.body)));
      connection.WaitForClose(3s);
    });
    if (c.message.empty()) {
      http.Get(server.Origin() + "/f.bin");
      EXPECT_EQ(http.ReplyCode, 206);
      EXPECT_TRUE(Stored() == File) << Stored().size();
      continue;
    }
    testing::ExpectError<ESockError>([&] { http.Get(server.Origin() + "/f.bin"); }, c.message);
    const std::string stored = Stored();
    EXPECT_LE(stored.size(), File.size());
    EXPECT_TRUE(stored == File.substr(0, stored.size())) << stored.size();
  }
}

// A redirect's body does not replace the bytes kept; the request after it asks for
// the rest too.
TEST_F(ResumeClientTest, ARedirectKeepsAskingForTheRest) {
  std::vector<std::string> bodies;
  http.OnBodyStart = [&](TStreamSocket&) {
    bodies.push_back(std::to_string(http.ReplyCode) + " " + std::to_string(http.BodyKeepBytes));
    http.Body = dir.Path(http.ReplyCode == 302 ? "page.bin" : "body.bin");
  };
  TestHttpServer server(testing::Route(
      {{"/old.bin", Reply("302 Found", {"Location: /new.bin"}, "moved")},
       {"/new.bin", Reply("206 Partial", {"Content-Range: bytes 1000-4999/5000", "ETag: \"v1\""},
                          File.substr(1000))}}));
  http.Get(server.Origin() + "/old.bin");
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_TRUE(HasLine(server.Requests()[1], "Range: bytes=1000-"));
  EXPECT_EQ(bodies, (std::vector<std::string>{"302 0", "206 1000"}));
  EXPECT_TRUE(Stored() == File);
  EXPECT_EQ(testing::ReadFileBytes(dir.Path("page.bin")), "moved");
}

}  // namespace
}  // namespace pellora
