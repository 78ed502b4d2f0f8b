#include "core/net/socket/stream_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include "core/net/base/winsock_message.h"

namespace pellora {

namespace {

std::atomic<int> live_instances{0};

// What a socket error number says about the connection, given what it was doing.
TSockCause::TKind KindOfSocketError(int32_t number, TSockPhase phase) {
  using TKind = TSockCause::TKind;
  switch (number) {
    case kErrConnRefused:
      return TKind::Refused;
    case 10060:  // timed out
      return TKind::TimedOut;
    case 10053:  // aborted
    case 10054:  // reset by the peer
    case 10058:  // shut down, broken pipe
      if (phase == TSockPhase::Connecting) return TKind::Unreachable;
      return phase == TSockPhase::ReceivingBody ? TKind::ClosedInReply : TKind::ClosedWithoutReply;
    case 10050:  // network down
    case 10051:  // network unreachable
    case 10064:  // host down
    case 10065:  // host unreachable
      return TKind::Unreachable;
    default:
      return TKind::Unknown;
  }
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

TStreamSocket::TStreamSocket() : buffer_(new char[kBufferSize + 1]), rx_(new char[kBufferSize]) {
  StatusMessage(8, "Create");
  buffer_[kBufferSize] = '\0';
  InitWinsock();
}

TStreamSocket::~TStreamSocket() {
  // No event reaches the owner during destruction: what its handlers capture may
  // already be gone.
  destroying_ = true;
  StatusMessage(8, "Destroy");
  TStreamSocket::Abort();
  Cancel();
  try {
    RequestCloseSocket();
  } catch (...) {
    // A failing close of a socket that is going away anyway has nobody to report to.
  }
  live_instances.fetch_sub(1);
}

TStreamSocket::TStreamSocket(TForAttach)
    : buffer_(new char[kBufferSize + 1]), rx_(new char[kBufferSize]) {
  StatusMessage(8, "Create");
  buffer_[kBufferSize] = '\0';
  live_instances.fetch_add(1);
  UsePlainTransport();
}

int TStreamSocket::InstanceCount() {
  return live_instances.load();
}

void TStreamSocket::InitWinsock() {
  StatusMessage(8, "Initializing Winsock");
  const bool first = live_instances.fetch_add(1) == 0;
  if (first) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    WSInfo = {"Version= 1.1",
              "High Version= 1.1",
              "Description= POSIX sockets",
              "System= Running",
              "Max Sockets= " + std::to_string(files.rlim_cur),
              "Max Udp pack size= 65507"};
  }
  try {
    CreateSocket(true);
  } catch (...) {
    live_instances.fetch_sub(1);
    throw ESockError("Initializaton of windows sockets failed");
  }
}

void TStreamSocket::CreateSocket(bool zero_linger, int family) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    RecordErrno(errno);
    ErrorManager(kErrWouldBlock);
    throw ESockError(SocketErrorStr(last_error_));
  }
  // A request follows the TLS handshake or an earlier write at once; waiting for the
  // server's delayed acknowledgement first would cost up to 40 ms per file.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (zero_linger) {
    // Closing this socket discards unsent data and resets the connection.
    linger option{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  }
  fd_ = fd;
  zero_linger_ = zero_linger;
  fd_family_ = family;
  fd_used_ = false;
  UsePlainTransport();
  tls_resumed_ = false;
  protocol_.clear();
  attached_ = false;
  DropPending();  // a new connection starts with nothing unread
}

void TStreamSocket::RequestCloseSocket() {
  StatusMessage(4, "Request Close Socket");
  connected_ = false;
  transport_->Shutdown();
  if (fd_ < 0) return;
  const int old = fd_;
  fd_ = -1;
  UsePlainTransport();
  if (::close(old) != 0 && errno != EINTR) {
    RecordErrno(errno);
    ErrorManager(kErrWouldBlock);
  }
  if (destroying_) return;
  if (OnDisconnect) OnDisconnect(*this);
  CreateSocket(false);
}

void TStreamSocket::Close(int handle) {
  StatusMessage(8, "Closing Socket");
  if (handle == fd_) {
    fd_ = -1;
    UsePlainTransport();
  }
  if (handle >= 0 && ::close(handle) != 0 && errno != EINTR) {
    RecordErrno(errno);
    ErrorManager(kErrWouldBlock);
  }
}

// ---------------------------------------------------------------- errors and status

TSockCause TStreamSocket::CauseOf(TSockCause::TKind kind, std::string detail) const {
  const bool proxy = !Proxy.empty();
  return {kind,
          proxy ? Proxy : Host,
          proxy ? ProxyPort : Port,
          Activity,
          kind == TSockCause::TKind::TimedOut ? TimeOut : 0,
          std::move(detail)};
}

int32_t TStreamSocket::RecordErrno(int err) {
  platform_error_ = SocketErrorFromErrno(err);
  last_error_ = platform_error_;
  return last_error_;
}

void TStreamSocket::ErrorManager(int32_t ignored) {
  if (const TTransport::TFailure* failure = transport_->Failure()) {
    throw ESockError(failure->Text, CauseOf(failure->Kind, failure->Detail));
  }
  last_error_ = platform_error_;
  const int32_t number = last_error_;
  if (number == ignored || number <= 10000) return;
  const std::string text = SocketErrorStr(number);
  if (OnError) OnError(*this, number, text);
  throw ESockError(text, CauseOf(KindOfSocketError(number, Activity), text));
}

void TStreamSocket::SetWSAError(int32_t number, const std::string& text) {
  StatusMessage(8, "Setting Winsock Error");
  last_error_ = number;
  platform_error_ = number;
  if (OnError) OnError(*this, number, text.empty() ? SocketErrorStr(number) : text);
}

std::string TStreamSocket::SocketErrorStr(int32_t number) {
  StatusMessage(8, "Looking Up Error Message");
  if (number == 0) return {};
  for (const TWinsockMessage& row : WinsockMessage()) {
    if (row.Number == number) return std::to_string(number) + ":" + row.Text;
  }
  return "Unknown Error No. " + std::to_string(number);
}

int32_t TStreamSocket::GetLastErrorNo() {
  StatusMessage(8, "Getting LastError Number");
  return last_error_;
}

void TStreamSocket::SetLastErrorNo(int32_t number) {
  StatusMessage(8, "Setting LastError Number");
  last_error_ = number;
}

void TStreamSocket::StatusMessage(uint8_t level, const std::string& text) {
  if (ReportLevel < level) return;
  try {
    last_status_ = text;
    if (OnStatus && !destroying_) OnStatus(*this, text);
  } catch (...) {
    // A status observer must never break the operation it observes.
  }
}

}  // namespace pellora
