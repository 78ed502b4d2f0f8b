// Whole runs over HTTP/2: many files as streams of one connection, the HTTP/1.x cap
// beside it, and what a run makes of a server that refuses, resets, goes away, lies
// about lengths or floods the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/download/thread_operation.h"
#include "core/settings/settings.h"
#include "download/recording_host.h"
#include "net/h2_test_server.h"
#include "net/nginx_test_server.h"
#include "net/test_http_server.h"
#include "net/test_pki.h"
#include "partial_marks.h"
#include "sha256_hex.h"
#include "temp_dir.h"

namespace pellora {
namespace {

using namespace std::chrono_literals;
using testing::H2ClientFrame;
using testing::H2Request;
using testing::H2TestServer;
using testing::NginxAccess;
using testing::NginxTestServer;
using testing::TRecordingHost;
using Clock = std::chrono::steady_clock;
using TFiles = std::map<std::string, std::string>;

// Every server here shows a certificate of this one CA.
const testing::TestPki& Pki() {
  static const testing::TestPki pki;
  return pki;
}

testing::H2TestServerOptions H2Options() {
  testing::H2TestServerOptions options;
  options.Pki = &Pki();
  return options;
}

testing::NginxTestServerOptions NginxOptions() {
  testing::NginxTestServerOptions options;
  options.Pki = &Pki();
  return options;
}

// "t<n>.bin" for n in first..last, as the test server sends "/d/f<n>.bin" of `size`.
TFiles ServedFiles(int first, int last, size_t size) {
  TFiles files;
  for (int n = first; n <= last; ++n) {
    files["t" + std::to_string(n) + ".bin"] =
        H2TestServer::FileBytes("/d/f" + std::to_string(n) + ".bin", size);
  }
  return files;
}

// Runs numbers of "<from>/f*.bin" into "to" as "t*.bin".
class Http2RunTest : public ::testing::Test {
 protected:
  Http2RunTest() {
    std::filesystem::create_directory(To());
    Settings.TimeOut = 5000;
    Settings.DetectPlaceholder = false;  // the runs ask for their numbers only
    Settings.TrustedCaFile = Pki().CaFile();
  }

  std::string To() const { return Dir.File("to"); }

  // The run of `first`..`last`, waited for 60 s at most: a run that hangs is aborted
  // and fails the test.
  TThread_Operation& Run(
      const std::string& from, int first, int last,
      const std::function<void(TRecordingHost&, TThread_Operation&)>& prepare = {}) {
    Host = std::make_unique<TRecordingHost>();
    const std::string start = std::to_string(first), end = std::to_string(last);
    Host->Fields = {from, "f*.bin", start, end, "無制限", 0,
                    To(), "t*.bin", start, end, "無制限", 0};
    Engine = std::make_unique<TThread_Operation>(*Host, MakeRunSetup(Settings));
    if (prepare) prepare(*Host, *Engine);
    Engine->Start();
    const auto deadline = Clock::now() + 60s;
    while (!Engine->Finished() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    if (!Engine->Finished()) {
      ADD_FAILURE() << "the run did not end";
      Engine->Abort();
    }
    Engine->Join();
    return *Engine;
  }

  // Every file below "to" by its relative path, hidden ones too.
  TFiles Stored() const {
    TFiles files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(To())) {
      if (!entry.is_regular_file()) continue;
      const std::string name = std::filesystem::relative(entry.path(), To()).string();
      files[name] = Dir.Read("to/" + name);
    }
    return files;
  }
  // The hidden files below "to" (partials and their marks), by name.
  std::set<std::string> Hidden() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(To())) {
      const std::string name = std::filesystem::relative(entry.path(), To()).string();
      if (entry.is_regular_file() && name.starts_with(".")) names.insert(name);
    }
    return names;
  }
  void Clear() const {
    std::filesystem::remove_all(To());
    std::filesystem::create_directory(To());
  }

  // The failure text of the run's only failed step; empty when none failed.
  std::string FailureText() const {
    for (const TStepResult& step : Host->Steps) {
      if (step.Outcome == TStepOutcome::Failed) return step.FailureText;
    }
    return {};
  }

  TTempDir Dir;
  TSettings Settings;
  std::unique_ptr<TRecordingHost> Host;
  std::unique_ptr<TThread_Operation> Engine;
};

// Files compared without printing them: they are binary.
void ExpectFiles(const TFiles& stored, const TFiles& expected) {
  std::set<std::string> storedNames, expectedNames;
  for (const auto& [name, bytes] : stored) storedNames.insert(name);
  for (const auto& [name, bytes] : expected) expectedNames.insert(name);
  ASSERT_EQ(storedNames, expectedNames);
  for (const auto& [name, bytes] : expected) {
    const std::string& got = stored.at(name);
    EXPECT_EQ(got.size(), bytes.size()) << name;
    EXPECT_TRUE(got == bytes) << name << " differs";
  }
}

// Requests of `server` from index `from` on whose path is `path`.
std::vector<H2Request> RequestsFor(const H2TestServer& server, const std::string& path,
                                   size_t from = 0) {
  std::vector<H2Request> found;
  const std::vector<H2Request> requests = server.Requests();
  for (size_t i = from; i < requests.size(); ++i) {
    if (requests[i].Path == path) found.push_back(requests[i]);
  }
  return found;
}

// --- against nginx --------------------------------------------------------------------

// Numbered random files of `size` in nginx's "/d"; what a run stores of them.
TFiles PutFiles(const NginxTestServer& nginx, int count, size_t size) {
  std::filesystem::create_directories(nginx.Root() + "/d");
  TFiles stored;
  for (int n = 1; n <= count; ++n) {
    const std::string bytes = testing::RandomBytes(size, static_cast<unsigned>(n));
    std::ofstream(nginx.Root() + "/d/f" + std::to_string(n) + ".bin", std::ios::binary) << bytes;
    stored["t" + std::to_string(n) + ".bin"] = bytes;
  }
  return stored;
}

// With HTTP/2 a run's files go as streams of one connection, whatever the number of
// transfers; without it they take HTTP/1.x connections, several of them. Either way
// every file is stored in its place, byte for byte, and the header shown is the
// protocol's own.
TEST_F(Http2RunTest, ManyFilesTakeOneConnectionOverHttp2) {
  NginxTestServer nginx(NginxOptions());
  constexpr int kFiles = 200;
  const TFiles files = PutFiles(nginx, kFiles, 4096);
  Settings.Connections = 50;
  for (const bool http2 : {true, false}) {
    SCOPED_TRACE(http2 ? "HTTP/2" : "HTTP/1.x");
    Settings.Http2 = http2;
    Clear();
    const size_t before = nginx.AccessLog().size();
    const TThread_Operation& run = Run(nginx.Url("/d"), 1, kFiles);
    EXPECT_EQ(run.EndReason, TRunEnd::Finished);
    EXPECT_EQ(run.DownloadCount, kFiles);
    ExpectFiles(Stored(), files);
    ASSERT_EQ(Host->Steps.size(), static_cast<size_t>(kFiles));
    for (int n = 1; n <= kFiles; ++n) {
      EXPECT_EQ(Host->Steps[n - 1].FromNumber, n);
      EXPECT_EQ(Host->Steps[n - 1].Outcome, TStepOutcome::Stored) << n;
    }
    EXPECT_TRUE(Host->LastHeader.starts_with(http2 ? "HTTP/2 200\r\n" : "HTTP/1.1 200 OK\r\n"))
        << Host->LastHeader;

    const std::vector<NginxAccess> log = nginx.AccessLog(before + kFiles);
    ASSERT_EQ(log.size(), before + kFiles);
    std::set<long long> connections;
    for (size_t i = before; i < log.size(); ++i) {
      EXPECT_EQ(log[i].Protocol, http2 ? "HTTP/2.0" : "HTTP/1.0") << log[i].Uri;
      EXPECT_EQ(log[i].Status, 200) << log[i].Uri;
      connections.insert(log[i].Connection);
    }
    if (http2) {
      EXPECT_EQ(connections.size(), 1u);
    } else {
      EXPECT_GT(connections.size(), 1u);
    }
  }
}

// A server that ends each connection after so many requests (GOAWAY) leaves out
// the streams past them: those were never taken, and go again on the next
// connection without costing the file a try, however many are left out at once.
TEST_F(Http2RunTest, AServerThatEndsConnectionsAfterSomeRequestsLosesNoFile) {
  testing::NginxTestServerOptions options = NginxOptions();
  options.ServerDirectives = "keepalive_requests 20;";
  NginxTestServer nginx(options);
  constexpr int kFiles = 200;
  const TFiles files = PutFiles(nginx, kFiles, 4096);
  Settings.Connections = 50;
  Settings.Retries = 0;
  const TThread_Operation& run = Run(nginx.Url("/d"), 1, kFiles);
  EXPECT_EQ(run.EndReason, TRunEnd::Finished);
  ExpectFiles(Stored(), files);
  std::map<long long, int> requestsOf;
  for (const NginxAccess& access : nginx.AccessLog(kFiles)) ++requestsOf[access.Connection];
  EXPECT_GE(requestsOf.size(), static_cast<size_t>(kFiles / 20));
  for (const auto& [connection, requests] : requestsOf) EXPECT_LE(requests, 20) << connection;
}

// Forty transfers over HTTP/1.x never hold more than sixteen connections. nginx keeps
// every connection for the whole run, so the connections it saw are the most that
// were open at once; and it refuses (503) any request beyond sixteen in progress.
// Small files make connections come back often, and be taken again at once.
TEST_F(Http2RunTest, Http1TransfersNeverHoldMoreThanSixteenConnections) {
  testing::NginxTestServerOptions options = NginxOptions();
  options.Http1Listener = true;
  options.HttpDirectives = "limit_conn_zone $server_port zone=per_port:1m;";
  options.ServerDirectives = "limit_conn per_port 16;";
  NginxTestServer nginx(options);
  constexpr int kFiles = 400;
  const TFiles files = PutFiles(nginx, kFiles, 4096);
  Settings.Connections = 40;
  const TThread_Operation& run = Run(nginx.Http1Url("/d"), 1, kFiles);
  EXPECT_EQ(run.EndReason, TRunEnd::Finished);
  ExpectFiles(Stored(), files);
  const std::vector<NginxAccess> log = nginx.AccessLog(kFiles);
  ASSERT_EQ(log.size(), static_cast<size_t>(kFiles)) << "nothing was asked twice";
  std::map<long long, int> requestsOf;
  for (const NginxAccess& access : log) {
    EXPECT_EQ(access.Status, 200) << access.Uri;
    EXPECT_EQ(access.Protocol, "HTTP/1.0");
    EXPECT_EQ(access.Port, nginx.Http1Port());
    ++requestsOf[access.Connection];
  }
  std::string perConnection;
  for (const auto& [connection, requests] : requestsOf) {
    perConnection += " " + std::to_string(connection) + ":" + std::to_string(requests);
  }
  EXPECT_GT(requestsOf.size(), 1u);
  EXPECT_LE(requestsOf.size(), 16u) << "requests per connection:" << perConnection;
}

// --- against the scriptable server ------------------------------------------------------

// A stream the server refused was never taken: it is asked again at once, and that
// is no try of the file's, so a run without retries stores every file. The files
// that are refused come after the connection's first requests.
TEST_F(Http2RunTest, RefusedStreamsAreAskedAgainWithoutCountingATry) {
  H2TestServer server(H2Options());
  const struct {
    int connections;
    int last;
    std::string options;
    std::set<int> refused;
  } cases[] = {
      {1, 4, "/refuse=1/only=2,3,4", {2, 3, 4}},
      {3, 9, "/refuse=1/only=4,6,9", {4, 6, 9}},
  };
  Settings.Retries = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    Clear();
    Settings.Connections = c.connections;
    const size_t before = server.Requests().size();
    const TThread_Operation& run = Run(server.Url(c.options + "/d"), 1, c.last);
    EXPECT_EQ(run.EndReason, TRunEnd::Finished) << FailureText();
    ExpectFiles(Stored(), ServedFiles(1, c.last, 4096));
    EXPECT_TRUE(Host->Retries.empty());
    for (int n = 1; n <= c.last; ++n) {
      const std::string path = c.options + "/d/f" + std::to_string(n) + ".bin";
      EXPECT_EQ(RequestsFor(server, path, before).size(), c.refused.count(n) ? 2u : 1u) << path;
    }
  }
}

// What a connection's first stream was refused or left out of the server's GOAWAY
// is just as untaken as any later one, and goes again over a new connection.
TEST_F(Http2RunTest, AConnectionsFirstStreamNeverTakenIsAskedAgain) {
  H2TestServer server(H2Options());
  Settings.Retries = 0;
  for (const std::string options : {"/refuse=1", "/goaway=prev/first=1"}) {
    SCOPED_TRACE(options);
    Clear();
    const TThread_Operation& run = Run(server.Url(options + "/d"), 1, 1);
    EXPECT_EQ(run.EndReason, TRunEnd::Finished) << FailureText();
    ExpectFiles(Stored(), ServedFiles(1, 1, 4096));
    EXPECT_EQ(RequestsFor(server, options + "/d/f1.bin").size(), 2u);
  }
}

// The GOAWAY that file 6's request brings takes only the streams before it: file 6
// and whatever went after it are asked again over a new connection, none of them
// as a try of its own, and the run ends with every file.
TEST_F(Http2RunTest, StreamsLeftOutByGoawayGoAgainOnANewConnection) {
  H2TestServer server(H2Options());
  const std::string options = "/goaway=prev/only=6/first=1";
  Settings.Retries = 0;
  Settings.Connections = 4;
  const TThread_Operation& run = Run(server.Url(options + "/d"), 1, 12);
  EXPECT_EQ(run.EndReason, TRunEnd::Finished) << FailureText();
  ExpectFiles(Stored(), ServedFiles(1, 12, 4096));
  EXPECT_TRUE(Host->Retries.empty());

  const std::vector<H2Request> sixth = RequestsFor(server, options + "/d/f6.bin");
  ASSERT_EQ(sixth.size(), 2u);
  const int first = sixth[0].Connection;
  const int lastTaken = sixth[0].Stream - 2;
  EXPECT_NE(sixth[1].Connection, first);
  // Every request the server left out was asked again on a later connection.
  const std::vector<H2Request> requests = server.Requests();
  for (const H2Request& left : requests) {
    if (left.Connection != first || left.Stream <= lastTaken) continue;
    bool again = false;
    for (const H2Request& later : requests) {
      again = again || (later.Path == left.Path && later.Connection > first);
    }
    EXPECT_TRUE(again) << left.Path << " on stream " << left.Stream;
  }
  EXPECT_GE(server.Connections(), 2);
}

// A stream reset in the middle of its body fails the file with the reset named, and
// keeps what came; the next run asks for the rest of that version only and ends
// with the file byte for byte.
TEST_F(Http2RunTest, AResetStreamLeavesAPartialThatTheNextRunResumes) {
  H2TestServer server(H2Options());
  const std::string options = "/size=150k/reset=INTERNAL_ERROR/after=100k";
  const std::string path = options + "/d/f1.bin";
  const std::string file = H2TestServer::FileBytes("/d/f1.bin", 150 * 1024);
  Settings.Retries = 0;
  const TThread_Operation& cut = Run(server.Url(options + "/d"), 1, 1);
  EXPECT_EQ(cut.EndReason, TRunEnd::ConnectionError);
  EXPECT_NE(FailureText().find("127.0.0.1:" + std::to_string(server.Port()) +
                               " がストリームを中止しました（HTTP/2 RST_STREAM INTERNAL_ERROR）"),
            std::string::npos)
      << FailureText();
  EXPECT_EQ(Hidden(), WithMarks(To(), {".t1.bin.pel-part"}));
  const std::string partial = Dir.Read("to/.t1.bin.pel-part");
  EXPECT_EQ(partial.size(), 100u * 1024);
  EXPECT_TRUE(file.starts_with(partial));

  // The rest is shorter than where the reset comes: this time the body ends.
  const TThread_Operation& resumed = Run(server.Url(options + "/d"), 1, 1);
  EXPECT_EQ(resumed.EndReason, TRunEnd::Finished) << FailureText();
  ExpectFiles(Stored(), {{"t1.bin", file}});
  const std::vector<H2Request> asked = RequestsFor(server, path);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Header("range"), std::nullopt);
  EXPECT_EQ(asked[1].Header("range"), "bytes=102400-");
  const std::string etag = "\"" + testing::Sha256Hex("/d/f1.bin#153600").substr(0, 20) + "\"";
  EXPECT_EQ(asked[1].Header("if-range"), etag);
}

// A content-length that is not the body's, longer or shorter, makes the reply
// untrusted: nothing is stored under the file's name.
TEST_F(Http2RunTest, AContentLengthThatIsNotTheBodysIsNeverStored) {
  H2TestServer server(H2Options());
  const struct {
    const char* name;
    std::string options;
    std::string detail;
  } cases[] = {
      {"longer than the body", "/length=5000", ""},
      {"shorter than the body", "/length=3000", "HTTP/2 stream error PROTOCOL_ERROR"},
  };
  Settings.Retries = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    const TThread_Operation& run = Run(server.Url(c.options + "/d"), 1, 1);
    EXPECT_EQ(run.EndReason, TRunEnd::ConnectionError);
    EXPECT_EQ(run.DownloadCount, 0);
    EXPECT_NE(
        FailureText().find("応答の長さや形式を読み取れないため、保存しませんでした（" + c.detail),
        std::string::npos)
        << FailureText();
    EXPECT_EQ(Stored().count("t1.bin"), 0u);
  }
}

// A server that floods the connection, or never acknowledges the client's settings,
// fails the file with the cause named, within the run's time-out.
TEST_F(Http2RunTest, FloodsAndAMissingSettingsAckFailTheFileWithTheirCause) {
  H2TestServer server(H2Options());
  testing::H2TestServerOptions silentOptions = H2Options();
  silentOptions.SettingsAck = false;
  H2TestServer silent(silentOptions);

  const std::string http2Failed = "とのHTTP/2通信に失敗しました（";
  const std::string untrusted = "応答の長さや形式を読み取れないため、保存しませんでした（";
  const struct {
    std::string options;
    const H2TestServer* server;
    std::string cause;
  } cases[] = {
      {"/flood=settings/count=100000", &server, http2Failed},
      {"/flood=ping/count=100000", &server, http2Failed},
      {"/flood=continuation", &server, http2Failed},
      {"/flood=hpack", &server, untrusted + "its header is larger than 131072 bytes）"},
      {"/flood=headers", &server, untrusted + "its header is larger than 131072 bytes）"},
      // Bytes keep coming, so only the missing acknowledgement ends the transfer.
      {"/size=100k/trickle=1k/every=100", &silent,
       http2Failed + "the server did not acknowledge the connection's SETTINGS within 2000 ms）"},
  };
  Settings.Retries = 0;
  Settings.TimeOut = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    Clear();
    const TThread_Operation& run = Run(c.server->Url(c.options + "/d"), 1, 1);
    EXPECT_EQ(run.EndReason, TRunEnd::ConnectionError);
    EXPECT_NE(FailureText().find(c.cause), std::string::npos) << FailureText();
    EXPECT_EQ(Stored().count("t1.bin"), 0u);
  }
}

// Basic authorization goes with each stream's request, and a wrong password is
// refused like any missing file.
TEST_F(Http2RunTest, BasicAuthorizationWorksOverHttp2) {
  H2TestServer server(H2Options());
  Settings.RequireAuthorization = true;
  Settings.UserID = "user";
  for (const std::string password : {"secret", "wrong"}) {
    SCOPED_TRACE(password);
    Clear();
    Settings.Password = password;
    const size_t before = server.Requests().size();
    const TThread_Operation& run = Run(server.Url("/auth=user:secret/d"), 1, 2);
    EXPECT_EQ(run.EndReason, TRunEnd::Finished);
    const bool right = password == "secret";
    ExpectFiles(Stored(), right ? ServedFiles(1, 2, 4096) : TFiles{});
    ASSERT_EQ(Host->Steps.size(), 2u);
    EXPECT_EQ(Host->Steps[0].ReplyCode, right ? 200 : 401);
    const std::vector<H2Request> requests = server.Requests();
    ASSERT_EQ(requests.size() - before, 2u);
    EXPECT_EQ(requests[before].Header("authorization"),
              right ? "Basic dXNlcjpzZWNyZXQ=" : "Basic dXNlcjp3cm9uZw==");
  }
}

// Files redirected to another server are fetched over a connection of that server's
// own, and the credentials meant for the first never go there.
TEST_F(Http2RunTest, ARedirectElsewhereTakesItsOwnConnectionWithoutCredentials) {
  H2TestServer pointers(H2Options());
  H2TestServer files(H2Options());
  Settings.RequireAuthorization = true;
  Settings.UserID = "user";
  Settings.Password = "secret";
  Settings.Connections = 2;
  const TThread_Operation& run = Run(
      pointers.Url("/auth=user:secret/redirect/302/port/" + std::to_string(files.Port()) + "/d"), 1,
      4);
  EXPECT_EQ(run.EndReason, TRunEnd::Finished) << FailureText();
  ExpectFiles(Stored(), ServedFiles(1, 4, 4096));
  EXPECT_EQ(pointers.Connections(), 1);
  EXPECT_EQ(files.Connections(), 1);
  const std::vector<H2Request> redirected = pointers.Requests();
  ASSERT_EQ(redirected.size(), 4u);
  for (const H2Request& request : redirected) {
    EXPECT_TRUE(request.Header("authorization").has_value()) << request.Path;
  }
  const std::vector<H2Request> fetched = files.Requests();
  ASSERT_EQ(fetched.size(), 4u);
  for (const H2Request& request : fetched) {
    EXPECT_EQ(request.Header("authorization"), std::nullopt) << request.Path;
    EXPECT_EQ(request.Authority, "127.0.0.1:" + std::to_string(files.Port()));
  }
}

// A cookie one stream's reply sets goes with the run's later requests.
TEST_F(Http2RunTest, CookiesSetOverHttp2ComeBack) {
  H2TestServer server(H2Options());
  Settings.Connections = 1;  // each request after the reply before it
  const TThread_Operation& run = Run(server.Url("/cookie=session=abc/d"), 1, 3);
  EXPECT_EQ(run.EndReason, TRunEnd::Finished);
  const std::vector<H2Request> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("cookie"), std::nullopt);
  EXPECT_EQ(requests[1].Header("cookie"), "session=abc");
  EXPECT_EQ(requests[2].Header("cookie"), "session=abc");
}

// An abort while every transfer trickles ends the run long before the bodies would
// end: each stream is reset, and what each received stays as its partial.
TEST_F(Http2RunTest, AnAbortResetsTricklingStreamsAndKeepsTheirPartials) {
  H2TestServer server(H2Options());
  const std::string options = "/size=300k/trickle=1k/every=100";  // 30 s a file
  Settings.Connections = 4;
  Clock::time_point aborted{};
  const TThread_Operation& run =
      Run(server.Url(options + "/d"), 1, 4, [&](TRecordingHost& host, TThread_Operation& engine) {
        host.OnIdle = [&] {
          if (aborted != Clock::time_point{}) return;
          size_t arriving = 0;
          for (const std::string& name : Hidden()) {
            std::error_code gone;
            const auto size = std::filesystem::file_size(To() + "/" + name, gone);
            arriving += name.ends_with(".pel-part") && !gone && size >= 2048 ? 1 : 0;
          }
          if (arriving < 4) return;
          aborted = Clock::now();
          engine.Abort();
        };
      });
  ASSERT_NE(aborted, Clock::time_point{}) << "the bodies never came";
  EXPECT_LT(Clock::now() - aborted, 10s) << "the run waited for the bodies";
  EXPECT_EQ(run.EndReason, TRunEnd::StoppedByUser);
  size_t partials = 0;
  for (const auto& [name, bytes] : Stored()) {
    if (!name.ends_with(".pel-part")) continue;
    ++partials;
    const std::string number = name.substr(2, name.find('.', 1) - 2);
    EXPECT_GE(bytes.size(), 2048u) << name;
    EXPECT_TRUE(H2TestServer::FileBytes("/d/f" + number + ".bin", 300 * 1024).starts_with(bytes))
        << name;
  }
  EXPECT_EQ(partials, 4u);

  std::set<int> resetStreams;
  for (int i = 0; i < 500 && resetStreams.size() < 4; ++i) {
    std::this_thread::sleep_for(10ms);
    resetStreams.clear();
    for (const H2ClientFrame& frame : server.ClientFrames()) {
      if (frame.Type == H2ClientFrame::Kind::Reset) resetStreams.insert(frame.Stream);
    }
  }
  std::set<int> requestStreams;
  for (const H2Request& request : server.Requests()) requestStreams.insert(request.Stream);
  EXPECT_EQ(resetStreams, requestStreams);
}

// Under a rate limit the bodies are read slowly, beyond the windows the connection
// starts with: every byte still arrives, in order.
TEST_F(Http2RunTest, ARateLimitedRunStoresLargeFilesWhole) {
  H2TestServer server(H2Options());
  Settings.Connections = 2;
  Settings.RateLimit = 4096;  // KiB per second: about a second for the run
  const TThread_Operation& run = Run(server.Url("/size=2m/d"), 1, 2);
  EXPECT_EQ(run.EndReason, TRunEnd::Finished) << FailureText();
  ExpectFiles(Stored(), ServedFiles(1, 2, 2 << 20));
}

}  // namespace
}  // namespace pellora
