// A bare TLS client that speaks just enough HTTP/2 by hand to check the test servers
// themselves: it writes frames it builds and reads frames whole, decoding no headers.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellora::testing {

struct RawFrame {
  uint8_t Type = 0;
  uint8_t Flags = 0;
  uint32_t Stream = 0;
  std::string Payload;
};

constexpr uint8_t kFrameData = 0;
constexpr uint8_t kFrameHeaders = 1;
constexpr uint8_t kFrameSettings = 4;
constexpr uint8_t kFlagEndStream = 0x1;
constexpr uint8_t kFlagEndHeaders = 0x4;

inline std::string FrameBytes(uint8_t type, uint8_t flags, uint32_t stream,
                              std::string_view payload) {
  std::string frame;
  const auto size = static_cast<uint32_t>(payload.size());
  for (const int shift : {16, 8, 0}) frame += static_cast<char>((size >> shift) & 0xff);
  frame += static_cast<char>(type);
  frame += static_cast<char>(flags);
  for (const int shift : {24, 16, 8, 0}) frame += static_cast<char>((stream >> shift) & 0xff);
  frame.append(payload);
  return frame;
}

// A GET's header block in HPACK literals that leave the table alone (short strings).
inline std::string GetHeaderBlock(std::string_view path, std::string_view authority,
                                  const std::vector<std::pair<std::string, std::string>>& extra) {
  const auto text = [](std::string_view value) {
    return static_cast<char>(value.size()) + std::string(value);
  };
  std::string block = "\x82\x87";  // :method GET, :scheme https (static table)
  block += '\x04' + text(path);    // :path, name from the static table
  block += '\x01' + text(authority);
  for (const auto& [name, value] : extra) block += '\x00' + text(name) + text(value);
  return block;
}

class RawTlsClient {
 public:
  // Connects to 127.0.0.1:`port`, trusting `ca_file`, offering `alpn` (wire format, e.g.
  // "\x02h2"); every read and write gives up after 5 s.
  RawTlsClient(int port, const std::string& ca_file, std::string_view alpn)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
        context_(SSL_CTX_new(TLS_client_method())) {
    const timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_load_verify_locations(context_, ca_file.c_str(), nullptr);
    SSL_CTX_set_alpn_protos(context_, reinterpret_cast<const unsigned char*>(alpn.data()),
                            static_cast<unsigned>(alpn.size()));
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), "127.0.0.1");
    connected_ = SSL_connect(ssl_) == 1;
  }
  ~RawTlsClient() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    SSL_CTX_free(context_);
    ::close(fd_);
  }
  RawTlsClient(const RawTlsClient&) = delete;
  RawTlsClient& operator=(const RawTlsClient&) = delete;

  bool Connected() const { return connected_; }
  // The protocol the server picked by ALPN; empty when it picked none.
  std::string Alpn() const {
    if (ssl_ == nullptr) return {};
    const unsigned char* name = nullptr;
    unsigned length = 0;
    SSL_get0_alpn_selected(ssl_, &name, &length);
    return std::string(reinterpret_cast<const char*>(name), length);
  }

  bool Write(std::string_view bytes) {
    size_t written = 0;
    return SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written) == 1 && written == bytes.size();
  }
  std::optional<std::string> Read(size_t size) {
    std::string bytes(size, '\0');
    for (size_t got = 0; got < size;) {
      size_t count = 0;
      if (SSL_read_ex(ssl_, bytes.data() + got, size - got, &count) != 1) return std::nullopt;
      got += count;
    }
    return bytes;
  }
  // Everything up to the end of the first empty line (an HTTP/1.1 header).
  std::string ReadHeader() {
    std::string header;
    while (header.find("\r\n\r\n") == std::string::npos) {
      const std::optional<std::string> byte = Read(1);
      if (!byte) break;
      header += *byte;
    }
    return header;
  }

  std::optional<RawFrame> ReadFrame() {
    const std::optional<std::string> head = Read(9);
    if (!head) return std::nullopt;
    const auto byte = [&](size_t i) { return static_cast<uint8_t>((*head)[i]); };
    RawFrame frame;
    const size_t size = (size_t{byte(0)} << 16) | (size_t{byte(1)} << 8) | byte(2);
    frame.Type = byte(3);
    frame.Flags = byte(4);
    frame.Stream = ((uint32_t{byte(5)} << 24) | (uint32_t{byte(6)} << 16) |
                    (uint32_t{byte(7)} << 8) | byte(8)) &
                   0x7fffffffU;
    const std::optional<std::string> payload = Read(size);
    if (!payload) return std::nullopt;
    frame.Payload = *payload;
    return frame;
  }

  // Sends the connection preface with empty SETTINGS and a GET on stream 1, and returns
  // the reply's body: the DATA of stream 1 up to END_STREAM (nullopt when it broke off).
  std::optional<std::string> Get(std::string_view path, std::string_view authority,
                                 const std::vector<std::pair<std::string, std::string>>& extra) {
    const std::string request = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" +
                                FrameBytes(kFrameSettings, 0, 0, "") +
                                FrameBytes(kFrameHeaders, kFlagEndStream | kFlagEndHeaders, 1,
                                           GetHeaderBlock(path, authority, extra));
    if (!Write(request)) return std::nullopt;
    std::string body;
    for (int frames = 0; frames < 10000; ++frames) {
      const std::optional<RawFrame> frame = ReadFrame();
      if (!frame) return std::nullopt;
      if (frame->Stream != 1) continue;
      if (frame->Type == kFrameData) body += frame->Payload;
      if ((frame->Type == kFrameData || frame->Type == kFrameHeaders) &&
          (frame->Flags & kFlagEndStream) != 0) {
        return body;
      }
    }
    return std::nullopt;
  }

 private:
  int fd_;
  SSL_CTX* context_;
  SSL* ssl_ = nullptr;
  bool connected_ = false;
};

}  // namespace pellora::testing
