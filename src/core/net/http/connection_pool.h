#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/net/http/connection_source.h"

namespace pellora {

// The connections of a run, shared by its transfers: each request borrows one for
// its origin and gives it back when its reply is read; a connection the reply let
// stay open waits here for the next request to that origin, on any thread. Every
// connection of a pool goes the same way (one proxy or none), so the origin is the
// whole key. Thread-safe.
class TConnectionPool {
 public:
  // Makes a new unconnected socket with the run's settings (time-out, proxy, ...).
  using TMaker = std::function<std::unique_ptr<TStreamSocket>()>;
  // At most `maxIdle` connections wait at once; the one idle longest goes first.
  TConnectionPool(TMaker make, bool throughProxy, size_t maxIdle);
  TConnectionPool(const TConnectionPool&) = delete;
  TConnectionPool& operator=(const TConnectionPool&) = delete;

  bool ThroughProxy() const { return through_proxy_; }
  // A kept connection to `origin` that may carry a request now (`reused` set), else
  // a new unconnected socket.
  std::unique_ptr<TStreamSocket> Lend(const std::string& origin, bool& reused);
  // Takes a lent socket back: kept for `origin` when `keep` and still connected,
  // else closed.
  void TakeBack(const std::string& origin, std::unique_ptr<TStreamSocket> socket, bool keep);
  // Connections waiting for a request.
  size_t IdleCount() const;

 private:
  const TMaker make_;
  const bool through_proxy_;
  const size_t max_idle_;
  mutable std::mutex mutex_;
  // Oldest first.
  std::vector<std::pair<std::string, std::unique_ptr<TStreamSocket>>> idle_;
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
  TStreamSocket& Borrow(const std::string& origin, bool& reused) override;
  void GiveBack(bool keep) override;

 private:
  TConnectionPool& pool_;
  std::unique_ptr<TStreamSocket> lent_;
  std::string origin_;
  std::shared_ptr<TTlsContext> tls_;  // null until a handshake made one
};

}  // namespace pellora
