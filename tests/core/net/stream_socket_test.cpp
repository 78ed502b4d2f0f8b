/*
 * Exercises TStreamSocket against a local test server. It covers line reads that stop at the line
 * end and leave later bytes buffered for captures, and connection set-up: refusal, name lookup,
 * unknown hosts, proxies, and reconnecting after a peer close. It also checks byte-exact file and
 * stream transfers. Each test starts a TestHttpServer whose handler scripts the peer, connects,
 * then checks returned text, counters and error messages. The last test proves that no descriptor,
 * lookup thread or socket instance outlives its work.
 */
#include "core/net/socket/stream_socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/net/socket/host_lookup.h"
#include "core/net/base/text_fields.h"
#include "core/net/base/winsock_message.h"
#include "net/connect_to.h"
#include "net/expect_error.h"
#include "net/test_http_server.h"

namespace pellora {
namespace {

using testing::ConnectTo;
using testing::ExpectError;

using namespace std::chrono_literals;
using testing::RandomBytes;
using testing::TestConnection;
using testing::TestHttpServer;
using Clock = std::chrono::steady_clock;

// ------------------------------------------------------------------ ReadLn

struct LineCase {
  const char* name;
  std::vector<std::string> chunks;  // sent with short pauses, then the server closes
  std::vector<std::string> lines;   // what successive ReadLn calls return
};

// A line ends at LF, with or without a CR before it, and is returned with its terminator. After
// the peer closes, ReadLn returns "", and a partial line left by the close yields no line of its
// own.
TEST(ReadLn, ReturnsWholeLinesAndConsumesNothingAfterThem) {
  const LineCase cases[] = {
      {"status and header pending",
       {"HTTP/1.0 200 OK\r\nX-A: 1\r\n"},
       {"HTTP/1.0 200 OK\r\n", "X-A: 1\r\n", ""}},
      {"line split over arrivals",
       {"Sp", "lit\r", "\n", "LF only\n"},
       {"Split\r\n", "LF only\n", ""}},
      {"peer closes mid-line", {"whole\r\n", "part"}, {"whole\r\n", ""}},
      {"empty lines", {"\r\n\n"}, {"\r\n", "\n", ""}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Chunks are sent 30 ms apart, so one line can arrive over several reads and must be joined in
    // the buffer.
    TestHttpServer server([&](TestConnection& connection) {
      connection.ReadRequest();
      for (const std::string& chunk : c.chunks) {
        connection.Send(chunk);
        connection.Pause(30ms);
      }
    });
    TStreamSocket socket;
    socket.TimeOut = 5000;
    ConnectTo(socket, server);
    socket.Write("hello\r\n\r\n");
    for (const std::string& expected : c.lines) EXPECT_EQ(socket.ReadLn(), expected);
    socket.Disconnect();
  }
}

TEST(ReadLn, LeavesTheRestForACapture) {
  TestHttpServer server([](TestConnection& connection) {
    connection.ReadRequest();
    connection.Send("HTTP/1.0 200 OK\r\n\r\nBODY\r\nmore");
  });
  TStreamSocket socket;
  socket.TimeOut = 5000;
  ConnectTo(socket, server);
  socket.Writeln("GET / HTTP/1.0\r\n");
  EXPECT_EQ(socket.ReadLn(), "HTTP/1.0 200 OK\r\n");
  EXPECT_EQ(socket.ReadLn(), "\r\n");
  // Both ReadLn calls take only their own lines, so the 10 body bytes that arrived in the same
  // packet stay buffered. CaptureString then counts them as "BODY\r\nmore", which is why
  // ReceivedCount is 10.
  std::string body;
  socket.CaptureString(body, -1);
  EXPECT_EQ(body, "BODY\r\nmore");
  EXPECT_EQ(socket.ReceivedCount, 10);
}

TEST(ReadLn, LineLongerThanTheBufferIsAnError) {
  TestHttpServer server([](TestConnection& connection) {
    connection.ReadRequest();
    // A line with no end within kBufferSize bytes raises ESockError rather than growing the
    // buffer, and its text names the limit of 65536.
    connection.Send(std::string(TStreamSocket::kBufferSize + 100, 'a') + "\r\n");
    connection.WaitForClose();
  });
  TStreamSocket socket;
  socket.TimeOut = 5000;
  ConnectTo(socket, server);
  socket.Write("x\r\n\r\n");
  ExpectError<ESockError>([&] { socket.ReadLn(); }, "Line longer than 65536 bytes received");
  socket.Disconnect();
}

// ------------------------------------------------------------------ connect

TEST(Connect, RefusedConnectionReadsAsRefused) {
  TStreamSocket socket;
  socket.Host = "127.0.0.1";
  // Nothing listens on this port, so the connect is refused. Both the error text and
  // GetLastErrorNo carry 10061.
  socket.Port = static_cast<uint32_t>(testing::UnusedPort());
  socket.TimeOut = 5000;
  try {
    socket.Connect();
    FAIL() << "connected to a port where nothing listens";
  } catch (const ESockError& error) {
    EXPECT_EQ(std::string(error.what()), "10061:Connection refused");
  }
  EXPECT_EQ(socket.GetLastErrorNo(), 10061);
  EXPECT_FALSE(socket.Connected());
  // Still usable after Disconnect.
  socket.Disconnect();
  TestHttpServer server([](TestConnection& connection) { connection.ReadRequest(); });
  ConnectTo(socket, server);
  EXPECT_TRUE(socket.Connected());
}

TEST(Connect, LookupOnlyForNamesAndUnknownHosts) {
  TestHttpServer server([](TestConnection& connection) { connection.ReadRequest(); });
  TStreamSocket socket;
  socket.TimeOut = 5000;
  socket.Port = static_cast<uint32_t>(server.Port());
  int resolved = 0;
  // OnHostResolved counts lookups. A dotted address skips the lookup, while a name such as
  // "localhost" needs one.
  socket.OnHostResolved = [&](TStreamSocket&) { ++resolved; };

  socket.Host = "127.0.0.1";
  socket.Connect();
  EXPECT_EQ(resolved, 0);
  EXPECT_EQ(socket.GetRemoteIP(), "127.0.0.1");
  // The local address is given with commas in place of dots.
  EXPECT_EQ(socket.GetLocalAddress(), "127,0,0,1");
  socket.Disconnect();

  socket.Host = "localhost";
  socket.Connect();
  EXPECT_EQ(resolved, 1);
  EXPECT_EQ(socket.GetRemoteIP(), "127.0.0.1");
  socket.Disconnect();

  socket.Host = "pellora-no-such-host.invalid";
  // Connect and ResolveRemoteHost fail with different texts for the same unknown host.
  ExpectError<ESockError>([&] { socket.Connect(); }, "Null Remote Address");
  ExpectError<ESockError>([&] { socket.ResolveRemoteHost(); }, "Host Lookup Failed");

  bool asked = false;
  // OnInvalidHost may replace Host and set handled, and Connect then goes ahead with the new host
  // instead of failing.
  socket.OnInvalidHost = [&](bool& handled) {
    asked = true;
    socket.Host = "127.0.0.1";
    handled = true;
  };
  socket.Host = "pellora-no-such-host.invalid";
  socket.Connect();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(socket.Connected());
}

TEST(Connect, ProxyReplacesHostAndPort) {
  TestHttpServer proxy([](TestConnection& connection) { connection.ReadRequest(); });
  TStreamSocket socket;
  socket.TimeOut = 5000;
  socket.Host = "pellora-no-such-host.invalid";
  socket.Port = 1;
  // With Proxy set, Connect goes to Proxy and ProxyPort, so the unknown Host and port 1 are never
  // used. The loop below waits up to 2 s for the proxy to record the request.
  socket.Proxy = "127.0.0.1";
  socket.ProxyPort = static_cast<uint32_t>(proxy.Port());
  socket.Connect();
  socket.Write("x\r\n\r\n");
  socket.Disconnect();
  for (int i = 0; i < 200 && proxy.Requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(proxy.Connections(), 1);
}

TEST(Connect, PeerCloseReplacesTheSocketOnlyWhenNothingIsUnread) {
  std::atomic<int> served{0};
  std::atomic<bool> send_data{false};
  TestHttpServer server([&](TestConnection& connection) {
    connection.ReadRequest();
    if (send_data) connection.Send("unread\r\n");
    connection.Close();
    ++served;
  });
  // Polls up to 3 s for the handler to finish, then waits 50 ms more so the close reaches the
  // client.
  auto wait_served = [&](int count) {
    for (int i = 0; i < 300 && served < count; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);  // let the close reach the client
  };
  TStreamSocket socket;
  socket.TimeOut = 5000;
  socket.Cancel();  // forgotten by Connect
  ConnectTo(socket, server);
  socket.Write("x\r\n\r\n");
  wait_served(1);
  // The peer closed with nothing left unread, so Connect replaces the socket without a Disconnect.
  EXPECT_NO_THROW(socket.Connect());  // no Disconnect needed

  send_data = true;
  socket.Write("x\r\n\r\n");
  wait_served(2);
  // Now "unread" is still buffered, so Connect refuses until Disconnect drops it.
  ExpectError<ESockError>([&] { socket.Connect(); }, "Already connected");
  socket.Disconnect();
  EXPECT_NO_THROW(socket.Connect());
}

TEST(Connect, CertifyConnect) {
  TStreamSocket socket;
  bool told = false;
  socket.OnNotConnected = [&] { told = true; };
  // Unconnected, CertifyConnect calls OnNotConnected first and then throws.
  ExpectError<std::runtime_error>([&] { socket.CertifyConnect(); }, "Not Connected");
  EXPECT_TRUE(told);
  TestHttpServer server([](TestConnection& connection) { connection.ReadRequest(); });
  ConnectTo(socket, server);
  EXPECT_NO_THROW(socket.CertifyConnect());
}

// ------------------------------------------------------------------ transfers

TEST(Transfer, SendFileAndSendStreamArriveByteExact) {
  // 3 MiB is 48 times 65536, and the extra 17 bytes keep the size from being a multiple of it.
  const std::string data = RandomBytes(3 * 1024 * 1024 + 17, 7);
  TestHttpServer server([&](TestConnection& connection) {
    for (int round = 0; round < 2; ++round) {
      // The server reads exactly the data's size twice and answers SAME or DIFFERENT, so each
      // transfer is checked on the peer's side.
      const std::string got = connection.ReadBytes(data.size());
      connection.Send(got == data ? "SAME\r\n" : "DIFFERENT\r\n");
    }
    connection.WaitForClose();
  });
  testing::TempDir dir;
  const std::string path = dir.Path("send.bin");
  std::ofstream(path, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));

  TStreamSocket socket;
  socket.TimeOut = 5000;
  int packets = 0;
  socket.OnPacketSent = [&](TStreamSocket&) { ++packets; };
  ConnectTo(socket, server);
  socket.SendFile(path);
  EXPECT_EQ(socket.SentCount, static_cast<int64_t>(data.size()));
  EXPECT_GT(packets, 0);
  EXPECT_EQ(socket.ReadLn(), "SAME\r\n");

  std::istringstream stream(data);
  stream.seekg(100);  // SendStream starts from the beginning
  socket.SendStream(stream);
  // The counters hold the second send alone: SentCount is the stream's full size, not added to the
  // file's earlier count.
  EXPECT_EQ(socket.SentCount, static_cast<int64_t>(data.size()));
  EXPECT_EQ(socket.ExpectedLength, static_cast<int64_t>(data.size()));
  EXPECT_EQ(socket.ReadLn(), "SAME\r\n");

  // A missing file raises EFileError naming the quoted path, before anything is sent.
  ExpectError<EFileError>([&] { socket.SendFile(dir.Path("missing")); },
                          "Cannot open file \"" + dir.Path("missing") + "\"");
}

TEST(Transfer, TransactionReadDataAvailableAndClearInput) {
  TestHttpServer server([](TestConnection& connection) {
    connection.ReadRequest();
    connection.Send("250 fine\r\n");
    connection.ReadRequest();
    connection.Send("ab");
    connection.Pause(50ms);
    connection.Send("cdef");
    connection.ReadRequest();
    connection.Send("junk");
    connection.ReadRequest();
    connection.Send("after\r\n");
    connection.WaitForClose();
  });
  TStreamSocket socket;
  socket.TimeOut = 5000;
  ConnectTo(socket, server);
  // Transaction sends the text and returns the reply line. The leading number goes to ReplyCode,
  // and the line is kept for LastReply.
  EXPECT_EQ(socket.Transaction("HELO\r\n"), "250 fine\r\n");
  EXPECT_EQ(socket.ReplyCode, 250);
  EXPECT_EQ(socket.LastReply(), "250 fine\r\n");

  socket.Write("read\r\n\r\n");
  int pumps = 0;
  socket.OnPump = [&] { ++pumps; };
  EXPECT_EQ(socket.Read(3), "abc");  // waits for the second piece without spinning
  EXPECT_LT(pumps, 500);
  socket.OnPump = nullptr;
  EXPECT_TRUE(socket.DataAvailable());
  // The three bytes still buffered after "abc" come back from Read(0), after which no data is
  // left.
  EXPECT_EQ(socket.Read(0), "def");
  EXPECT_FALSE(socket.DataAvailable());

  socket.Write("junk\r\n\r\n");
  while (!socket.DataAvailable()) std::this_thread::sleep_for(5ms);
  // ClearInput discards the buffered "junk", so the next ReadLn sees only the reply that follows.
  socket.ClearInput();
  socket.Write("after\r\n\r\n");
  EXPECT_EQ(socket.ReadLn(), "after\r\n");
}

TEST(Transfer, CaptureStreamAndAppendFile) {
  TestHttpServer server([](TestConnection& connection) {
    connection.ReadRequest();
    connection.Send("0123456789");
    connection.ReadRequest();
    connection.Send("tail");
    connection.Close();
  });
  TStreamSocket socket;
  socket.TimeOut = 5000;
  ConnectTo(socket, server);
  socket.Write("x\r\n\r\n");
  std::stringstream stream;
  // The stream already holds "ab", so the limit of 12 counts those 2 bytes plus 10 received.
  stream << "ab";
  socket.CaptureStream(stream, 12);  // until the stream holds 12 bytes
  EXPECT_EQ(stream.str(), "ab0123456789");

  testing::TempDir dir;
  const std::string path = dir.Path("append.bin");
  std::ofstream(path) << "head";
  socket.Write("x\r\n\r\n");
  // AppendFile keeps the file's existing bytes and adds what arrives until the peer closes.
  socket.AppendFile(path);
  EXPECT_EQ(testing::ReadFileBytes(path), "headtail");
  EXPECT_FALSE(socket.Connected());  // the peer's close ended it
}

TEST(Resources, NoDescriptorOrThreadLeftBehind) {
  // The block covers a time-out read, a lookup, a refused connect and a failed lookup. Each must
  // release its descriptor, lookup thread and socket instance once the block ends.
  const int before = testing::OpenDescriptorCount();
  {
    TestHttpServer server([](TestConnection& connection) {
      connection.ReadRequest();
      connection.WaitForClose(2s);
    });
    TStreamSocket socket;
    socket.TimeOut = 200;
    for (int i = 0; i < 3; ++i) {
      ConnectTo(socket, server);
      socket.Write("x\r\n\r\n");
      EXPECT_THROW(socket.ReadLn(), EAbortError);
      socket.Disconnect();
    }
    socket.Host = "localhost";
    socket.Connect();
    socket.Disconnect();
    socket.Port = static_cast<uint32_t>(testing::UnusedPort());
    EXPECT_THROW(socket.Connect(), ESockError);
    socket.Disconnect();
    socket.Host = "pellora-no-such-host.invalid";
    EXPECT_THROW(socket.Connect(), ESockError);
  }
  // Lookup threads may still be finishing, so this waits up to 5 s (500 waits of 10 ms) before
  // counting.
  for (int i = 0; i < 500 && THostLookup::Running() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(THostLookup::Running(), 0);
  EXPECT_EQ(testing::OpenDescriptorCount(), before);
  EXPECT_EQ(TStreamSocket::InstanceCount(), 0);
}

}  // namespace
}  // namespace pellora
