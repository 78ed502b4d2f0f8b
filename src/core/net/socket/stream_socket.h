#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/net/base/abort_signal.h"
#include "core/net/base/net_address.h"
#include "core/net/base/receive_pacer.h"
#include "core/net/base/sock_error.h"
#include "core/net/transport/transport.h"

namespace pellora {

class TStreamSocket;
class TTlsChannel;
class TTlsContext;

using TNotifyEvent = std::function<void(TStreamSocket& sender)>;
using TOnErrorEvent =
    std::function<void(TStreamSocket& sender, int32_t errno_value, const std::string& errmsg)>;
using THandlerEvent = std::function<void(bool& handled)>;
using TOnStatus = std::function<void(TStreamSocket& sender, const std::string& status)>;

// One TCP client connection with blocking operations. A wait sleeps until the socket
// is ready, its time-out passes, or Cancel, Abort (from any thread) or AbortSignal
// wakes it. A caller with work of its own to do meanwhile sets OnPump: the wait then
// calls it about every 10 ms (Abort or Cancel called from there ends the running
// wait). TimeOut is an inactivity deadline in milliseconds (0 = none): one full
// period for the lookup, one for the connect, one per call of SendBuffer and ReadLn
// (the whole line, however its bytes come), and one per received chunk in the
// captures.
//
// A host name may stand for several IPv6 and IPv4 addresses: Connect tries them in
// the resolver's order until one answers, sharing the connect period among those
// left. With Secure set, Connect adds TLS (verified against Host) once the TCP
// connection stands, unless it goes to a Proxy: the caller then opens a tunnel and
// calls StartTls itself. Every send and receive below goes through the connection's
// transport: the socket's bytes as they are, or TLS once it is on.
//
// Every close leaves a fresh unconnected socket behind, so Connect may be called again
// after Disconnect. Not thread-safe except for Cancel and Abort, which may come from
// any thread.
class TStreamSocket {
 public:
  static constexpr size_t kBufferSize = 65536;

  TStreamSocket();
  // A socket without a descriptor of its own, for Attach to give it one (nothing is
  // made only to be closed again).
  struct TForAttach {};
  explicit TStreamSocket(TForAttach);
  virtual ~TStreamSocket();
  TStreamSocket(const TStreamSocket&) = delete;
  TStreamSocket& operator=(const TStreamSocket&) = delete;

  // --- properties ---
  std::string Host;         // host name or numeric IPv4/IPv6 address of the server
  uint32_t Port = 0;        // server port
  uint32_t TimeOut = 0;     // inactivity time-out in ms; 0 waits without limit
  int32_t ReportLevel = 0;  // highest status level passed to OnStatus
  std::string Proxy;        // when set, lookup and connection go to Proxy:ProxyPort
  uint32_t ProxyPort = 0;
  bool Secure = false;  // TLS over the connection
  // The TLS handshake offers HTTP/2 besides HTTP/1.1; NegotiatedProtocol says which
  // the server took.
  bool OfferHttp2 = false;
  std::string TlsCaFile;  // extra trusted CA certificates (PEM), beside the system's
  // Replaces the system's host lookup when set (synchronous; tests use it to give a
  // name several addresses).
  std::function<std::vector<TNetAddress>(const std::string& name)> Resolver;
  // Asked before and after every receive, to pace them (a rate limit); null: none.
  std::shared_ptr<TReceivePacer> Pacer;
  // What the connection is doing, named in the cause of a failure. Connect sets the
  // phases up to the TLS handshake; the protocol above sets those after it.
  TSockPhase Activity = TSockPhase::None;
  // Where TLS handshakes verify the server's certificate and keep sessions to
  // resume: made at the first handshake when null or meant for another TlsCaFile.
  // Handshakes with one context go one at a time: each thread hands its sockets its
  // own.
  std::shared_ptr<TTlsContext> TlsContext;
  // Shared by sockets that are stopped together (the transfers of a run): raised,
  // it ends their waits as Abort does, and every wait after it, until its owner
  // clears it. Optional.
  std::shared_ptr<TAbortSignal> AbortSignal;

  // Counters. 64-bit so that transfers beyond 2 GiB count correctly.
  int64_t SentCount = 0;       // bytes sent by SendFile / SendStream
  int64_t ReceivedCount = 0;   // bytes received by the current or last capture
  int64_t ExpectedLength = 0;  // size announced for the transfer; bounds nothing
  int32_t ReplyCode = 0;       // numeric code of the last reply

  // Socket layer information, filled by the first live instance of the process.
  std::vector<std::string> WSInfo;

  // --- events (optional) ---
  std::function<void()> OnPump;  // called about every 10 ms while waiting
  TNotifyEvent OnConnect;
  TNotifyEvent OnDisconnect;
  TOnErrorEvent OnError;
  THandlerEvent OnInvalidHost;
  TNotifyEvent OnHostResolved;
  std::function<void()> OnNotConnected;
  TOnStatus OnStatus;
  TNotifyEvent OnConnectionFailed;
  TNotifyEvent OnPacketRecvd;
  TNotifyEvent OnPacketSent;

  // --- connection ---
  virtual void Connect();
  virtual void Disconnect();
  void CertifyConnect();
  void Cancel();
  virtual void Abort();
  bool Connected() const { return connected_; }
  // Whether a kept connection may carry the next request: it still stands and
  // nothing unread waits on it, neither read ahead, nor in TLS's buffer, nor in the
  // system (TLS records that carry no data, such as session tickets, are taken in
  // passing). Anything waiting was sent unasked, so no reply read after it could be
  // trusted. A cancel that came before is forgotten, as Connect forgets it.
  bool ReadyForReuse();
  // Whether the last wait ended because TimeOut passed (until the next wait starts).
  bool TimedOut() const { return timed_out_; }
  // TLS over the connection that stands (Host is what the certificate must name).
  // One TimeOut period for the handshake; ECertificateError when verification fails.
  void StartTls(const std::string& host, uint16_t port);
  // Whether the TLS handshake of the connection resumed an earlier session.
  bool TlsResumed() const;
  // What the server picked in the TLS handshake ("h2", "http/1.1"); empty without TLS
  // or when nothing was offered.
  const std::string& NegotiatedProtocol() const { return protocol_; }

  // --- for a protocol that drives the connection itself (one thread, never blocking) ---
  // The connected descriptor to poll, and the transport its bytes cross.
  int Handle() const { return fd_; }
  TTransport& Transport() { return *transport_; }
  // Whether the end of what Receive gives is the reply's own end (see TTransport).
  bool EndsReply() const { return transport_->EndsReply(); }
  // Makes this socket a connected one over `transport`, whose readiness `fd` shows
  // (POLLIN). The socket owns `fd` from here on and closes it with the connection.
  void Attach(int fd, std::unique_ptr<TTransport> transport);

  // --- sending ---
  // Sends `length` bytes, or up to the first zero byte when length is 0.
  void SendBuffer(const char* buffer, size_t length);
  void Write(const std::string& text);
  void Writeln(const std::string& text);
  void SendFile(const std::string& path);
  void SendStream(std::istream& stream);

  // --- receiving ---
  std::string Read(uint16_t count);
  // The next line with its LF (and the CR before it when one was sent). Empty when the
  // peer closed first, also in the middle of a line. Consumes nothing after the LF.
  std::string ReadLn();
  virtual std::string Transaction(const std::string& command);
  void AppendFile(const std::string& path);
  void CaptureFile(const std::string& path);
  // Receives at most `length` bytes (-1: until the peer closes) into the file, after
  // its first `keepBytes` bytes (0: the file is emptied first). A link is refused.
  void CaptureFile(const std::string& path, int64_t length, int64_t keepBytes = 0);
  // size -1: one receive; otherwise until the stream holds `size` bytes or the peer closes.
  void CaptureStream(std::ostream& stream, int64_t size);
  // size -1: until the peer closes; otherwise until the text holds at least `size` bytes.
  void CaptureString(std::string& text, int64_t size);
  // How ReceiveInto ended.
  enum class TReceiveEnd {
    Complete,  // the taker had all it needed
    Closed,    // the peer closed first (over TLS: with close_notify)
    Cut,       // the peer's TLS stream ended without close_notify: it may be cut
  };
  // Hands what arrives to `take(data, size, done)`, which returns how many bytes it
  // used and sets `done` when it needs no more. It must use all it is given unless it
  // is done; what it leaves stays unread for the next read. Bytes read ahead before
  // come first. One TimeOut period of silence at most between arrivals; an abort or
  // time-out raises EAbortError with `abort_text`.
  using TTaker = std::function<size_t(const char* data, size_t size, bool& done)>;
  TReceiveEnd ReceiveInto(const TTaker& take, const char* abort_text);
  void FilterHeader(std::ostream& stream);
  bool DataAvailable();
  void ClearInput();
  const std::string& LastReply() const { return last_reply_; }

  // The cause of a failure of this connection noticed now: the peer talked to (the
  // proxy when there is one), the current Activity and, for a time-out, TimeOut.
  TSockCause CauseOf(TSockCause::TKind kind, std::string detail = {}) const;

  // --- lower level ---
  void ResolveRemoteHost();
  void RequestCloseSocket();
  void Close(int handle);
  // Raises ESockError for the last socket error unless it is `ignored` or not above 10000.
  void ErrorManager(int32_t ignored);
  void SetWSAError(int32_t number, const std::string& text);
  std::string SocketErrorStr(int32_t number);
  int32_t GetLastErrorNo();
  void SetLastErrorNo(int32_t number);
  void StatusMessage(uint8_t level, const std::string& text);
  const std::string& LastStatus() const { return last_status_; }

  // --- addresses ---
  std::string GetRemoteIP();
  std::string GetLocalIP();
  std::string GetLocalAddress();
  std::string GetPortString();

  // Live instances in the process.
  static int InstanceCount();

 protected:
  void TimerOn();
  void TimerOff();
  void TimerFired();
  std::atomic<bool> lookup_done_{false};

 private:
  // Waits for `events` on `fd` until they come, the deadline passes, or a cancel or
  // abort; with OnPump at most about 10 ms. Then pumps and checks the deadline.
  // Returns the poll result events of `fd`.
  short WaitFor(int fd, short events);
  // Whether Cancel, Abort or AbortSignal asks the running operation to end.
  bool Canceled() const { return cancel_.Raised() || (AbortSignal && AbortSignal->Raised()); }
  void PumpAndCheckTimer();
  void PumpIfDue();
  void CheckTimer();
  // Records errno as the last socket error and returns its number.
  int32_t RecordErrno(int err);
  void CreateSocket(bool zero_linger, int family = AF_INET);
  void InitWinsock();
  void ProcessCloseNotification();
  void RaiseAborted(const char* text);
  // Receives chunks into `store` until it returns false or the peer closes.
  // With a limit, stops after that many bytes (what follows them is dropped).
  void ReceiveChunks(const std::function<bool(const char*, size_t)>& store, const char* abort_text,
                     bool timed, int64_t limit = -1);
  void SendAll(const char* data, size_t length, bool count_sent);
  // The poll events an I/O wait needs: TLS may need the other direction.
  short IoEvents(short events) const { return transport_->WaitEvents(events); }
  // The TLS handshake over `channel`, within one TimeOut period.
  void HandshakeTls(TTlsChannel& channel);
  // The socket in fd_ carries the bytes as they are (also when there is none).
  void UsePlainTransport() { transport_ = std::make_unique<TPlainTransport>(fd_); }
  // One connect attempt to `address`; false when it failed (the error is recorded).
  bool ConnectTo(const TNetAddress& address, std::chrono::steady_clock::time_point until);

  // Received bytes not yet handed out: a line read takes one chunk from the
  // socket and keeps what follows the line here, where every later read finds it
  // first (far fewer system calls than peeking for each line).
  size_t Pending() const { return rx_end_ - rx_begin_; }
  // One non-blocking receive appended to the read-ahead; the recv result.
  ssize_t ReceiveAhead();
  void DropPending() { rx_begin_ = rx_end_ = 0; }

  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<char[]> rx_;
  size_t rx_begin_ = 0;
  size_t rx_end_ = 0;
  int fd_ = -1;
  bool connected_ = false;
  TAbortSignal cancel_;  // raised by Cancel and Abort
  bool destroying_ = false;
  bool timed_out_ = false;
  bool notification_ok_ = true;
  int32_t last_error_ = 0;
  int32_t platform_error_ = 0;
  bool zero_linger_ = false;               // of the socket in fd_
  int fd_family_ = AF_INET;                // of the socket in fd_
  bool fd_used_ = false;                   // fd_ has been given to connect() already
  std::vector<TNetAddress> peers_;         // resolved addresses; empty = not resolved
  TNetAddress peer_;                       // the one connected to
  uint16_t peer_port_ = 0;                 // host byte order
  std::unique_ptr<TTransport> transport_;  // never null
  bool tls_resumed_ = false;               // of the TLS transport in use
  std::string protocol_;                   // picked in the TLS handshake
  bool attached_ = false;                  // fd_ is no socket but a transport's readiness
  std::string last_status_;
  std::string last_reply_;
  bool timer_enabled_ = false;
  std::chrono::steady_clock::time_point deadline_{};
  std::chrono::steady_clock::time_point last_pump_{};
};

}  // namespace pellora
