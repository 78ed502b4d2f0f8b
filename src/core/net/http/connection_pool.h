#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/net/http/connection_source.h"
#include "core/net/http2/h2_connection.h"

namespace pellora {

class TH2Session;

// The connections of a run, shared by its transfers: each request borrows one for
// its origin and gives it back when its reply is read; a connection the reply let
// stay open waits here for the next request to that origin, on any thread. Every
// connection of a pool goes the same way (one proxy or none), so the origin is the
// whole key.
//
// Where the connections offer HTTP/2 (https only), the first connection to an
// origin learns what the server speaks while the other requests to it wait: a
// server that takes HTTP/2 gets every request as a stream of that one connection
// (as many at once as it and Http2.MaxStreams allow); one that does not gets
// HTTP/1.x connections. At most MaxHttp1 HTTP/1.x connections are lent at once;
// a request beyond them waits for one. Thread-safe.
class TConnectionPool {
 public:
  // Makes a new unconnected socket with the run's settings (time-out, proxy, ...).
  using TMaker = std::function<std::unique_ptr<TStreamSocket>()>;
  struct TLimits {
    size_t MaxIdle = 4;  // connections waiting at once; the one idle longest goes first
    size_t MaxHttp1 = std::numeric_limits<size_t>::max();
    bool OffersHttp2 = false;  // the maker's sockets offer HTTP/2 in their TLS handshake
    TH2Connection::TLimits Http2;
  };
  TConnectionPool(TMaker make, bool throughProxy, const TLimits& limits);
  TConnectionPool(TMaker make, bool throughProxy, size_t maxIdle)
      : TConnectionPool(std::move(make), throughProxy, IdleOnly(maxIdle)) {}
  ~TConnectionPool();
  TConnectionPool(const TConnectionPool&) = delete;
  TConnectionPool& operator=(const TConnectionPool&) = delete;

  bool ThroughProxy() const { return through_proxy_; }
  // A stream of the origin's HTTP/2 connection, or a kept connection to `origin`
  // that may carry a request now (`reused` set either way), else a new unconnected
  // socket. `fresh`: no kept HTTP/1.x connection (the last one failed).
  std::unique_ptr<TStreamSocket> Lend(const std::string& origin, bool& reused, bool fresh = false);
  // A socket Lend gave unconnected now stands. When its server took HTTP/2 the
  // socket becomes the origin's HTTP/2 connection (taken from `socket`) and a
  // stream of it is returned; otherwise null, and the socket stays the caller's.
  std::unique_ptr<TStreamSocket> Connected(const std::string& origin,
                                           std::unique_ptr<TStreamSocket>& socket);
  // Takes a lent socket back: kept for `origin` when `keep` and still connected,
  // else closed. `stream`: it was a stream of an HTTP/2 connection.
  void TakeBack(const std::string& origin, std::unique_ptr<TStreamSocket> socket, bool keep,
                bool stream = false);
  // Connections waiting for a request.
  size_t IdleCount() const;
  // HTTP/2 connections in use.
  size_t Http2Connections() const;
  // Ends every wait for a connection or a stream, now and from now on (the run is
  // aborted): Lend raises EAbortError instead. Nothing else ends a wait: a request
  // waits as long as the transfers before it take. Any thread.
  void AbortWaits();

 private:
  static TLimits IdleOnly(size_t maxIdle) {
    TLimits limits;
    limits.MaxIdle = maxIdle;
    return limits;
  }
  // What the pool knows of an https origin's protocol.
  struct TOrigin {
    enum class TState { Unknown, Learning, Http1, Http2 } State = TState::Unknown;
    const TStreamSocket* Learner = nullptr;  // the connection that learns it
    std::shared_ptr<TH2Session> Session;
  };
  // Waits for a change (a stream or connection freed, a protocol learnt) under `lock`;
  // EAbortError when the run is aborted.
  void AwaitChange(std::unique_lock<std::mutex>& lock);
  // An idle kept connection to `origin` that may carry a request now, or null.
  std::unique_ptr<TStreamSocket> TakeIdle(std::unique_lock<std::mutex>& lock,
                                          const std::string& origin);

  const TMaker make_;
  const bool through_proxy_;
  const TLimits limits_;
  // The lock of the pool's state, and what its waits wait for; shared with the
  // HTTP/2 sessions, which tell of their changes from their own threads, also
  // after the pool is gone.
  struct TSync {
    std::mutex Mutex;
    std::condition_variable Changed;
  };
  const std::shared_ptr<TSync> sync_ = std::make_shared<TSync>();
  std::mutex& mutex_ = sync_->Mutex;
  std::condition_variable& changed_ = sync_->Changed;
  // Oldest first.
  std::vector<std::pair<std::string, std::unique_ptr<TStreamSocket>>> idle_;
  size_t lent_http1_ = 0;
  bool aborted_ = false;
  std::map<std::string, TOrigin> origins_;
  // Sessions that ended or go away, kept until they are done.
  std::vector<std::shared_ptr<TH2Session>> retired_;
};

// What one exchange borrows through: a connection of the pool at a time. Every
// connection it lends does its TLS handshakes with the lender's own context (see
// TStreamSocket::TlsContext), whichever thread made it: the sessions one thread's
// handshakes kept are resumed by its later ones.
class TPoolLender final : public TConnectionSource {
 public:
  explicit TPoolLender(TConnectionPool& pool) : pool_(pool) {}
  ~TPoolLender() override { GiveBack(false); }
  TPoolLender(const TPoolLender&) = delete;
  TPoolLender& operator=(const TPoolLender&) = delete;

  bool ThroughProxy() const override { return pool_.ThroughProxy(); }
  TStreamSocket& Borrow(const std::string& origin, bool& reused, bool fresh) override;
  TStreamSocket& Established(TStreamSocket& link) override;
  void GiveBack(bool keep) override;

 private:
  TConnectionPool& pool_;
  std::unique_ptr<TStreamSocket> lent_;
  bool stream_ = false;  // lent_ is a stream of an HTTP/2 connection
  std::string origin_;
  std::shared_ptr<TTlsContext> tls_;  // null until a handshake made one
};

}  // namespace pellora
