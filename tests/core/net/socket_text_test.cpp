/*
 * Checks the text side of the socket layer without a network peer. It covers error numbers turned
 * into messages through the WinsockMessage table, errno values mapped onto those numbers, and
 * errors reported through OnError and ErrorManager. It also covers splitting delimited fields,
 * shortening server text before it is quoted in a message, and status messages filtered by
 * ReportLevel.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

#include "core/net/base/text_fields.h"
#include "core/net/base/winsock_message.h"
#include "core/net/socket/stream_socket.h"
#include "net/expect_error.h"

namespace pellora {
namespace {

using testing::ExpectError;

// A known number is prefixed to its table text. A number without a row falls back to "Unknown
// Error No.", and 0 gives an empty string, so an empty result means no error.
TEST(SocketErrorText, TableAndErrnoMapping) {
  TStreamSocket socket;
  EXPECT_EQ(socket.SocketErrorStr(10061), "10061:Connection refused");
  EXPECT_EQ(socket.SocketErrorStr(11001), "11001:Host not found");
  EXPECT_EQ(socket.SocketErrorStr(12345), "Unknown Error No. 12345");
  EXPECT_EQ(socket.SocketErrorStr(0), "");
  // The table's size and its first and last rows are pinned, and the last row holds the catch-all
  // text.
  ASSERT_EQ(WinsockMessage().size(), 51u);
  EXPECT_EQ(WinsockMessage().front().Number, 10004);
  EXPECT_STREQ(WinsockMessage().back().Text, "Unrecognized error code");

  const struct {
    int err;
    int32_t number;
  } cases[] = {{ECONNREFUSED, 10061}, {ECONNRESET, 10054}, {ETIMEDOUT, 10060},
               {EAGAIN, 10035},       {ENOTCONN, 10057},   {EHOSTUNREACH, 10065},
               {EINPROGRESS, 10036},  {EADDRINUSE, 10048}, {ENETUNREACH, 10051}};
  // Each errno here maps to a fixed number in the same 10000 range that SocketErrorStr looks up.
  for (const auto& c : cases) EXPECT_EQ(SocketErrorFromErrno(c.err), c.number) << "errno " << c.err;
  // An errno without a row must still read as a failure, never as success.
  EXPECT_GT(SocketErrorFromErrno(ENOMEM), 10000);
}

TEST(SocketErrorText, ErrorManagerAndSetWSAError) {
  TStreamSocket socket;
  std::vector<std::string> reported;
  socket.OnError = [&](TStreamSocket&, int32_t number, const std::string& text) {
    reported.push_back(std::to_string(number) + "|" + text);
  };
  // With empty text, SetWSAError takes the table's text; with its own text it passes that through.
  // Either way OnError fires in call order, and the number is kept for GetLastErrorNo.
  socket.SetWSAError(10054, "");
  socket.SetWSAError(10053, "own text");
  EXPECT_EQ(reported,
            (std::vector<std::string>{"10054|10054:Connection reset by peer", "10053|own text"}));
  EXPECT_EQ(socket.GetLastErrorNo(), 10053);
  // The thrown text belongs to the stored number 10053, not to the argument 10035.
  ExpectError<ESockError>([&] { socket.ErrorManager(10035); },
                          "10053:Software caused connection abort");
  socket.SetWSAError(10035, "");
  EXPECT_NO_THROW(socket.ErrorManager(10035));  // the ignored number
}

TEST(TextFields, NthWordAndNthPos) {
  const struct {
    const char* text;
    char delimiter;
    int n;
    const char* word;
    size_t pos;
  } cases[] = {
      {"http://host:81/a", '/', 1, "http:", 6},
      {"http://host:81/a", '/', 2, "", 7},
      {"http://host:81/a", '/', 3, "host:81", 15},
      {"http://host:81/a", '/', 4, "a", 17},
      {"a::b", ':', 3, "b", 5},
      {"abc", '/', 2, "", 4},
      {"http://h/", '/', 3, "h", 9},
      {"http://h", '/', 3, "h", 9},
      {"", '/', 1, "", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NthWord(c.text, c.delimiter, c.n), c.word) << c.text << " " << c.n;
    EXPECT_EQ(NthPos(c.text, c.delimiter, c.n), c.pos) << c.text << " " << c.n;
  }
  std::ostringstream out;
  // StreamLn writes the text followed by CR LF.
  StreamLn(out, "line");
  EXPECT_EQ(out.str(), "line\r\n");
}

// A server's words quoted in a message are inert and no longer than a dialog shows:
// the cut counts the escapes, and never falls inside a character or an escape.
TEST(TextFields, ShortenedServerTextIsInertAndBounded) {
  const std::string rlo = "\xe2\x80\xae";   // U+202E
  const std::string kana = "\xe3\x81\x82";  // 3 bytes, shown as they are
  const struct {
    std::string in, out;
  } cases[] = {
      {"403 Forbidden", "403 Forbidden"},
      {"403 " + rlo + "nedd", "403 \\xe2\\x80\\xaenedd"},
      {"a\x1b[2Jb\x07", "a\\x1b[2Jb\\x07"},
      {std::string(100, 'x'), std::string(100, 'x')},
      {std::string(15000, 'x'), std::string(100, 'x') + "..."},
      // 90 bytes and an escaped U+202E (12 bytes) do not fit: the cut comes before it.
      {std::string(90, 'x') + rlo + "tail", std::string(90, 'x') + "..."},
      {std::string(88, 'x') + rlo + "tail", std::string(88, 'x') + "\\xe2\\x80\\xae..."},
      // A stray byte is an escape of 4 bytes; 98 + 4 is past 100.
      {std::string(98, 'x') + "\xff" + "tail", std::string(98, 'x') + "..."},
      {std::string(98, 'x') + kana + "tail", std::string(98, 'x') + "..."},
      {std::string(97, 'x') + kana + "tail", std::string(97, 'x') + kana + "..."},
  };
  // Escapes count toward the 100-byte limit, and "..." marks a cut. For example, 88 bytes plus a
  // 12-byte escape fit exactly, while 90 plus 12 do not. Likewise 97 plus 3 raw bytes fit, but 98
  // plus 3 do not. Quoted is Shortened wrapped in double quotes.
  for (const auto& c : cases) {
    EXPECT_EQ(Shortened(c.in), c.out) << c.in.substr(0, 120);
    EXPECT_EQ(Quoted(c.in), "\"" + c.out + "\"") << c.in.substr(0, 120);
  }
}

// A message is shown only when its level is at most ReportLevel. Cancel reports at level 8, so it
// stays silent at 4 and shows at 8. LastStatus returns the last text that was passed on.
TEST(StatusMessages, OnlyUpToReportLevel) {
  std::vector<std::string> seen;
  TStreamSocket socket;
  socket.OnStatus = [&](TStreamSocket&, const std::string& text) { seen.push_back(text); };
  socket.Cancel();  // level 8, ReportLevel 0: silent
  socket.ReportLevel = 4;
  socket.Cancel();
  socket.StatusMessage(4, "level four");
  socket.ReportLevel = 8;
  socket.Cancel();
  EXPECT_EQ(seen, (std::vector<std::string>{"level four", "Canceling"}));
  EXPECT_EQ(socket.LastStatus(), "Canceling");
}

}  // namespace
}  // namespace pellora
