#include "core/net/http/connection_pool.h"

namespace pellora {

TConnectionPool::TConnectionPool(TMaker make, bool throughProxy, size_t maxIdle)
    : make_(std::move(make)), through_proxy_(throughProxy), max_idle_(maxIdle) {}

std::unique_ptr<TStreamSocket> TConnectionPool::Lend(const std::string& origin, bool& reused) {
  reused = false;
  for (;;) {
    std::unique_ptr<TStreamSocket> kept;
    {
      std::lock_guard lock(mutex_);
      // The one given back last: the least likely to have been closed by its server.
      for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
        if (it->first != origin) continue;
        kept = std::move(it->second);
        idle_.erase(std::next(it).base());
        break;
      }
    }
    if (!kept) break;
    // Outside the lock: it may read what the server sent meanwhile. A connection the
    // server closed, or one holding bytes nobody asked for, is dropped.
    if (kept->ReadyForReuse()) {
      reused = true;
      return kept;
    }
  }
  return make_();
}

void TConnectionPool::TakeBack(const std::string& origin, std::unique_ptr<TStreamSocket> socket,
                               bool keep) {
  if (!socket) return;
  std::unique_ptr<TStreamSocket> dropped;
  if (!keep || !socket->Connected()) {
    dropped = std::move(socket);
  } else {
    std::lock_guard lock(mutex_);
    idle_.emplace_back(origin, std::move(socket));
    if (idle_.size() > max_idle_) {
      dropped = std::move(idle_.front().second);
      idle_.erase(idle_.begin());
    }
  }
  // Closed (by its destructor) outside the lock: a TLS close may write to the socket.
  dropped.reset();
}

size_t TConnectionPool::IdleCount() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

TStreamSocket& TPoolLender::Borrow(const std::string& origin, bool& reused) {
  GiveBack(false);
  lent_ = pool_.Lend(origin, reused);
  origin_ = origin;
  lent_->TlsContext = tls_;
  return *lent_;
}

void TPoolLender::GiveBack(bool keep) {
  if (!lent_) return;
  if (lent_->TlsContext) tls_ = lent_->TlsContext;
  pool_.TakeBack(origin_, std::move(lent_), keep);
}

}  // namespace pellora
