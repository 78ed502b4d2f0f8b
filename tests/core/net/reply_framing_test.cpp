// How a reply's body is framed, from its header alone and over a real connection:
// interim replies, chunked bodies, lengths that disagree, codings that cannot be read.
#include "core/net/http/reply_framing.h"

#include <gtest/gtest.h>

#include "core/net/http/http_client.h"
#include "net/expect_error.h"
#include "net/http_client_fixture.h"
#include "net/http_test_routes.h"
#include "net/test_http_server.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::Reply;
using testing::TestConnection;
using testing::TestHttpServer;
using TKind = TBodyFraming::TKind;

// Each case frames a 200 reply carrying the given fields. Names match regardless of case, blanks
// are trimmed, equal values count as one length and leading zeros are read ("00…100" gives 100).
// With no framing the body runs until close and the connection cannot be reused; chunked wins over
// a length but also blocks reuse. A bodiless reply gives None, 0 and reusable even with lengths 5
// and 6 or gzip, which throw below when a body is expected.
TEST(ReplyFraming, TheHeaderDecidesWhereTheBodyEnds) {
  const struct {
    std::string fields;
    bool bodiless;
    TKind kind;
    int64_t length;
    bool reusable;
  } cases[] = {
      {"Content-Length: 5", false, TKind::Length, 5, true},
      {"Content-Length: 5\r\ncontent-length:  5 ", false, TKind::Length, 5, true},
      {"Content-Length: 5, 5", false, TKind::Length, 5, true},
      {"Content-Length: 00000000000000000000100", false, TKind::Length, 100, true},
      {"", false, TKind::UntilClose, -1, false},
      {"Transfer-Encoding: chunked", false, TKind::Chunked, -1, true},
      {"Transfer-Encoding: Chunked", false, TKind::Chunked, -1, true},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5", false, TKind::Chunked, -1, false},
      {"Content-Length: 5\r\nContent-Length: 6", true, TKind::None, 0, true},
      {"Transfer-Encoding: gzip", true, TKind::None, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields + (c.bodiless ? " (bodiless)" : ""));
    // A status line is put before the fields and an empty line after them, as a server would send.
    const TBodyFraming framing =
        FrameOfReply(ParseReplyHeader("HTTP/1.1 200 OK\r\n" + c.fields + "\r\n\r\n"), c.bodiless);
    EXPECT_EQ(framing.Kind, c.kind);
    EXPECT_EQ(framing.Length, c.length);
    EXPECT_EQ(framing.Reusable, c.reusable);
  }
}

// Each header must throw ESockError with exactly this message. A trailing comma gives an empty
// second value, so "5," disagrees as (5, ). A sign, hex or 10^18 cannot be read even though 10^18
// fits in 64 bits. Only a lone "chunked" coding is decoded, and two chunked fields are reported
// joined with ", ".
TEST(ReplyFraming, AmbiguousOrUnreadableFramingIsRefused) {
  const struct {
    std::string fields;
    std::string message;
  } cases[] = {
      {"Content-Length: 5\r\nContent-Length: 6",
       "Reply not stored: its Content-Length values disagree (5, 6)"},
      {"Content-Length: 5, 6", "Reply not stored: its Content-Length values disagree (5, 6)"},
      {"Content-Length: 5\r\nContent-Length: 5x",
       "Reply not stored: its Content-Length values disagree (5, 5x)"},
      {"Content-Length: 5,", "Reply not stored: its Content-Length values disagree (5, )"},
      {"Content-Length: 4x", "Reply not stored: its Content-Length \"4x\" cannot be read"},
      {"Content-Length: +300", "Reply not stored: its Content-Length \"+300\" cannot be read"},
      {"Content-Length: -1", "Reply not stored: its Content-Length \"-1\" cannot be read"},
      {"Content-Length: 0x12c", "Reply not stored: its Content-Length \"0x12c\" cannot be read"},
      {"Content-Length: 1000000000000000000",
       "Reply not stored: its Content-Length \"1000000000000000000\" cannot be read"},
      {"Content-Length: " + std::string(150, '9'),  // quoted, but not all of it
       "Reply not stored: its Content-Length \"" + std::string(100, '9') + "...\" cannot be read"},
      {"Transfer-Encoding: gzip, chunked",
       "Reply not stored: its transfer coding \"gzip, chunked\" cannot be decoded"},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked",
       "Reply not stored: its transfer coding \"chunked, chunked\" cannot be decoded"},
      {"Transfer-Encoding: identity",
       "Reply not stored: its transfer coding \"identity\" cannot be decoded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    testing::ExpectError<ESockError>(
        [&] {
          FrameOfReply(ParseReplyHeader("HTTP/1.1 200 OK\r\n" + c.fields + "\r\n\r\n"), false);
        },
        c.message);
  }
}

// A 103 reply whose header takes about `size` bytes.
std::string EarlyHints(size_t size) {
  std::string reply = "HTTP/1.1 103 Early Hints\r\n";
  while (reply.size() < size) reply += "Link: </" + std::string(60, 'l') + ">\r\n";
  return reply + "\r\n";
}

class ReplyBodyTest : public testing::HttpBodyTest {};

// The chunk sizes 4, 7 and 1 give "chun", "ked bod" and "y", which is 12 bytes; the extension and
// the trailer are read past but not kept.
TEST_F(ReplyBodyTest, ChunkedBodiesAreDecoded) {
  const std::string chunked =
      "4;ext=1\r\nchun\r\n7\r\nked bod\r\n1\r\ny\r\n0\r\nTrailer: x\r\n\r\n";
  const struct {
    const char* name;
    std::string reply;
  } cases[] = {
      {"chunked", Reply("200 OK", {"Transfer-Encoding: chunked"}, chunked)},
      {"chunked wins over a length",
       Reply("200 OK", {"Content-Length: 3", "Transfer-Encoding: chunked"}, chunked)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server keeps the connection open: only the end of the framing ends the body.
    TestHttpServer server([&](TestConnection& connection) {
      connection.ReadRequest();
      connection.Send(c.reply);
      connection.WaitForClose(3s);
    });
    // InBothModes runs the request with the body kept in memory and again written to a file, and
    // BodyOf reads it from where it went.
    InBothModes([&](bool to_file) {
      http.Get(server.Origin() + "/f");
      EXPECT_EQ(http.ReplyCode, 200);
      EXPECT_EQ(BodyOf(to_file), "chunked body");
      // ReceivedCount must equal the 12 decoded bytes, not the larger count of chunked bytes on
      // the wire.
      EXPECT_EQ(http.ReceivedCount, 12);
    });
  }
}

// Hex "10" promises 16 bytes but only 5 arrive before the close; "3" is followed by "hello", so
// after "hel" no line end comes; "5\r\nhello\r\n" closes before the zero chunk.
TEST_F(ReplyBodyTest, BrokenFramingIsACutReply) {
  const struct {
    const char* name;
    std::string reply;
    std::string message;
  } cases[] = {
      {"malformed chunk size",
       Reply("200 OK", {"Transfer-Encoding: chunked"}, "5\r\nhello\r\nzz\r\n"),
       "Reply cut: its chunked body is malformed: a chunk size line does not start with a "
       "hexadecimal size"},
      {"chunk longer than said", Reply("200 OK", {"Transfer-Encoding: chunked"}, "3\r\nhello\r\n"),
       "Reply cut: its chunked body is malformed: a chunk is not followed by a line end"},
      {"cut inside a chunk", Reply("200 OK", {"Transfer-Encoding: chunked"}, "10\r\nhello"),
       "Connection closed in the middle of the chunked body, after 5 bytes"},
      {"cut before the last chunk",
       Reply("200 OK", {"Transfer-Encoding: chunked"}, "5\r\nhello\r\n"),
       "Connection closed in the middle of the chunked body, after 5 bytes"},
      {"lengths that disagree",
       Reply("200 OK", {"Content-Length: 5", "Content-Length: 6"}, "hello!"),
       "Reply not stored: its Content-Length values disagree (5, 6)"},
      {"a list of lengths", Reply("200 OK", {"Content-Length: 5, 6"}, "hello!"),
       "Reply not stored: its Content-Length values disagree (5, 6)"},
      // Read as no field here but as the field by others: the body's end is a guess.
      {"a coding behind a blank before its colon",
       Reply("200 OK", {"Transfer-Encoding : chunked", "Content-Length: 15"},
             "5\r\nhello\r\n0\r\n\r\n"),
       "Reply not stored: its header has a blank before the colon of Transfer-Encoding"},
      {"a length behind a blank before its colon",
       Reply("200 OK", {"content-length\t: 3", "Content-Length: 5"}, "hello"),
       "Reply not stored: its header has a blank before the colon of content-length"},
      {"compressed and chunked",
       Reply("200 OK", {"Transfer-Encoding: gzip, chunked"}, "5\r\nhello\r\n0\r\n\r\n"),
       "Reply not stored: its transfer coding \"gzip, chunked\" cannot be decoded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(Answer(c.reply));
    InBothModes([&](bool) {
      testing::ExpectError<ESockError>([&] { http.Get(server.Origin() + "/f"); }, c.message);
      // After any of these errors the client must be disconnected.
      EXPECT_FALSE(http.Connected());
    });
  }
  // Equal lengths are one length.
  http.InputFileMode = false;
  TestHttpServer same(Answer(Reply("200 OK", {"Content-Length: 5", "Content-length: 5"}, "hello")));
  http.Get(same.Origin() + "/f");
  EXPECT_EQ(http.Body, "hello");
}

// The 100, 103 and 199 replies are all skipped, and the 199's Content-Length of 3 is not used for
// the body; the header kept is the final reply's, starting "HTTP/1.0 200 OK".
TEST_F(ReplyBodyTest, InterimRepliesAreSkippedUntilTheFinalOne) {
  const std::string final_reply = Reply("200 OK", {"Content-Length: 5"}, "hello");
  TestHttpServer server(
      Answer("HTTP/1.1 100 Continue\r\n\r\n"
             "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n"
             "HTTP/1.1 199 Whatever\r\nContent-Length: 3\r\n\r\n" +
             final_reply));
  InBothModes([&](bool to_file) {
    http.Get(server.Origin() + "/f");
    EXPECT_EQ(http.ReplyCode, 200);
    EXPECT_EQ(http.Header, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(BodyOf(to_file), "hello");
  });
  // The header in a file is the final one alone, too.
  http.OutputFileMode = true;
  // With OutputFileMode set, Header names the file that receives the header.
  http.Header = dir.Path("header");
  http.Get(server.Origin() + "/f");
  EXPECT_EQ(testing::ReadFileBytes(dir.Path("header")),
            "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n");
  http.OutputFileMode = false;

  std::string endless;
  // Writes kMaxInterimReplies + 1 interim replies, one more than the limit allows.
  for (int i = 0; i <= THttpClient::kMaxInterimReplies; ++i)
    endless += "HTTP/1.1 100 Continue\r\n\r\n";
  const struct {
    const char* name;
    std::string reply;
    std::string message;
  } failures[] = {
      {"too many", endless + final_reply,
       "More than " + std::to_string(THttpClient::kMaxInterimReplies) + " interim replies"},
      {"a switch of protocols",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n" + final_reply,
       "Server switched protocols, which was not asked for"},
      {"interim headers count towards the limit",
       EarlyHints(THttpClient::kMaxHeaderSize / 2) + EarlyHints(THttpClient::kMaxHeaderSize / 2) +
           final_reply,
       "Reply header longer than " + std::to_string(THttpClient::kMaxHeaderSize) + " bytes"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    TestHttpServer bad(Answer(c.reply));
    testing::ExpectError<ESockError>([&] { http.Get(bad.Origin() + "/f"); }, c.message);
  }
}

}  // namespace
}  // namespace pellora
