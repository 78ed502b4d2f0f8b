// Runs over kept connections: a server that appends replies nobody asked for never
// gets them stored, and how many connections a run of one or two uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/download/thread_operation.h"
#include "core/settings/settings.h"
#include "download/recording_host.h"
#include "net/test_http_server.h"
#include "net/test_pki.h"
#include "temp_dir.h"

namespace pellora {
namespace {

using testing::TestConnection;
using testing::TestHttpServer;
using testing::TRecordingHost;

const testing::TestPki& Pki() {
  static const testing::TestPki pki;
  return pki;
}

// Serves "/d/f<n>.txt" as "body of /d/f<n>.txt" on as many requests as a connection
// brings, each reply followed by `extra`.
TestHttpServer::Handler Serving(std::string extra) {
  return [extra = std::move(extra)](TestConnection& connection) {
    for (;;) {
      const std::string request = connection.ReadRequest();
      if (request.empty()) return;
      const size_t start = request.find(' ') + 1;
      const std::string body = "body of " + request.substr(start, request.find(' ', start) - start);
      connection.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body + extra);
    }
  };
}

class KeptConnectionRunTest : public ::testing::TestWithParam<bool> {
 protected:
  KeptConnectionRunTest() { certificate_ = Pki().Server(testing::TestPki::Kind::Good); }

  testing::TestServerOptions ServerOptions() {
    testing::TestServerOptions options;
    options.Concurrent = true;
    if (GetParam()) options.Tls = &certificate_;
    return options;
  }

  // Fetches numbers 1..last into "to"; the files stored, by name.
  std::map<std::string, std::string> Run(const TestHttpServer& server, int last,
                                         TSettings settings) {
    std::filesystem::remove_all(Dir.File("to"));
    std::filesystem::create_directory(Dir.File("to"));
    TRecordingHost host;
    const std::string to = std::to_string(last);
    host.Fields = {server.Origin() + "/d", "f*.txt", "1", to, "無制限", 0,
                   Dir.File("to"),         "t*.txt", "1", to, "無制限", 0};
    settings.TimeOut = 5000;
    settings.TrustedCaFile = Pki().CaFile();
    settings.DetectPlaceholder = false;  // the runs ask for their numbers only
    TThread_Operation run(host, MakeRunSetup(settings));
    run.Execute();
    End = run.EndReason;
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Dir.File("to"))) {
      files[entry.path().filename()] = Dir.Read("to/" + entry.path().filename().string());
    }
    return files;
  }

  static std::map<std::string, std::string> Expected(int last) {
    std::map<std::string, std::string> files;
    for (int n = 1; n <= last; ++n) {
      files["t" + std::to_string(n) + ".txt"] = "body of /d/f" + std::to_string(n) + ".txt";
    }
    return files;
  }

  testing::TestCertificate certificate_;
  TTempDir Dir;
  TRunEnd End = TRunEnd::Finished;
};

TEST_P(KeptConnectionRunTest, RepliesAppendedAfterABodyAreNeverStored) {
  TestHttpServer server(Serving("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nEVIL!"),
                        ServerOptions());
  TSettings settings;
  settings.Connections = 2;
  EXPECT_EQ(Run(server, 8, settings), Expected(8));
  EXPECT_EQ(End, TRunEnd::Finished);
}

TEST_P(KeptConnectionRunTest, OneConnectionKeepsItOverHttpsOrWhenAsked) {
  TestHttpServer server(Serving(""), ServerOptions());
  TSettings settings;
  settings.Connections = 1;
  EXPECT_EQ(Run(server, 4, settings), Expected(4));
  std::vector<std::string> requests = server.Requests();
  std::erase(requests, "");  // what a connection read after the client closed it
  ASSERT_EQ(requests.size(), 4u);
  // Over http the request bytes stay those of one connection per file.
  const bool keeps = GetParam();
  EXPECT_EQ(server.Connections(), keeps ? 1 : 4);
  EXPECT_EQ(requests[0].find("Connection:") != std::string::npos, keeps) << requests[0];

  settings.KeepAlive = true;
  const int before = server.Connections();
  EXPECT_EQ(Run(server, 4, settings), Expected(4));
  EXPECT_EQ(server.Connections() - before, 1);
  requests = server.Requests();
  std::erase(requests, "");
  ASSERT_EQ(requests.size(), 8u);
  EXPECT_NE(requests.back().find("\r\nConnection: keep-alive\r\n"), std::string::npos);
}

// Each file's address redirects to another server: a run of one connection keeps a
// connection to each server, not one that goes back and forth between them.
TEST_P(KeptConnectionRunTest, FilesRedirectedElsewhereKeepAConnectionToEachServer) {
  TestHttpServer files(Serving(""), ServerOptions());
  const std::string target = files.Origin();
  TestHttpServer pointers(
      [target](TestConnection& connection) {
        for (;;) {
          const std::string request = connection.ReadRequest();
          if (request.empty()) return;
          const size_t start = request.find(' ') + 1;
          const std::string path = request.substr(start, request.find(' ', start) - start);
          connection.Send("HTTP/1.1 302 Found\r\nLocation: " + target + path +
                          "\r\nContent-Length: 0\r\n\r\n");
        }
      },
      ServerOptions());
  TSettings settings;
  settings.Connections = 1;
  settings.KeepAlive = true;
  EXPECT_EQ(Run(pointers, 6, settings), Expected(6));
  EXPECT_EQ(pointers.Connections(), 1);
  EXPECT_EQ(files.Connections(), 1);
}

// A server that closes after each reply: every file needs a new connection, and
// over https its handshake resumes the session of the one before.
TEST_P(KeptConnectionRunTest, NewConnectionsResumeTheirThreadsTlsSession) {
  if (!GetParam()) GTEST_SKIP() << "no TLS";
  TestHttpServer server(
      [](TestConnection& connection) {
        const std::string request = connection.ReadRequest();
        if (request.empty()) return;
        const size_t start = request.find(' ') + 1;
        const std::string body =
            "body of " + request.substr(start, request.find(' ', start) - start);
        connection.Send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
      },
      ServerOptions());
  TSettings settings;
  settings.Connections = 1;
  EXPECT_EQ(Run(server, 4, settings), Expected(4));
  EXPECT_EQ(server.Connections(), 4);
  EXPECT_EQ(server.ResumedHandshakes(), 3);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, KeptConnectionRunTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

}  // namespace
}  // namespace pellora
