#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/test_http_server.h"
#include "net/test_pki.h"
#include "net/test_process.h"

namespace pellora::testing {

struct NginxTestServerOptions {
  // Whose Good certificate the server shows; a PKI of the server's own when null.
  const TestPki* Pki = nullptr;
  // A second TLS listener that speaks HTTP/1.1 only.
  bool Http1Listener = false;
  // Directives added to the server block, e.g. "http2_max_concurrent_streams 2;".
  std::string ServerDirectives;
  // Directives added to the http block, for what a server block cannot hold (zones).
  std::string HttpDirectives;
};

// One line of the access log: one request, in the order the server finished them.
struct NginxAccess {
  long long Connection = 0;  // nginx's connection serial number
  long long ConnectionRequests = 0;
  int Port = 0;          // the listener that took the request
  std::string Protocol;  // "HTTP/2.0", "HTTP/1.1"
  std::string Method;
  std::string Uri;
  int Status = 0;
  long long BodyBytes = 0;
  std::string Range;  // the request's Range header; empty when it had none
};

// nginx on 127.0.0.1 in the foreground, serving Root() over TLS with HTTP/2 (and over a
// second listener with HTTP/1.1 only, when asked), with its configuration, logs, pid
// file and temporary folders all in a private folder. Runs as root (its worker as root
// too, so that it reads the private folder) or as any other user. The constructor
// throws when nginx does not start; the destructor stops it.
//
//   NginxTestServerOptions options;
//   options.Http1Listener = true;
//   NginxTestServer nginx(options);
//   std::ofstream(nginx.Root() + "/a.bin", std::ios::binary) << bytes;
//   // ... fetch nginx.Url("/a.bin"), trusting nginx.CaFile() ...
//   EXPECT_EQ(nginx.AccessLog(1).at(0).Protocol, "HTTP/2.0");
class NginxTestServer {
 public:
  explicit NginxTestServer(NginxTestServerOptions options = {});
  ~NginxTestServer();
  NginxTestServer(const NginxTestServer&) = delete;
  NginxTestServer& operator=(const NginxTestServer&) = delete;

  // The listener with HTTP/2 (ALPN offers h2 and http/1.1).
  int Port() const { return port_; }
  // The HTTP/1.1-only listener; 0 without one.
  int Http1Port() const { return http1_port_; }
  std::string Url(const std::string& path) const;
  std::string Http1Url(const std::string& path) const;
  std::string CaFile() const;
  // The folder served at "/": a test puts its files there.
  std::string Root() const;

  // The access log so far; first waits (5 s at most) for `at_least` lines, as nginx
  // writes a request's line only once it has sent the reply.
  std::vector<NginxAccess> AccessLog(size_t at_least = 0) const;
  // What nginx wrote to its error log, for a failing test's message.
  std::string ErrorLog() const;

 private:
  bool Start(const NginxTestServerOptions& options, int port, int http1_port);

  std::unique_ptr<TestPki> own_pki_;
  const TestPki* pki_;
  TempDir dir_;
  std::unique_ptr<TestProcess> process_;
  int port_ = 0;
  int http1_port_ = 0;
};

}  // namespace pellora::testing
