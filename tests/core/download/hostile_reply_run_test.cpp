// Replies a run must not take at their word: bodies without end that nobody keeps,
// bytes that are no HTTP reply, and bodies that break off after a header that has
// already said what came of the request.
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "download/thread_operation_fixture.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::TestConnection;

// Sends `header`, then `piece` again and again until the client stops taking
// them (it closed, or took nothing for 3 s) or `most` bytes are out; the bytes
// that went out.
int64_t SendWithoutEnd(TestConnection& connection, const std::string& header,
                       const std::string& piece, int64_t most) {
  connection.Send(header);
  int64_t sent = 0;
  size_t offset = 0;
  while (sent < most) {
    pollfd out{connection.Fd(), POLLOUT, 0};
    if (::poll(&out, 1, 3000) <= 0 || (out.revents & (POLLERR | POLLHUP))) break;
    const ssize_t n = ::send(connection.Fd(), piece.data() + offset, piece.size() - offset,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    sent += n;
    offset = (offset + static_cast<size_t>(n)) % piece.size();
  }
  return sent;
}

// A chunk of 64 KiB, as an endless chunked body repeats it.
std::string Chunk() {
  return "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
}

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kEndless = 512 * kMiB;  // what the server is willing to send

// An error page without end is read only as far as it is shown, or, stored as the
// file, as far as a page may be long: the server's bytes fill no disk.
TEST_F(ThreadOperationTest, AnEndlessErrorPageIsReadOnlyAsFarAsItIsKept) {
  std::atomic<int64_t> sent{0};
  Scripts["/d/f2.txt"] = [&](TestConnection& connection) {
    sent =
        SendWithoutEnd(connection, "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n",
                       Chunk(), kEndless);
  };
  Host.Fields.FromEnd = "3";
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "page saved" : "page not saved");
    Settings.SaveErrorMessage = save;
    std::filesystem::remove(Dir.File("to/t2.txt"));
    const TThread_Operation& run = Run();
    EXPECT_EQ(run.EndReason, TRunEnd::Finished);
    EXPECT_EQ(run.DownloadCount, 2);
    EXPECT_EQ(Local("t3.txt"), "body of /d/f3.txt");
    // What the socket buffers hold beyond the bound is all that goes out.
    EXPECT_LT(sent.load(), (save ? TFetcher::kMaxStoredPageBytes : 0) + 32 * kMiB);
    if (save) {
      EXPECT_EQ(std::filesystem::file_size(Dir.File("to/t2.txt")),
                static_cast<uintmax_t>(TFetcher::kMaxStoredPageBytes));
    } else {
      EXPECT_FALSE(LocalExists("t2.txt"));
    }
    EXPECT_EQ(HiddenFiles(), std::vector<std::string>{});
  }
}

// Bytes that are no HTTP reply fail the connection, named as such, and are tried
// again like any failed connection; they never pass for a missing file, so no
// later file is renumbered over them.
TEST_F(ThreadOperationTest, AReplyWithoutAStatusLineIsAConnectionError) {
  const struct {
    const char* Case;
    std::string Reply;
  } cases[] = {
      {"NUL after the code", std::string("HTTP/1.1 200\0 OK\r\nContent-Length: 1\r\n\r\nx", 41)},
      {"only a line end", "\r\n"},
      {"body without header", "just data\nmore\n\nrest"},
      {"another protocol", "XYZ 200 OK\r\nContent-Length: 1\r\n\r\nx"},
      {"signed code", "HTTP/1.1 +200 OK\r\nContent-Length: 1\r\n\r\nx"},
      {"four digits", "HTTP/1.1 0200 OK\r\nContent-Length: 1\r\n\r\nx"},
  };
  Settings.NumPack = true;
  Settings.Retries = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    RawReplies["/d/f2.txt"] = c.Reply;
    Host.Messages.clear();
    const size_t before = Server.Requests().size();
    const TThread_Operation& run = Run();
    EXPECT_EQ(run.EndReason, TRunEnd::ConnectionError);
    EXPECT_EQ(run.DownloadCount, 1);
    EXPECT_FALSE(LocalExists("t2.txt"));
    ASSERT_FALSE(Host.Messages.empty());
    EXPECT_NE(Host.Messages[0].second.find("HTTPの応答ではありません"), std::string::npos)
        << Host.Messages[0].second;
    size_t asked = 0;
    for (size_t i = before; i < Server.Requests().size(); ++i) {
      asked += Server.Requests()[i].starts_with("GET /d/f2.txt ");
    }
    EXPECT_EQ(asked, 2u);  // tried again once
  }
}

// A header that says redirect or missing decides, whatever the body does after it.
TEST_F(ThreadOperationTest, ARedirectOrAMissingFileIsJudgedByItsHeader) {
  // Both bodies announce more than they carry, then the connection ends.
  Scripts["/d/f2.txt"] = [](TestConnection& connection) {
    connection.Send(
        "HTTP/1.1 302 Found\r\nLocation: /d/moved2.txt\r\nContent-Length: 100\r\n\r\n"
        "short");
    connection.Close();
  };
  Scripts["/d/f3.txt"] = [](TestConnection& connection) {
    connection.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\nshort");
    connection.Close();
  };
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.EndReason, TRunEnd::Finished);
  EXPECT_EQ(Local("t2.txt"), "body of /d/moved2.txt");
  EXPECT_FALSE(LocalExists("t3.txt"));
  EXPECT_EQ(Local("t4.txt"), "body of /d/f4.txt");
  EXPECT_EQ(run.DownloadCount, 4);
}

// A redirect's body is nobody's page, even where error pages are stored: it is
// read only as far as it is shown, however long the server makes it.
TEST_F(ThreadOperationTest, ARedirectsEndlessBodyIsNeverStored) {
  std::atomic<int64_t> sent{0};
  Scripts["/d/f2.txt"] = [&](TestConnection& connection) {
    sent = SendWithoutEnd(connection,
                          "HTTP/1.1 302 Found\r\nLocation: /d/moved2.txt\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n",
                          Chunk(), kEndless);
  };
  Settings.SaveErrorMessage = true;
  Host.Fields.FromEnd = "2";
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.EndReason, TRunEnd::Finished);
  EXPECT_EQ(Local("t2.txt"), "body of /d/moved2.txt");
  EXPECT_LT(sent.load(), TFetcher::kMaxStoredPageBytes);
}

// Sends `bytes` one at a time, `gap` apart; whether the client went away before
// all were out.
bool TrickleUntilDropped(TestConnection& connection, const std::string& bytes,
                         std::chrono::milliseconds gap) {
  for (const char byte : bytes) {
    std::this_thread::sleep_for(gap);
    if (::send(connection.Fd(), &byte, 1, MSG_NOSIGNAL) != 1) return true;
  }
  return false;
}

// Bytes that keep coming a little at a time hold a run no longer than its
// time-out: a header as a whole (then it is a time-out that says so), an error
// page as a whole (then the page ends there and the file is missing).
TEST_F(ThreadOperationTest, TricklingRepliesEndWithinTheTimeOut) {
  Settings.TimeOut = 300;
  std::atomic<bool> headerDropped{false}, pageDropped{false}, headerDone{false};
  Scripts["/d/f2.txt"] = [&](TestConnection& connection) {
    connection.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 100000\r\n\r\n");
    pageDropped = TrickleUntilDropped(connection, std::string(60, 'p'), 50ms);
  };
  Scripts["/d/f4.txt"] = [&](TestConnection& connection) {
    connection.Send("HTTP/1.1 200 OK\r\n");
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "X: y\r\n";
    headerDropped = TrickleUntilDropped(connection, lines, 20ms);
    headerDone = true;
  };
  const TThread_Operation& run = Run();
  // The server learns of the drop at its next byte.
  for (int i = 0; i < 500 && !headerDone; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(pageDropped);
  EXPECT_FALSE(LocalExists("t2.txt"));
  EXPECT_EQ(Local("t3.txt"), "body of /d/f3.txt");
  EXPECT_TRUE(headerDropped);
  EXPECT_EQ(run.EndReason, TRunEnd::ConnectionError);
  ASSERT_FALSE(Host.Messages.empty());
  EXPECT_NE(Host.Messages[0].second.find("最後まで届きませんでした"), std::string::npos)
      << Host.Messages[0].second;
}

// Where local numbers close up, an error page stored under a name gives it up
// to the next file, also when files already there are skipped.
TEST_F(ThreadOperationTest, AStoredPageGivesItsNameToTheNextFileWhenPacking) {
  Settings.NumPack = true;
  Settings.SaveErrorMessage = true;
  Settings.NotLoadIfExist = true;
  Statuses["/d/f2.txt"] = "404 Not Found";
  const TThread_Operation& run = Run();
  EXPECT_EQ(run.DownloadCount, 4);
  EXPECT_EQ(Local("t1.txt"), "body of /d/f1.txt");
  EXPECT_EQ(Local("t2.txt"), "body of /d/f3.txt");
  EXPECT_EQ(Local("t4.txt"), "body of /d/f5.txt");
}

}  // namespace
}  // namespace pellora
