/*
 * Starts nginx for tests on loopback ports and reads back what it logged, keeping its
 * configuration, logs, pid file and temporary folders in the object's private folder. The
 * constructor makes the folders, then up to kStartAttempts times picks free ports and calls Start.
 * Start writes nginx.conf, launches nginx and waits until the pid file holds that process's pid;
 * if it does not, Start stops the process and the constructor retries with new ports, throwing
 * with the error log after the last try. port_ and http1_port_ are set only on success and feed
 * Url and Http1Url. AccessLog parses the nine tab-separated fields of the log_format that Start
 * writes, so the two must stay in step.
 */
#include "net/nginx_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace pellora::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Each attempt draws fresh ports, so the constructor gives up only after losing five port races in
// a row.
constexpr int kStartAttempts = 5;

// Port 0 leaves the choice of port to the kernel at bind time.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// A port that was free a moment ago: nginx cannot be told to take any free port, so
// another program may take this one first, and the caller retries with a new one.
int FreePort(int other_than) {
  // getsockname on a socket bound to port 0 reports the port the kernel chose; the socket is
  // closed at once, so the port is only likely to stay free.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without a socket no port can be found, so the loop stops and the function throws.
    if (fd < 0) break;
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    const int port = ntohs(address.sin_port);
    // A failed bind leaves the port at 0 and bound false, so it is never returned; other_than
    // keeps the HTTP/1.1 listener off the HTTP/2 one's port.
    if (bound && port != other_than) return port;
  }
  throw std::runtime_error("nginx test server: no free port");
}

// Every tab ends a field and empty fields are kept, so "a\t\tb" gives three fields and a line
// without tabs gives one; AccessLog depends on the count being exact.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end = line.find('\t'); end != std::string::npos;
       start = end + 1, end = line.find('\t', start)) {
    fields.push_back(line.substr(start, end - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// nginx logs an empty variable as "-".
std::string Field(const std::string& text) {
  return text == "-" ? std::string() : text;
}

}  // namespace

// own_pki_ is declared before pki_, so it exists when pki_ is set to point at it; with a caller's
// PKI, own_pki_ stays null and that PKI must outlive the server.
NginxTestServer::NginxTestServer(NginxTestServerOptions options)
    : own_pki_(options.Pki == nullptr ? std::make_unique<TestPki>() : nullptr),
      pki_(options.Pki != nullptr ? options.Pki : own_pki_.get()) {
  // Made once, before any start attempt; every attempt's nginx.conf points at these same folders.
  for (const char* folder :
       {"www", "temp/body", "temp/proxy", "temp/fastcgi", "temp/uwsgi", "temp/scgi"}) {
    std::filesystem::create_directories(dir_.Path(folder));
  }
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    const int port = FreePort(0);
    // A port of 0 means no second listener: Start then writes no second listen line and
    // Http1Port() returns 0.
    const int http1_port = options.Http1Listener ? FreePort(port) : 0;
    if (Start(options, port, http1_port)) return;
  }
  throw std::runtime_error("nginx test server did not start; its error log:\n" + ErrorLog());
}

bool NginxTestServer::Start(const NginxTestServerOptions& options, int port, int http1_port) {
  // The listeners present the PKI's Good server certificate, which clients verify against
  // CaFile().
  const TestCertificate& certificate = pki_->Server(TestPki::Kind::Good);
  // The configuration appends names such as "nginx.pid" and "www" straight onto this path, so it
  // relies on the path ending in a separator.
  const std::string dir = dir_.Path("");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before nginx reads it; "daemon off" keeps the master in the foreground so its pid is the one
  // launched.
  std::ofstream(dir_.Path("nginx.conf"))
      << "daemon off;\n"
      << "master_process on;\n"
      << "worker_processes 1;\n"
      // Only root may name a user: its worker then reads the private folder as root.
      << (::geteuid() == 0 ? "user root;\n" : "") << "pid " << dir << "nginx.pid;\n"
      << "lock_file " << dir << "nginx.lock;\n"
      << "error_log " << dir << "error.log info;\n"
      << "events { worker_connections 256; }\n"
      << "http {\n"
      << "  log_format tests '$connection\\t$connection_requests\\t$server_port\\t"
         "$server_protocol\\t$request_method\\t$request_uri\\t$status\\t$body_bytes_sent\\t"
         "$http_range';\n"
      << "  access_log " << dir << "access.log tests;\n"
      << "  client_body_temp_path " << dir << "temp/body;\n"
      << "  proxy_temp_path " << dir << "temp/proxy;\n"
      << "  fastcgi_temp_path " << dir << "temp/fastcgi;\n"
      << "  uwsgi_temp_path " << dir << "temp/uwsgi;\n"
      << "  scgi_temp_path " << dir << "temp/scgi;\n"
      << "  default_type application/octet-stream;\n"
      << "  " << options.HttpDirectives << "\n"
      << "  server {\n"
      << "    listen 127.0.0.1:" << port << " ssl http2;\n"
      << (http1_port != 0 ? "    listen 127.0.0.1:" + std::to_string(http1_port) + " ssl;\n" : "")
      << "    ssl_certificate " << certificate.CertPath << ";\n"
      << "    ssl_certificate_key " << certificate.KeyPath << ";\n"
      << "    root " << dir << "www;\n"
      << "    " << options.ServerDirectives << "\n"
      << "  }\n"
      << "}\n";

  // nginx writes its pid file once its listeners are bound, and never when binding fails
  // (after trying for a few seconds): a port that answers may be someone else's.
  const std::string pid_file = dir_.Path("nginx.pid");
  // Removes a file left by an earlier attempt, so the check below sees only what this launch
  // writes.
  std::filesystem::remove(pid_file);
  // -p makes relative paths resolve in the private folder, and -e sends even errors raised before
  // the configuration is read to the same error log.
  process_ = std::make_unique<TestProcess>(std::vector<std::string>{
      "/usr/sbin/nginx", "-p", dir, "-c", dir_.Path("nginx.conf"), "-e", dir_.Path("error.log")});
  // Compared with the file's whole content, newline included, so a partly written file never
  // matches.
  const std::string pid = std::to_string(process_->Pid()) + "\n";
  // The loop also ends as soon as nginx exits, for example on a configuration it rejects.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline && process_->Running()) {
    if (ReadFileBytes(pid_file) == pid) {
      // Set only here, so a failed attempt leaves both ports at 0.
      port_ = port;
      http1_port_ = http1_port;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  process_->Stop({SIGTERM});
  process_.reset();
  return false;
}

// nginx treats SIGQUIT as a graceful shutdown and SIGTERM as a fast one.
NginxTestServer::~NginxTestServer() {
  if (process_) process_->Stop({SIGQUIT, SIGTERM}, std::chrono::seconds(5));
}

std::string NginxTestServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string NginxTestServer::Http1Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(http1_port_) + path;
}

std::string NginxTestServer::CaFile() const {
  return pki_->CaFile();
}

std::string NginxTestServer::Root() const {
  return dir_.Path("www");
}

// Rereads the whole file on every pass, so each result holds every line written so far.
std::vector<NginxAccess> NginxTestServer::AccessLog(size_t at_least) const {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (true) {
    std::vector<NginxAccess> lines;
    std::ifstream file(dir_.Path("access.log"));
    for (std::string line; std::getline(file, line);) {
      const std::vector<std::string> fields = SplitTabs(line);
      // Skips any line without exactly nine fields, such as one still being written.
      if (fields.size() != 9) continue;
      NginxAccess& access = lines.emplace_back();
      // std::stoll and std::stoi throw on a field that is not a number.
      access.Connection = std::stoll(fields[0]);
      access.ConnectionRequests = std::stoll(fields[1]);
      access.Port = std::stoi(fields[2]);
      access.Protocol = Field(fields[3]);
      access.Method = Field(fields[4]);
      access.Uri = Field(fields[5]);
      access.Status = std::stoi(fields[6]);
      access.BodyBytes = std::stoll(fields[7]);
      access.Range = Field(fields[8]);
    }
    // With at_least 0 the first read is returned; at the deadline the lines found so far are
    // returned, so the caller must still check the count.
    if (lines.size() >= at_least || Clock::now() >= deadline) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string NginxTestServer::ErrorLog() const {
  return ReadFileBytes(dir_.Path("error.log"));
}

}  // namespace pellora::testing
