/*
 * Runs a scriptable HTTP or HTTPS server on a loopback port for tests, plus a few small helpers
 * for sockets, temporary folders and test data. The constructor builds the optional TLS context,
 * binds a listening socket on a port the kernel picks, and only then starts the thread that runs
 * Serve(). Serve() polls for new clients until stop_ is set. For TLS it completes the handshake on
 * a non-blocking socket first, then wraps the socket in a TestConnection and runs the handler,
 * either inline or on a thread of its own. Each TestConnection buffers bytes it has read but not
 * yet returned in pending_, and records every request header into the server's list under mutex_.
 */
#include "net/test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace pellora::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The time each single poll may wait, so a silent client costs a test at most five seconds per
// wait.
constexpr int kIoLimitMs = 5000;
// The deadline for a whole SSL_accept, counted from its start; AwaitHandshake waits this plus one
// second.
constexpr auto kHandshakeLimit = std::chrono::seconds(5);
// For example, a 200000-byte body goes out as three 65536-byte pieces and one of 3392 bytes.
constexpr size_t kTlsWriteSize = 65536;

// Waits for `events` on fd for at most the I/O limit; false when nothing came.
bool WaitFor(int fd, short events, int ms = kIoLimitMs) {
  pollfd p{fd, events, 0};
  // poll returns 0 on timeout and -1 on error, EINTR included; both count as nothing having come.
  return ::poll(&p, 1, ms) > 0;
}

// Converts a deadline into a poll timeout, clamped at 0 because a negative timeout makes poll wait
// forever; a passed deadline becomes a check that does not wait.
int MsUntil(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return static_cast<int>(std::max<long long>(left.count(), 0));
}

int ListenOnLoopback(int& port, bool ipv6) {
  // The fd gets SOCK_CLOEXEC so it does not leak into child processes the tests may start.
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("test server: socket failed");
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage address{};
  // Set to the size of the matching address type below; getsockname also uses it as an in/out
  // length.
  socklen_t size = 0;
  if (ipv6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    size = sizeof in6;
  } else {
    auto& in4 = reinterpret_cast<sockaddr_in&>(address);
    in4.sin_family = AF_INET;
    in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof in4;
  }
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  // The port is left at 0, so bind takes a free ephemeral port; getsockname then writes the real
  // address, port included, back into `address`.
  if (::bind(fd, raw, size) != 0 || ::listen(fd, 16) != 0 || ::getsockname(fd, raw, &size) != 0) {
    ::close(fd);
    throw std::runtime_error(std::string("test server: cannot listen on ") +
                             (ipv6 ? "::1" : "127.0.0.1"));
  }
  // Reports the port the kernel chose, converted from network byte order.
  port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                    : reinterpret_cast<sockaddr_in&>(address).sin_port);
  return fd;
}

enum class SslOutcome { Done, Failed, TimedOut };

// Runs an OpenSSL call on a non-blocking socket (`call` returns 1 on success) again each
// time the socket becomes ready, until it succeeds, fails, or `until` passes.
template <typename Call>
SslOutcome RunSsl(SSL* ssl, int fd, Clock::time_point until, Call call) {
  for (;;) {
    ERR_clear_error();
    const int result = call();
    if (result == 1) return SslOutcome::Done;
    // Only WANT_READ and WANT_WRITE lead to a retry; every other result, a clean close
    // (SSL_ERROR_ZERO_RETURN) or a syscall error included, counts as Failed.
    const int error = SSL_get_error(ssl, result);
    const short events = error == SSL_ERROR_WANT_READ    ? POLLIN
                         : error == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                         : 0;
    if (events == 0) {
      ERR_clear_error();  // this thread's queue must not carry stale failures on
      return SslOutcome::Failed;
    }
    // The deadline stays fixed over all retries, so each wait gets only the time that is left.
    if (!WaitFor(fd, events, MsUntil(until))) return SslOutcome::TimedOut;
  }
}

// Adds only the oldest queued OpenSSL error to the message, then empties the queue so later calls
// start clean.
std::string OpenSslError(const std::string& what) {
  std::string message = "test server: " + what;
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    message += " (" + std::string(text) + ")";
  }
  ERR_clear_error();
  return message;
}

SSL_CTX* MakeServerContext(const TestCertificate& certificate) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) throw std::runtime_error(OpenSslError("no TLS context"));
  // Sessions cached by this context carry this id; sizeof minus 1 leaves out the terminating NUL.
  static const unsigned char kSessionContext[] = "pellora-test-server";
  // Each call returns 1 on success, and the chain stops at the first failure, so the error queue
  // names that step.
  if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_session_id_context(context, kSessionContext, sizeof kSessionContext - 1) != 1 ||
      SSL_CTX_use_certificate_chain_file(context, certificate.CertPath.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, certificate.KeyPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context) != 1) {
    // The message is built first, and the context is then freed so that nothing is left behind
    // when the constructor throws.
    const std::string message = OpenSslError("cannot serve " + certificate.CertPath);
    SSL_CTX_free(context);
    throw std::runtime_error(message);
  }
  return context;
}

}  // namespace

TestConnection::TestConnection(int fd, std::function<void(const std::string&)> record)
    : fd_(fd), record_(std::move(record)) {}

TestConnection::TestConnection(int fd, SSL* ssl, std::function<void(const std::string&)> record)
    : fd_(fd), ssl_(ssl), record_(std::move(record)) {}

TestConnection::~TestConnection() {
  Close();
}

// After a close or a failure, peer_closed_ makes every later call return 0 at once without
// touching the socket.
long TestConnection::ReadChunk(char* buffer, size_t size, int ms) {
  if (fd_ < 0 || peer_closed_) return 0;
  if (ssl_ == nullptr) {
    if (!WaitFor(fd_, POLLIN, ms)) return -1;
    // recv returns 0 on an orderly close and -1 on an error; both end the connection for reading.
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n > 0) return n;
    peer_closed_ = true;
    return 0;
  }
  size_t n = 0;
  // SSL_read_ex may return bytes OpenSSL already holds without polling at all; the wait is bounded
  // by `ms` from now.
  switch (RunSsl(ssl_, fd_, Clock::now() + std::chrono::milliseconds(ms),
                 [&] { return SSL_read_ex(ssl_, buffer, size, &n); })) {
    case SslOutcome::Done:
      return static_cast<long>(n);
    case SslOutcome::TimedOut:
      return -1;
    case SslOutcome::Failed:
      break;
  }
  // close_notify, or a stream that just ended or broke: no alert may follow those.
  if ((SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) == 0) broken_ = true;
  peer_closed_ = true;
  return 0;
}

// Bytes past the blank line stay in pending_ for ReadBytes or ReadSome, so a body that arrives in
// the same packet is not lost. On a timeout the result is empty and the partial header stays
// buffered.
std::string TestConnection::ReadRequest() {
  std::string request;
  for (;;) {
    const size_t end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      // find gives the position of the first CR; +4 takes in the blank line. For "GET /
      // HTTP/1.0\r\n\r\nabc" that is 14 + 4 = 18 bytes, and "abc" stays in pending_.
      request = pending_.substr(0, end + 4);
      pending_.erase(0, end + 4);
      break;
    }
    char chunk[4096];
    const long n = ReadChunk(chunk, sizeof chunk, kIoLimitMs);
    if (n < 0) break;
    if (n == 0) {
      request = std::move(pending_);
      // A moved-from string is only valid but unspecified, so it is cleared to be surely empty.
      pending_.clear();
      break;
    }
    pending_.append(chunk, static_cast<size_t>(n));
  }
  // Called even when the request is empty, as after a timeout, so Requests() lists every attempt.
  record_(request);
  return request;
}

// Buffered leftovers count first; a timeout or a close stops reading, and only what was gathered
// is returned.
std::string TestConnection::ReadBytes(size_t count) {
  while (pending_.size() < count) {
    char chunk[65536];
    const long n = ReadChunk(chunk, sizeof chunk, kIoLimitMs);
    if (n <= 0) break;
    pending_.append(chunk, static_cast<size_t>(n));
  }
  std::string result = pending_.substr(0, count);
  // Erases the size actually returned, which is below `count` when the client stopped early.
  pending_.erase(0, result.size());
  return result;
}

// Reads from the socket only when nothing is buffered, so buffered bytes come back without any
// wait.
std::string TestConnection::ReadSome(std::chrono::milliseconds limit) {
  if (pending_.empty()) {
    char chunk[65536];
    const long n = ReadChunk(chunk, sizeof chunk, static_cast<int>(limit.count()));
    if (n > 0) pending_.append(chunk, static_cast<size_t>(n));
  }
  // Hands over the whole buffer and leaves pending_ empty.
  return std::exchange(pending_, {});
}

// Over TLS, a failed or timed-out piece marks the stream broken and stops; plain TCP stops
// silently when send fails.
void TestConnection::Send(std::string_view data) {
  if (ssl_ != nullptr) {
    while (!data.empty() && fd_ >= 0) {
      // Without partial writes a write completes whole; each piece gets the full limit.
      const size_t size = std::min(data.size(), kTlsWriteSize);
      size_t written = 0;
      const auto until = Clock::now() + std::chrono::milliseconds(kIoLimitMs);
      if (RunSsl(ssl_, fd_, until, [&] {
            return SSL_write_ex(ssl_, data.data(), size, &written);
          }) != SslOutcome::Done) {
        broken_ = true;  // half a record may be out: nothing can follow it
        return;          // the client has gone; the test sees that on its side
      }
      // After Done, `written` equals `size` because partial writes are not enabled.
      data.remove_prefix(written);
    }
    return;
  }
  while (!data.empty() && fd_ >= 0) {
    // Plain sockets are blocking, since SOCK_NONBLOCK is only set for TLS, so send returns once
    // the kernel has taken data. MSG_NOSIGNAL turns a vanished client into EPIPE instead of
    // SIGPIPE.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // the client has gone; the test sees that on its side
    }
  }
}

void TestConnection::Pause(std::chrono::milliseconds time) {
  std::this_thread::sleep_for(time);
}

// Bytes read while waiting are dropped, not added to pending_; the first close, failure or timeout
// ends the wait.
void TestConnection::WaitForClose(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  char chunk[4096];
  while (fd_ >= 0) {
    const int left = MsUntil(until);
    if (left <= 0 || ReadChunk(chunk, sizeof chunk, left) <= 0) return;
  }
}

// When the stream already broke, no close_notify is sent; the socket is only released.
void TestConnection::Close() {
  if (ssl_ != nullptr && fd_ >= 0 && !broken_) {
    // One close_notify, not waiting for the client's: that is how servers end a reply.
    RunSsl(ssl_, fd_, Clock::now() + std::chrono::seconds(1), [&] {
      const int result = SSL_shutdown(ssl_);
      // SSL_shutdown returns 0 once our close_notify is out but the client's has not come; mapping
      // that to 1 makes RunSsl stop there. The outcome is ignored, since the connection is
      // released either way.
      return result == 0 ? 1 : result;
    });
  }
  Release();
}

void TestConnection::Cut() {
  Release();  // no SSL_shutdown: the stream just stops
}

// SO_LINGER on with a zero timeout makes close() send RST and discard unsent data.
void TestConnection::Reset() {
  if (fd_ >= 0) {
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  Release();
}

// Can be called more than once: it resets both handles, so the destructor's Close() after Close,
// Cut or Reset does nothing. The descriptor is closed here because SSL_set_fd does not give it to
// the SSL object.
void TestConnection::Release() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  ssl_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string TestConnection::ServerName() const {
  const char* name =
      ssl_ != nullptr ? SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name) : nullptr;
  // SSL_get_servername returns null when the client sent no SNI.
  return name != nullptr ? name : "";
}

TestHttpServer::TestHttpServer(Handler handler) : TestHttpServer(std::move(handler), {}) {}

// The TLS context is made first, so a failed listen must free it; SSL_CTX_free does nothing with a
// null context.
TestHttpServer::TestHttpServer(Handler handler, TestServerOptions options)
    : handler_(std::move(handler)), ipv6_(options.Ipv6), concurrent_(options.Concurrent) {
  if (options.Tls != nullptr) tls_ = MakeServerContext(*options.Tls);
  try {
    listen_fd_ = ListenOnLoopback(port_, ipv6_);
  } catch (...) {
    SSL_CTX_free(tls_);
    throw;
  }
  // Started last, once listen_fd_, port_ and tls_ are set, because Serve reads them.
  thread_ = std::thread([this] { Serve(); });
}

// Serve notices stop_ within one 20 ms poll, but an inline handler is waited for until it returns.
// Connection threads are joined only after Serve has ended, because Serve alone appends to
// connection_threads_ and takes no lock to do so.
TestHttpServer::~TestHttpServer() {
  stop_ = true;
  thread_.join();
  for (std::thread& thread : connection_threads_) thread.join();
  ::close(listen_fd_);
  SSL_CTX_free(tls_);
}

std::string TestHttpServer::Origin() const {
  return OriginFor(ipv6_ ? "::1" : "127.0.0.1");
}

std::string TestHttpServer::OriginFor(const std::string& host) const {
  // Checking for ':' first keeps front() from being called on an empty host. For example, "::1"
  // becomes "[::1]", while "localhost" and "[::1]" stay as they are.
  const bool bracket = host.find(':') != std::string::npos && host.front() != '[';
  return std::string(tls_ != nullptr ? "https" : "http") + "://" +
         (bracket ? "[" + host + "]" : host) + ":" + std::to_string(port_);
}

std::vector<std::string> TestHttpServer::Requests() const {
  // A copy under the lock, since connection threads may append at the same time.
  std::lock_guard lock(mutex_);
  return requests_;
}

// Polls every 5 ms, so it returns at most about six seconds later, or at once when no handshake
// runs.
void TestHttpServer::AwaitHandshake() const {
  // A handshake never lasts longer than its own limit; the margin covers a slow machine.
  const auto until = Clock::now() + kHandshakeLimit + std::chrono::seconds(1);
  while (handshaking_.load() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int TestHttpServer::HandshakeFailures() const {
  AwaitHandshake();
  return handshake_failures_.load();
}

int TestHttpServer::ResumedHandshakes() const {
  AwaitHandshake();
  return resumed_handshakes_.load();
}

bool TestHttpServer::Ipv6LoopbackAvailable() {
  // A static local is initialised once, even with several threads; the probe binds ::1 on port 0
  // and closes at once.
  static const bool available = [] {
    try {
      int port = 0;
      ::close(ListenOnLoopback(port, true));
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }();
  return available;
}

bool TestHttpServer::Handshake(SSL* ssl, int fd) const {
  // SSL_set_fd attaches the socket; SSL_accept is retried until the handshake is done, fails, or
  // the five-second limit passes.
  return SSL_set_fd(ssl, fd) == 1 && RunSsl(ssl, fd, Clock::now() + kHandshakeLimit,
                                            [&] { return SSL_accept(ssl); }) == SslOutcome::Done;
}

void TestHttpServer::Serve() {
  // OpenSSL writes to the socket with write(), so a client that hung up would raise
  // SIGPIPE; blocked on this thread, the write fails with EPIPE instead.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  while (!stop_) {
    // The short poll lets the loop see stop_ within about 20 ms.
    if (!WaitFor(listen_fd_, POLLIN, 20)) continue;
    // TLS sockets are non-blocking because RunSsl relies on polling; plain ones stay blocking.
    const int fd = ::accept4(listen_fd_, nullptr, nullptr,
                             SOCK_CLOEXEC | (tls_ != nullptr ? SOCK_NONBLOCK : 0));
    if (fd < 0) continue;
    // Set before the handshake starts, so that no client can see it fail before it is set.
    handshaking_ = true;
    // Counted before the handshake, so connections whose handshake failed are counted too.
    connections_.fetch_add(1);
    SSL* ssl = nullptr;
    if (tls_ != nullptr) {
      ssl = SSL_new(tls_);
      if (ssl == nullptr || !Handshake(ssl, fd)) {
        // SSL_free does nothing with a null pointer, which covers a failed SSL_new.
        SSL_free(ssl);
        ::close(fd);
        handshake_failures_.fetch_add(1);
        // Cleared on this path too, or AwaitHandshake would wait out its whole limit.
        handshaking_ = false;
        continue;
      }
      if (SSL_session_reused(ssl) == 1) resumed_handshakes_.fetch_add(1);
    }
    handshaking_ = false;
    // fd and ssl are captured by value, because the loop moves on to the next client while a
    // concurrent thread still runs.
    auto serve = [this, fd, ssl] {
      TestConnection connection(fd, ssl, [this](const std::string& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      });
      // The connection is made before the try, so its destructor closes it even after the handler
      // throws.
      try {
        handler_(connection);
      } catch (...) {
        // A failing script shows in the client's assertions.
      }
    };
    // Inline, the next client waits in the listen queue of 16 until the handler returns.
    if (concurrent_) {
      connection_threads_.emplace_back(serve);
    } else {
      serve();
    }
  }
}

std::string Reply(std::string_view status, const std::vector<std::string>& headers,
                  std::string_view body) {
  // Headers are used exactly as given; no Content-Length is added, so an HTTP/1.0 body ends when
  // the connection closes.
  std::string reply = "HTTP/1.0 " + std::string(status) + "\r\n";
  for (const std::string& header : headers) reply += header + "\r\n";
  reply += "\r\n";
  reply += body;
  return reply;
}

// Binds port 0 to learn a free port, then closes the socket so the port has no listener.
int UnusedPort() {
  int port = 0;
  const int fd = ListenOnLoopback(port, false);
  ::close(fd);  // nothing listens there any more
  return port;
}

StalledPort::StalledPort() {
  listen_fd_ = ListenOnLoopback(port_, false);
  ::listen(listen_fd_, 0);  // the shortest queue
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port_));
  // Connections the listener never accepts fill its queue; the first one that gets
  // no answer shows that the next client's will not either.
  for (int i = 0; i < 8 && !stalls_; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    queued_.push_back(fd);
    // A loopback connect may complete at once; that connection sits in the queue and the loop goes
    // on.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
    // Any error other than a pending connect ends the attempt with stalls_ still false.
    if (errno != EINPROGRESS) break;
    pollfd p{fd, POLLOUT, 0};
    // A connect still pending after 300 ms means its SYN was dropped. Every fd stays in queued_,
    // so the queue stays full until the destructor.
    stalls_ = ::poll(&p, 1, 300) == 0;
  }
}

StalledPort::~StalledPort() {
  for (int fd : queued_) ::close(fd);
  ::close(listen_fd_);
}

}  // namespace pellora::testing

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace pellora::testing {

// Uses TMPDIR when it is set and not empty, and /tmp otherwise. mkdtemp replaces the XXXXXX in
// place and creates the folder with mode 0700.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pelXXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ignored);
}

int OpenDescriptorCount() {
  int count = 0;
  // The directory iterator's own descriptor is in the listing while it runs, the same on each
  // call, so the difference between two counts is not affected.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, because the stream iterator starts at end.
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string RandomBytes(size_t size, unsigned seed) {
  // std::mt19937 is fully specified by the standard, so a seed gives the same bytes on every
  // platform.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Keeps the low 8 bits of each 32-bit draw, one draw per byte.
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

}  // namespace pellora::testing
