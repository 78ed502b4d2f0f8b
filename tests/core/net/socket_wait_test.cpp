// How the waits of TStreamSocket end: by their time-out, or by a cancel or an abort
// from the pump, from another thread or from a signal shared with other sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/net/socket/stream_socket.h"
#include "net/connect_to.h"
#include "net/expect_error.h"
#include "net/test_http_server.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::ConnectTo;
using testing::ExpectError;
using testing::TestConnection;
using testing::TestHttpServer;
using Clock = std::chrono::steady_clock;

struct SilentCase {
  const char* name;
  std::string sent_first;  // what the server sends before it falls silent
  std::function<void(TStreamSocket&)> operation;
  const char* message;
};

TEST(TimeOut, SilenceOfTimeOutEndsTheOperation) {
  const SilentCase cases[] = {
      {"ReadLn", "", [](TStreamSocket& s) { s.ReadLn(); }, "Socket readln aborted"},
      {"CaptureFile", "some data",
       [](TStreamSocket& s) {
         testing::TempDir dir;
         s.CaptureFile(dir.Path("body"));
       },
       "Socket send aborted"},
      {"CaptureString", "some data",
       [](TStreamSocket& s) {
         std::string text;
         s.CaptureString(text, -1);
       },
       "Socket capture aborted"},
  };
  for (const SilentCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server([&](TestConnection& connection) {
      connection.ReadRequest();
      connection.Send(c.sent_first);
      connection.WaitForClose();
    });
    TStreamSocket socket;
    socket.TimeOut = 300;
    ConnectTo(socket, server);
    socket.Write("x\r\n\r\n");
    const auto start = Clock::now();
    ExpectError<EAbortError>([&] { c.operation(socket); }, c.message);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 3s);
    socket.Disconnect();
  }
}

TEST(TimeOut, BurstsShorterThanTimeOutNeverTimeOut) {
  TestHttpServer server([](TestConnection& connection) {
    connection.ReadRequest();
    for (int i = 0; i < 8; ++i) {
      connection.Send("burst" + std::to_string(i) + ";");
      connection.Pause(300ms);
    }
  });
  TStreamSocket socket;
  socket.TimeOut = 1500;  // the whole transfer takes longer than this
  ConnectTo(socket, server);
  socket.Write("x\r\n\r\n");
  std::string text;
  const auto start = Clock::now();
  socket.CaptureString(text, -1);
  EXPECT_GT(Clock::now() - start, 1500ms);
  EXPECT_EQ(text, "burst0;burst1;burst2;burst3;burst4;burst5;burst6;burst7;");
}

TEST(TimeOut, ZeroWaitsUntilAbortFromThePumpAndTheNextOperationRuns) {
  TestHttpServer server([](TestConnection& connection) {
    connection.ReadRequest();
    connection.ReadRequest();  // the second request comes after the abort
    connection.Send("late\r\n");
    connection.WaitForClose();
  });
  TStreamSocket socket;
  socket.TimeOut = 0;
  ConnectTo(socket, server);
  socket.Write("first\r\n\r\n");
  const auto start = Clock::now();
  int pumps = 0;
  socket.OnPump = [&] {
    ++pumps;
    if (Clock::now() - start > 1200ms) socket.Abort();
  };
  ExpectError<EAbortError>([&] { socket.ReadLn(); }, "Socket readln aborted");
  EXPECT_GE(Clock::now() - start, 1200ms);  // no time-out ended it before
  // The pump ran in slices, not in a busy loop.
  EXPECT_GT(pumps, 10);
  EXPECT_LT(pumps, 1000);
  socket.OnPump = nullptr;
  socket.Write("second\r\n\r\n");
  EXPECT_EQ(socket.ReadLn(), "late\r\n");
}

TEST(Cancel, FromThePumpDuringACapture) {
  TestHttpServer server([](TestConnection& connection) {
    connection.ReadRequest();
    for (int i = 0; i < 100; ++i) {
      connection.Send("tick");
      connection.Pause(20ms);
    }
  });
  TStreamSocket socket;
  socket.TimeOut = 5000;
  ConnectTo(socket, server);
  socket.Write("x\r\n\r\n");
  socket.OnPacketRecvd = [](TStreamSocket& s) {
    if (s.ReceivedCount >= 12) s.Cancel();
  };
  std::string text;
  ExpectError<EAbortError>([&] { socket.CaptureString(text, -1); }, "Socket capture aborted");
  EXPECT_GE(text.size(), 12u);
  socket.OnPacketRecvd = nullptr;
  // The cancel was consumed: the next capture runs until the size is reached.
  socket.CaptureString(text, 8);
  EXPECT_GE(text.size(), 8u);
  socket.Disconnect();
}

// Without a pump a wait sleeps until its socket, its time-out or an abort: an
// abort from another thread, the socket's own or the signal it shares with others,
// must still end it at once. The server would end each stall itself after 10 s,
// which ReadLn would take as a close, not an abort.
TEST(Cancel, AnAbortFromAnotherThreadWakesAWaitThatHasNoTimeOut) {
  testing::TestServerOptions options;
  options.Concurrent = true;
  TestHttpServer server(
      [](TestConnection& connection) {
        connection.ReadRequest();
        connection.WaitForClose(10s);
      },
      options);
  const auto signal = std::make_shared<TAbortSignal>();
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared signal" : "the socket's own abort");
    TStreamSocket first, second;
    std::vector<TStreamSocket*> sockets = {&first};
    if (shared) sockets.push_back(&second);
    std::vector<std::thread> waits;
    std::atomic<int> aborted{0};
    for (TStreamSocket* socket : sockets) {
      socket->TimeOut = 0;
      socket->AbortSignal = shared ? signal : nullptr;
      ConnectTo(*socket, server);
      socket->Write("stall\r\n\r\n");
      waits.emplace_back([socket, &aborted] {
        try {
          socket->ReadLn();
        } catch (const EAbortError&) {
          ++aborted;
        }
      });
    }
    std::this_thread::sleep_for(300ms);  // let them sleep; a raise before is seen as well
    const auto start = Clock::now();
    if (shared) {
      signal->Raise();
    } else {
      first.Abort();
    }
    for (std::thread& wait : waits) wait.join();
    EXPECT_EQ(aborted.load(), static_cast<int>(sockets.size()));
    EXPECT_LT(Clock::now() - start, 5s);
  }
  // A raised shared signal stays raised: the next connection ends before it starts,
  // until its owner clears it.
  TStreamSocket socket;
  socket.AbortSignal = signal;
  socket.Host = "127.0.0.1";
  socket.Port = static_cast<uint32_t>(server.Port());
  ExpectError<ESockError>([&] { socket.Connect(); }, "Connection Canceled");
  signal->Clear();
  socket.Connect();
  EXPECT_TRUE(socket.Connected());
}

}  // namespace
}  // namespace pellora
