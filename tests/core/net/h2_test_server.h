#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/test_http_server.h"
#include "net/test_pki.h"
#include "net/test_process.h"

namespace pellora::testing {

struct H2TestServerOptions {
  // Whose Good certificate the server shows; a PKI of the server's own when null. Share
  // one with other servers when a test needs a single CA file for all of them.
  const TestPki* Pki = nullptr;
  // The server's SETTINGS: how many streams a client may open at once, and the initial
  // window for what a client sends (its request bodies).
  int MaxConcurrentStreams = 100;
  std::optional<int> InitialWindow;
  // False: the server never sends WINDOW_UPDATE, so a request body's window never
  // reopens once used.
  bool WindowUpdates = true;
  // False: the server never acknowledges the client's SETTINGS.
  bool SettingsAck = true;
};

// One request as the server saw it.
struct H2Request {
  int Connection = 0;  // 1, 2, ... in the order the server accepted them
  int Stream = 0;
  std::string Method;
  std::string Path;
  std::string Authority;
  std::string Scheme;
  std::vector<std::pair<std::string, std::string>> Headers;  // in order, pseudo-headers apart
  // The request's body once it has ended (its first 64 KiB), and its full length; -1
  // when the request had no body or it has not ended.
  std::string Body;
  long long BodyBytes = -1;

  // The first value of the header `name` (lower case), if the request had it.
  std::optional<std::string> Header(std::string_view name) const;
};

// A RST_STREAM or GOAWAY frame the client sent.
struct H2ClientFrame {
  enum class Kind { Reset, Goaway };
  Kind Type = Kind::Reset;
  int Connection = 0;
  int Stream = 0;  // the reset stream, or a GOAWAY's last-stream-id
  int Code = 0;
};

// The HTTP/2 test server (h2_test_server.py beside this file, whose head documents the
// paths it understands) on 127.0.0.1 and a free port, over TLS with ALPN "h2" only. The
// server lives as long as this object; the constructor throws when it does not start.
//
//   H2TestServer server;
//   // ... fetch server.Url("/size=1m/run/file007.bin"), trusting server.CaFile() ...
//   EXPECT_EQ(fetched, H2TestServer::FileBytes("/run/file007.bin", 1 << 20));
//   EXPECT_EQ(server.Requests().at(0).Method, "GET");
class H2TestServer {
 public:
  explicit H2TestServer(H2TestServerOptions options = {});
  ~H2TestServer();
  H2TestServer(const H2TestServer&) = delete;
  H2TestServer& operator=(const H2TestServer&) = delete;

  int Port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string Origin() const;
  // Origin() + `path`, which starts with "/".
  std::string Url(std::string_view path) const;
  // The CA file that makes the server's certificate trusted.
  std::string CaFile() const;

  // What the server has logged so far, in order.
  std::vector<H2Request> Requests() const;
  std::vector<H2ClientFrame> ClientFrames() const;
  // Connections whose TLS handshake completed, counting those dropped for not
  // offering h2.
  int Connections() const;

  // The body of the file `name` (its path without option segments and query) with
  // `size` bytes, as the server sends it.
  static std::string FileBytes(std::string_view name, size_t size);

 private:
  std::unique_ptr<TestPki> own_pki_;
  const TestPki* pki_;
  TempDir dir_;
  std::string log_path_;
  std::unique_ptr<TestProcess> process_;
  int port_ = 0;
};

}  // namespace pellora::testing
