/*
 * Connect takes a socket from a host name or address to a standing connection. ResolveRemoteHost
 * fills peers_ from a numeric literal, the Resolver hook or a background THostLookup. ConnectTo
 * then tries each address with its own non-blocking connect until one completes. TimerOn arms the
 * deadline before each phase and TimerOff disarms it, and the loops stop on timed_out_ or
 * Canceled() after every wait. ProcessCloseNotification, at the start of Connect and
 * CertifyConnect, closes a connection whose peer hung up, so connected_ tells the truth. The
 * address getters read peer_ or the local end of fd_.
 */
#include "core/net/socket/stream_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include "core/net/base/winsock_message.h"
#include "core/net/socket/host_lookup.h"

// Where a connection goes: the host looked up, each of its addresses tried, the
// peer's close noticed, and the addresses of the two ends.

namespace pellora {

// ---------------------------------------------------------------- connection

void TStreamSocket::Connect() {
  StatusMessage(8, "Connecting");
  cancel_.Clear();  // a cancel that came before Connect is forgotten
  // A peer that hung up since the last use leaves connected_ set. Noticing the close here replaces
  // that socket, so the check below does not refuse a reconnect.
  ProcessCloseNotification();
  if (connected_) throw ESockError("Already connected");
  // An IPv4 socket by default. ConnectTo replaces it when the address found is of another family
  // or was already given to connect().
  if (fd_ < 0) CreateSocket(false);

  Activity = TSockPhase::Lookup;
  // At most two passes. When a failed lookup makes OnInvalidHost set handled (pass 0 only), the
  // lookup runs once more, for example with a Host the handler changed. A second failure throws.
  for (int pass = 0;; ++pass) {
    try {
      ResolveRemoteHost();
    } catch (const ESockError& error) {
      const std::string text = error.what();
      // A time-out or cancel ends Connect at once. Only a name that could not be found is offered
      // to OnInvalidHost.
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
  // The port belongs to whichever peer was looked up: the proxy's when Proxy is set.
  peer_port_ = static_cast<uint16_t>(Proxy.empty() ? Port : ProxyPort);
  Activity = TSockPhase::Connecting;

  lookup_done_ = false;
  TimerOn();
  // Each address gets an equal share of what is left of the period, so one that
  // never answers cannot use up the time of those after it.
  for (size_t i = 0; i < peers_.size() && !connected_ && !timed_out_ && !Canceled(); ++i) {
    auto until = std::chrono::steady_clock::time_point::max();
    // Example: 9 s left and 3 addresses untried gives the first 3 s. If it fails after 1 s, 8 s
    // are left for 2, so the second gets 4 s. With the timer not armed, until stays at max.
    if (timer_enabled_) {
      until = std::chrono::steady_clock::now() +
              (deadline_ - std::chrono::steady_clock::now()) / static_cast<int>(peers_.size() - i);
    }
    TNetAddress address = peers_[i];
    address.SetPort(peer_port_);
    // peer_ keeps the address that answered, for GetRemoteIP.
    if (ConnectTo(address, until)) peer_ = address;
  }
  TimerOff();
  if (connected_ && !timed_out_ && !Canceled()) {
    if (OnConnect) OnConnect(*this);
    if (Secure && Proxy.empty()) StartTls(Host, static_cast<uint16_t>(Port));
    return;
  }
  // Read before cancel_ is cleared and OnConnectionFailed runs, so the error thrown names what
  // stopped the attempts.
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
    ErrorManager(0);
  }
  throw ESockError("Connection Failed", CauseOf(TSockCause::TKind::Unreachable));
}

// Makes one connect attempt and expects a non-blocking socket (EINPROGRESS). Only a socket that
// fd_used_ marks untouched, of the address's family, is handed to connect(). The wait ends on
// success, on an error from SO_ERROR, when until passes, or on a time-out or cancel of the whole
// Connect.
bool TStreamSocket::ConnectTo(const TNetAddress& address,
                              std::chrono::steady_clock::time_point until) {
  if (fd_ < 0 || fd_used_ || address.Family() != fd_family_) {
    // A socket of the address's family that no earlier attempt has touched.
    const bool zero_linger = fd_ >= 0 && zero_linger_;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    CreateSocket(zero_linger, address.Family());
  }
  fd_used_ = true;
  // Turns false on the first error SO_ERROR reports, which ends the wait for this address.
  notification_ok_ = true;
  if (::connect(fd_, address.Raw(), address.Size) != 0) {
    const int err = errno;
    // EINPROGRESS and EINTR both leave the connection going on in the background; it completes as
    // writability.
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
    // POLLERR or POLLHUP alone also ends the wait, and SO_ERROR then gives the reason.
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
  // Reached when until passed without an answer. An address that reported its own error keeps that
  // error.
  if (!connected_ && notification_ok_ && !timed_out_ && !Canceled()) {
    RecordErrno(ETIMEDOUT);  // this address's share ran out; the next one may answer
  }
  return connected_;
}

// Fills peers_ with the addresses of Proxy when set, else Host, or throws ESockError. peers_ is
// left empty after every throw.
void TStreamSocket::ResolveRemoteHost() {
  StatusMessage(8, "Resolve Host");
  const std::string name = Proxy.empty() ? Host : Proxy;
  peers_.clear();
  if (const auto numeric = NumericAddress(name)) {
    peers_.push_back(*numeric);
    return;
  }
  const TSockCause not_found = CauseOf(TSockCause::TKind::HostNotFound);
  // An embedded zero byte would cut the name passed to the lookup, so such a name is refused
  // first.
  if (name.empty() || name.find('\0') != std::string::npos) {
    SetLastErrorNo(kErrHostNotFound);
    throw ESockError("Host Lookup Failed", not_found);
  }
  if (Resolver) {
    peers_ = Resolver(name);
    if (peers_.empty()) {
      SetLastErrorNo(kErrHostNotFound);
      throw ESockError("Host Lookup Failed", not_found);
    }
    if (OnHostResolved) OnHostResolved(*this);
    return;
  }
  // The loop waits on lookup.WaitFd() and checks Done after each wake. The lookup is thus bounded
  // by one TimeOut period and ended by a cancel, with OnPump still served.
  TimerOn();
  lookup_done_ = false;
  THostLookup lookup(name);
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
  // The lookup's error is recorded only when it finished; otherwise the last error keeps its
  // earlier value.
  if (lookup.Done()) SetLastErrorNo(lookup.Error());
  throw ESockError("Host Lookup Failed", not_found);
}

void TStreamSocket::Disconnect() {
  StatusMessage(8, "Disconnecting");
  RequestCloseSocket();
}

// Takes over fd and transport as a connected socket and closes any descriptor held before.
// fd_used_ keeps ConnectTo from giving fd to connect(). attached_ keeps ProcessCloseNotification
// from reading fd, which only shows readiness.
void TStreamSocket::Attach(int fd, std::unique_ptr<TTransport> transport) {
  StatusMessage(8, "Attaching");
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  fd_used_ = true;
  transport_ = std::move(transport);
  connected_ = true;
  attached_ = true;
  tls_resumed_ = false;
  protocol_.clear();
  // Bytes read ahead from the previous connection must not be handed out as this one's.
  DropPending();
  cancel_.Clear();
}

void TStreamSocket::CertifyConnect() {
  StatusMessage(8, "Checking Connection");
  ProcessCloseNotification();
  if (!connected_) {
    if (OnNotConnected) OnNotConnected();
    // std::runtime_error, not ESockError, for a socket never connected or whose peer has closed.
    throw std::runtime_error("Not Connected");
  }
}

void TStreamSocket::Cancel() {
  StatusMessage(8, "Canceling");
  cancel_.Raise();
}

// Raises the same cancel_ as Cancel; only the status text differs.
void TStreamSocket::Abort() {
  StatusMessage(8, "Abort");
  Cancel();
}

// The peer's close, noticed when nothing unread is left: the socket is replaced at
// once so that Connect works again. With unread data the reader meets the end itself.
void TStreamSocket::ProcessCloseNotification() {
  if (attached_ || !connected_ || fd_ < 0 || Pending() > 0 || transport_->Buffered() > 0) return;
  pollfd p{fd_, POLLIN, 0};
  // A poll with 0 ms: nothing readable means the peer is still there.
  if (::poll(&p, 1, 0) <= 0) return;
  char byte = 0;
  // MSG_PEEK leaves an arrived byte for the next read. Only 0 (an orderly close) or a hard error
  // closes the socket.
  const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    RequestCloseSocket();
  }
}

// ---------------------------------------------------------------- addresses

std::string TStreamSocket::GetRemoteIP() {
  StatusMessage(8, "Getting Remote IP");
  return peer_.Text();
}

// Gives the first IPv4 address of the machine's own host name, not of fd_'s local end. It is empty
// when the name or its lookup fails.
std::string TStreamSocket::GetLocalIP() {
  StatusMessage(8, "Getting Local IP");
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &result) != 0 || result == nullptr) return {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  const auto* b = reinterpret_cast<const unsigned char*>(&address->sin_addr.s_addr);
  // s_addr is in network order, so b[0] is the first number of the dotted text.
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
  // Port 2121 gives ",8,73", because 2121 = 8 * 256 + 73.
  return "," + std::to_string(port >> 8) + "," + std::to_string(port & 0xff);
}

}  // namespace pellora
