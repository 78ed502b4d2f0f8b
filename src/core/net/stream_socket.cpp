/*
 * Creates, connects, closes and replaces a non-blocking TCP socket, and turns system errors into
 * numbered errors that reach the owner through callbacks and exceptions. Connect resolves the
 * host, or the proxy when one is set, into peers_, then hands each address to ConnectTo with an
 * equal share of the deadline that TimerOn sets, and starts TLS once connected when no proxy is
 * set. RecordErrno stores an error number, ErrorManager reports it through OnError and throws an
 * ESockError whose cause comes from CauseOf. RequestCloseSocket closes the descriptor and at once
 * creates a fresh one so Connect can run again, except while destroying_ is set.
 */
#include "core/net/stream_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/net/host_lookup.h"
#include "core/net/winsock_message.h"

namespace pellora {

namespace {

// Raised in InitWinsock and lowered in the destructor, or in InitWinsock itself when creating the
// socket fails, so InstanceCount counts only fully built objects.
std::atomic<int> live_instances{0};

// What a socket error number says about the connection, given what it was doing.
TSockCause::TKind KindOfSocketError(int32_t number, TSockPhase phase) {
  using TKind = TSockCause::TKind;
  // The same number can mean different things depending on the phase: 10054 reads as Unreachable
  // while Connecting, as ClosedInReply while ReceivingBody, and as ClosedWithoutReply in any other
  // phase.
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
  // The extra byte past kBufferSize holds a zero, so the buffer still ends in one when all
  // kBufferSize bytes are filled.
  buffer_[kBufferSize] = '\0';
  InitWinsock();
}

TStreamSocket::~TStreamSocket() {
  // No event reaches the owner during destruction: what its handlers capture may
  // already be gone.
  destroying_ = true;
  StatusMessage(8, "Destroy");
  // The qualified call runs this class's Abort, whatever a derived class overrides.
  TStreamSocket::Abort();
  Cancel();
  try {
    // Because destroying_ is set, RequestCloseSocket returns before OnDisconnect and before it
    // creates a replacement descriptor.
    RequestCloseSocket();
  } catch (...) {
    // A failing close of a socket that is going away anyway has nobody to report to.
  }
  live_instances.fetch_sub(1);
}

int TStreamSocket::InstanceCount() {
  return live_instances.load();
}

void TStreamSocket::InitWinsock() {
  StatusMessage(8, "Initializing Winsock");
  // fetch_add returns the count before the increment, so only an object created while no other one
  // is alive fills WSInfo.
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
    // A constructor that throws gets no destructor call, so the increment is undone here to keep
    // the count right.
    live_instances.fetch_sub(1);
    throw ESockError("Initializaton of windows sockets failed");
  }
}

void TStreamSocket::CreateSocket(bool zero_linger, int family) {
  // Non-blocking, so connect returns at once and the waiting happens in WaitFor; close-on-exec
  // keeps the descriptor out of child processes.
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
  // Marks the descriptor as untouched, which lets ConnectTo use it as it is instead of making
  // another one.
  fd_used_ = false;
  // Any TLS transport belonged to the old connection and is replaced by the plain one.
  UsePlainTransport();
  tls_resumed_ = false;
  DropPending();  // a new connection starts with nothing unread
}

void TStreamSocket::RequestCloseSocket() {
  StatusMessage(4, "Request Close Socket");
  connected_ = false;
  // The transport is shut down while the descriptor is still open.
  transport_->Shutdown();
  if (fd_ < 0) return;
  const int old = fd_;
  // fd_ is cleared before close, so an exception thrown by ErrorManager below still leaves no
  // stale descriptor behind; in that case OnDisconnect and the replacement socket are skipped.
  fd_ = -1;
  UsePlainTransport();
  if (::close(old) != 0 && errno != EINTR) {
    RecordErrno(errno);
    ErrorManager(kErrWouldBlock);
  }
  if (destroying_) return;
  if (OnDisconnect) OnDisconnect(*this);
  // The replacement has normal linger, so Connect finds a descriptor ready.
  CreateSocket(false);
}

void TStreamSocket::Close(int handle) {
  StatusMessage(8, "Closing Socket");
  // Only this socket's own descriptor clears fd_; any other handle is closed without touching the
  // object's state, and a negative one is not closed at all.
  if (handle == fd_) {
    fd_ = -1;
    UsePlainTransport();
  }
  if (handle >= 0 && ::close(handle) != 0 && errno != EINTR) {
    RecordErrno(errno);
    ErrorManager(kErrWouldBlock);
  }
}

// ---------------------------------------------------------------- connection

void TStreamSocket::Connect() {
  StatusMessage(8, "Connecting");
  cancel_.Clear();  // a cancel that came before Connect is forgotten
  ProcessCloseNotification();
  if (connected_) throw ESockError("Already connected");
  if (fd_ < 0) CreateSocket(false);

  Activity = TSockPhase::Lookup;
  // At most two lookups happen: after a failed first pass OnInvalidHost may set handled, for
  // instance after changing Host, and allow one retry; a second failure always throws.
  for (int pass = 0;; ++pass) {
    try {
      ResolveRemoteHost();
    } catch (const ESockError& error) {
      const std::string text = error.what();
      // Time-outs and cancels pass through unchanged; any other lookup error only leaves peers_
      // empty, which leads to the handling below. The test depends on the exact texts that
      // ResolveRemoteHost throws.
      if (text == "Host Lookup Timed Out" || text == "Host Lookup Canceled") throw;
      peers_.clear();
    }
    if (!peers_.empty()) break;
    bool handled = false;
    if (pass == 0 && OnInvalidHost) OnInvalidHost(handled);
    if (!handled) {
      throw ESockError("Null Remote Address", CauseOf(TSockCause::TKind::HostNotFound));
    }
  }
  // ResolveRemoteHost resolved the proxy name when a proxy is set, so its port is the one to dial.
  peer_port_ = static_cast<uint16_t>(Proxy.empty() ? Port : ProxyPort);
  Activity = TSockPhase::Connecting;

  lookup_done_ = false;
  TimerOn();
  // Each address gets an equal share of what is left of the period, so one that
  // never answers cannot use up the time of those after it.
  for (size_t i = 0; i < peers_.size() && !connected_ && !timed_out_ && !Canceled(); ++i) {
    auto until = std::chrono::steady_clock::time_point::max();
    if (timer_enabled_) {
      // With 9 s left and 3 addresses, the first gets 3 s; if it fails at once, the second gets
      // 9/2 = 4.5 s, but if it uses all 3 s, the second gets 6/2 = 3 s.
      until = std::chrono::steady_clock::now() +
              (deadline_ - std::chrono::steady_clock::now()) / static_cast<int>(peers_.size() - i);
    }
    TNetAddress address = peers_[i];
    address.SetPort(peer_port_);
    if (ConnectTo(address, until)) peer_ = address;
  }
  TimerOff();
  if (connected_ && !timed_out_ && !Canceled()) {
    if (OnConnect) OnConnect(*this);
    // With a proxy, TLS is not started here.
    if (Secure && Proxy.empty()) StartTls(Host, static_cast<uint16_t>(Port));
    return;
  }
  // Read before cancel_.Clear, which would make Canceled() false.
  const bool timed_out = timed_out_;
  const bool canceled = Canceled();
  cancel_.Clear();
  if (OnConnectionFailed) OnConnectionFailed(*this);
  if (timed_out) {
    throw ESockError("Connection Timed out", CauseOf(TSockCause::TKind::TimedOut));
  }
  if (canceled) throw ESockError("Connection Canceled", CauseOf(TSockCause::TKind::Canceled));
  // The reason the connection failed ("10061:Connection refused") tells the person
  // more than a bare "Connection Failed".
  if (platform_error_ > 10000) {
    // With an ignored number of 0 and a number above 10000, ErrorManager always throws here with
    // the recorded reason, so the generic throw below is reached only otherwise.
    ErrorManager(0);
  }
  throw ESockError("Connection Failed", CauseOf(TSockCause::TKind::Unreachable));
}

bool TStreamSocket::ConnectTo(const TNetAddress& address,
                              std::chrono::steady_clock::time_point until) {
  // A descriptor that has already gone through connect, or that has a different address family, is
  // replaced.
  if (fd_ < 0 || fd_used_ || address.Family() != fd_family_) {
    // A socket of the address's family that no earlier attempt has touched.
    const bool zero_linger = fd_ >= 0 && zero_linger_;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    CreateSocket(zero_linger, address.Family());
  }
  fd_used_ = true;
  // Cleared when SO_ERROR reports a failure, which ends the wait loop below at once.
  notification_ok_ = true;
  if (::connect(fd_, address.Raw(), address.Size) != 0) {
    const int err = errno;
    // EINTR is handled like EINPROGRESS: the connection carries on in the background and the loop
    // waits for it.
    if (err != EINPROGRESS && err != EINTR) {
      RecordErrno(err);
      return false;
    }
  } else {
    connected_ = true;
  }
  while (!connected_ && !timed_out_ && !Canceled() && notification_ok_ &&
         std::chrono::steady_clock::now() < until) {
    const short events = WaitFor(fd_, POLLOUT);
    // An error or hang-up also ends the poll; SO_ERROR then tells whether the connect succeeded.
    if (events & (POLLOUT | POLLERR | POLLHUP)) {
      int err = 0;
      socklen_t size = sizeof err;
      ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &size);
      if (err == 0) {
        connected_ = true;
      } else {
        notification_ok_ = false;
        RecordErrno(err);
      }
    }
  }
  if (!connected_ && notification_ok_ && !timed_out_ && !Canceled()) {
    // Only reached when this address's share of the time ran out with no answer; an explicit
    // failure already recorded its own error.
    RecordErrno(ETIMEDOUT);  // this address's share ran out; the next one may answer
  }
  return connected_;
}

void TStreamSocket::ResolveRemoteHost() {
  StatusMessage(8, "Resolve Host");
  const std::string name = Proxy.empty() ? Host : Proxy;
  peers_.clear();
  // A numeric address needs no lookup, no timer and no OnHostResolved call.
  if (const auto numeric = NumericAddress(name)) {
    peers_.push_back(*numeric);
    return;
  }
  const TSockCause not_found = CauseOf(TSockCause::TKind::HostNotFound);
  // An embedded zero would cut the name short once it is passed on as a C string.
  if (name.empty() || name.find('\0') != std::string::npos) {
    SetLastErrorNo(kErrHostNotFound);
    throw ESockError("Host Lookup Failed", not_found);
  }
  // A Resolver callback replaces the system lookup: it runs synchronously, with no timer and no
  // cancel check.
  if (Resolver) {
    peers_ = Resolver(name);
    if (peers_.empty()) {
      SetLastErrorNo(kErrHostNotFound);
      throw ESockError("Host Lookup Failed", not_found);
    }
    if (OnHostResolved) OnHostResolved(*this);
    return;
  }
  TimerOn();
  lookup_done_ = false;
  THostLookup lookup(name);
  // TimerFired sets timed_out_ and lookup_done_ and aborts, which also ends this loop.
  while (!lookup_done_ && !timed_out_ && !Canceled()) {
    WaitFor(lookup.WaitFd(), POLLIN);
    if (lookup.Done()) lookup_done_ = true;
  }
  TimerOff();
  if (timed_out_) throw ESockError("Host Lookup Timed Out", CauseOf(TSockCause::TKind::TimedOut));
  if (Canceled()) throw ESockError("Host Lookup Canceled", CauseOf(TSockCause::TKind::Canceled));
  if (lookup.Done() && lookup.Error() == 0 && !lookup.Addresses().empty()) {
    peers_ = lookup.Addresses();
    if (OnHostResolved) OnHostResolved(*this);
    return;
  }
  // The lookup's own error number is known only if the lookup finished; otherwise last_error_
  // stays as it was.
  if (lookup.Done()) SetLastErrorNo(lookup.Error());
  throw ESockError("Host Lookup Failed", not_found);
}

void TStreamSocket::Disconnect() {
  StatusMessage(8, "Disconnecting");
  RequestCloseSocket();
}

void TStreamSocket::CertifyConnect() {
  StatusMessage(8, "Checking Connection");
  ProcessCloseNotification();
  if (!connected_) {
    if (OnNotConnected) OnNotConnected();
    // This throws std::runtime_error, not ESockError, so a handler that catches only ESockError
    // does not see it.
    throw std::runtime_error("Not Connected");
  }
}

void TStreamSocket::Cancel() {
  StatusMessage(8, "Canceling");
  // The raised signal is one of the descriptors WaitFor polls, so a wait already in progress wakes
  // up.
  cancel_.Raise();
}

void TStreamSocket::Abort() {
  StatusMessage(8, "Abort");
  Cancel();
}

// The peer's close, noticed when nothing unread is left: the socket is replaced at
// once so that Connect works again. With unread data the reader meets the end itself.
void TStreamSocket::ProcessCloseNotification() {
  if (!connected_ || fd_ < 0 || Pending() > 0 || transport_->Buffered() > 0) return;
  pollfd p{fd_, POLLIN, 0};
  // A zero time-out only checks readiness and never blocks.
  if (::poll(&p, 1, 0) <= 0) return;
  char byte = 0;
  // MSG_PEEK leaves any real byte for the reader; a result of 0 means an orderly close, and an
  // error other than would-block or EINTR means the connection is broken.
  const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    RequestCloseSocket();
  }
}

// ---------------------------------------------------------------- errors and status

TSockCause TStreamSocket::CauseOf(TSockCause::TKind kind, std::string detail) const {
  // With a proxy the cause names the proxy, since that is the endpoint actually dialed; the
  // time-out value is filled in only for TimedOut.
  const bool proxy = !Proxy.empty();
  return {kind,
          proxy ? Proxy : Host,
          proxy ? ProxyPort : Port,
          Activity,
          kind == TSockCause::TKind::TimedOut ? TimeOut : 0,
          std::move(detail)};
}

int32_t TStreamSocket::RecordErrno(int err) {
  // Both fields are set, so a later ErrorManager, which copies platform_error_ into last_error_,
  // restores this number even if SetLastErrorNo changed last_error_ in between.
  platform_error_ = SocketErrorFromErrno(err);
  last_error_ = platform_error_;
  return last_error_;
}

void TStreamSocket::ErrorManager(int32_t ignored) {
  last_error_ = platform_error_;
  const int32_t number = last_error_;
  // The ignored number and anything at or below 10000 return quietly, so
  // ErrorManager(kErrWouldBlock) after a would-block result does nothing.
  if (number == ignored || number <= 10000) return;
  const std::string text = SocketErrorStr(number);
  // OnError runs before the throw, so the owner hears of every error that is thrown.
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
  // 0 gives empty text; a number found in the table gives "number:text"; anything else gives
  // "Unknown Error No. number".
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
  // A message is dropped entirely when its level is above ReportLevel, so level-8 messages need a
  // ReportLevel of at least 8.
  if (ReportLevel < level) return;
  try {
    last_status_ = text;
    if (OnStatus && !destroying_) OnStatus(*this, text);
  } catch (...) {
    // A status observer must never break the operation it observes.
  }
}

// ---------------------------------------------------------------- addresses

std::string TStreamSocket::GetRemoteIP() {
  StatusMessage(8, "Getting Remote IP");
  return peer_.Text();
}

std::string TStreamSocket::GetLocalIP() {
  StatusMessage(8, "Getting Local IP");
  char name[256] = {};
  // Passing one byte less keeps the last byte zero, so the name stays terminated even if it is cut
  // short.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  // Only the first IPv4 result is used.
  if (::getaddrinfo(name, nullptr, &hints, &result) != 0 || result == nullptr) return {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  // s_addr is stored in network order, so its bytes in memory order give the dotted form.
  const auto* b = reinterpret_cast<const unsigned char*>(&address->sin_addr.s_addr);
  const std::string text = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." +
                           std::to_string(b[2]) + "." + std::to_string(b[3]);
  ::freeaddrinfo(result);
  return text;
}

std::string TStreamSocket::GetLocalAddress() {
  TNetAddress local;
  local.Size = sizeof local.Storage;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local.Storage), &local.Size) != 0) {
    RecordErrno(errno);
    ErrorManager(kErrWouldBlock);
  }
  std::string text = local.Text();
  int replaced = 0;
  for (char& c : text) {
    if (c == '.' && replaced < 3) {
      c = ',';
      ++replaced;
    }
  }
  return text;
}

std::string TStreamSocket::GetPortString() {
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    RecordErrno(errno);
    ErrorManager(kErrWouldBlock);
  }
  // Both address families keep the port at the same place.
  const unsigned port = ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
  // The port is split into its high and low bytes: 50000 gives ",195,80", since 195 * 256 + 80 =
  // 50000.
  return "," + std::to_string(port >> 8) + "," + std::to_string(port & 0xff);
}

}  // namespace pellora
