#include "core/net/http/connection_pool.h"

#include <cstdlib>

#include "core/net/http2/h2_session.h"

namespace pellora {

namespace {

// The failure of a request to `origin` ("https://host[:port]") whose HTTP/2 server
// allows no streams on its connection.
TSockCause NoStreamsCause(const std::string& origin) {
  std::string host = origin.substr(origin.find("://") + 3);
  uint32_t port = 443;
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    port = static_cast<uint32_t>(std::strtoul(host.c_str() + colon + 1, nullptr, 10));
    host.erase(colon);
  }
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  TSockCause cause;
  cause.Kind = TSockCause::TKind::Http2Failed;
  cause.Peer = host;
  cause.Port = port;
  cause.Detail = "the server allows no streams on its connection";
  return cause;
}

}  // namespace

TConnectionPool::TConnectionPool(TMaker make, bool throughProxy, const TLimits& limits)
    : make_(std::move(make)), through_proxy_(throughProxy), limits_(limits) {}

TConnectionPool::~TConnectionPool() {
  // Sessions end (and join their threads) outside the lock: their last word may
  // call back into the pool.
  std::vector<std::shared_ptr<TH2Session>> sessions;
  {
    std::lock_guard lock(mutex_);
    for (auto& [origin, state] : origins_) {
      if (state.Session) sessions.push_back(std::move(state.Session));
    }
    for (auto& session : retired_) sessions.push_back(std::move(session));
    retired_.clear();
  }
  sessions.clear();
}

void TConnectionPool::AwaitChange(std::unique_lock<std::mutex>& lock) {
  if (!aborted_) changed_.wait(lock);
  if (aborted_) {
    TSockCause cause;
    cause.Kind = TSockCause::TKind::Canceled;
    throw EAbortError("Socket send aborted", cause);
  }
}

void TConnectionPool::AbortWaits() {
  {
    std::lock_guard lock(mutex_);
    aborted_ = true;
  }
  changed_.notify_all();
}

std::unique_ptr<TStreamSocket> TConnectionPool::TakeIdle(std::unique_lock<std::mutex>& lock,
                                                         const std::string& origin) {
  for (;;) {
    std::unique_ptr<TStreamSocket> kept;
    // The one given back last: the least likely to have been closed by its server.
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
      if (it->first != origin) continue;
      kept = std::move(it->second);
      idle_.erase(std::next(it).base());
      break;
    }
    if (!kept) return nullptr;
    // Outside the lock: it may read what the server sent meanwhile. A connection the
    // server closed, or one holding bytes nobody asked for, is dropped.
    lock.unlock();
    const bool ready = kept->ReadyForReuse();
    if (!ready) kept.reset();
    lock.lock();
    if (ready) return kept;
  }
}

std::unique_ptr<TStreamSocket> TConnectionPool::Lend(const std::string& origin, bool& reused,
                                                     bool fresh) {
  reused = false;
  const bool http2 = limits_.OffersHttp2 && origin.starts_with("https://");
  std::vector<std::shared_ptr<TH2Session>> ended;  // let go of outside the lock
  std::unique_lock lock(mutex_);
  for (;;) {
    bool learns = false;
    if (http2) {
      TOrigin& state = origins_[origin];
      if (state.State == TOrigin::TState::Http2) {
        const TH2Session::TRoom room = state.Session->Room();
        if (room == TH2Session::TRoom::Free) {
          std::shared_ptr<TH2Session> session = state.Session;
          lock.unlock();
          ended.clear();
          std::unique_ptr<TStreamSocket> stream = session->OpenStream();
          // Let go of outside the lock: it may be the last hold on an ended session,
          // whose thread tells the pool of its end.
          session.reset();
          if (stream) {
            reused = true;
            return stream;
          }
          lock.lock();  // another request took the room meanwhile
          continue;
        }
        if (room == TH2Session::TRoom::NoneEver) {
          throw ESockError("HTTP/2 server allows no streams", NoStreamsCause(origin));
        }
        if (room == TH2Session::TRoom::Full) {
          AwaitChange(lock);
          continue;
        }
        // It failed or goes away: the next connection learns the protocol anew.
        retired_.push_back(std::move(state.Session));
        state = TOrigin{};
        // Those whose streams are all done are let go of.
        std::erase_if(retired_, [&](std::shared_ptr<TH2Session>& session) {
          if (session->OpenStreams() > 0) return false;
          ended.push_back(std::move(session));
          return true;
        });
      }
      if (state.State == TOrigin::TState::Learning) {
        AwaitChange(lock);
        continue;
      }
      learns = state.State == TOrigin::TState::Unknown;
    }
    if (lent_http1_ >= limits_.MaxHttp1) {
      AwaitChange(lock);
      continue;
    }
    // This request's place, held while a kept connection is checked (outside the
    // lock) or a new one is made.
    ++lent_http1_;
    if (!fresh && !learns) {
      if (std::unique_ptr<TStreamSocket> kept = TakeIdle(lock, origin)) {
        reused = true;
        lock.unlock();
        ended.clear();
        return kept;
      }
    }
    if (learns) origins_[origin].State = TOrigin::TState::Learning;
    lock.unlock();
    ended.clear();
    std::unique_ptr<TStreamSocket> socket;
    try {
      socket = make_();
    } catch (...) {
      lock.lock();
      --lent_http1_;
      if (learns) origins_[origin] = TOrigin{};
      changed_.notify_all();
      throw;
    }
    if (learns) {
      lock.lock();
      origins_[origin].Learner = socket.get();
    }
    return socket;
  }
}

std::unique_ptr<TStreamSocket> TConnectionPool::Connected(const std::string& origin,
                                                          std::unique_ptr<TStreamSocket>& socket) {
  std::unique_lock lock(mutex_);
  const auto found = origins_.find(origin);
  const bool learner = found != origins_.end() && found->second.Learner == socket.get();
  if (socket->NegotiatedProtocol() != "h2") {
    if (learner) {
      found->second.State = TOrigin::TState::Http1;
      found->second.Learner = nullptr;
      changed_.notify_all();
    }
    return nullptr;
  }
  // The connection is the session's from here on: it is no HTTP/1.x connection.
  --lent_http1_;
  lock.unlock();
  std::shared_ptr<TH2Session> session;
  std::unique_ptr<TStreamSocket> stream;
  try {
    session = TH2Session::Start(std::move(socket), limits_.Http2, [sync = sync_] {
      { std::lock_guard notified(sync->Mutex); }
      sync->Changed.notify_all();
    });
    stream = session->OpenStream();
    if (!stream) throw ESockError("HTTP/2 connection takes no stream");
  } catch (...) {
    lock.lock();
    if (learner) origins_[origin] = TOrigin{};
    changed_.notify_all();
    lock.unlock();
    stream.reset();
    session.reset();
    throw;
  }
  lock.lock();
  TOrigin& state = origins_[origin];
  if (state.Session) retired_.push_back(std::move(state.Session));
  state.State = TOrigin::TState::Http2;
  state.Learner = nullptr;
  state.Session = std::move(session);
  changed_.notify_all();
  return stream;
}

void TConnectionPool::TakeBack(const std::string& origin, std::unique_ptr<TStreamSocket> socket,
                               bool keep, bool stream) {
  if (!socket) return;
  std::unique_ptr<TStreamSocket> dropped;
  {
    std::lock_guard lock(mutex_);
    if (!stream) {
      --lent_http1_;
      const auto found = origins_.find(origin);
      if (found != origins_.end() && found->second.Learner == socket.get()) {
        // It failed before it learnt anything: the next request tries again.
        found->second = TOrigin{};
      }
      if (keep && socket->Connected()) {
        idle_.emplace_back(origin, std::move(socket));
        if (idle_.size() > limits_.MaxIdle) {
          dropped = std::move(idle_.front().second);
          idle_.erase(idle_.begin());
        }
      }
    }
    changed_.notify_all();
  }
  // Closed (by its destructor) outside the lock: a TLS close may write to the
  // socket, and a stream's end tells its session, which may call back.
  socket.reset();
  dropped.reset();
}

size_t TConnectionPool::IdleCount() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

size_t TConnectionPool::Http2Connections() const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const auto& [origin, state] : origins_) count += state.Session ? 1 : 0;
  return count;
}

TStreamSocket& TPoolLender::Borrow(const std::string& origin, bool& reused, bool fresh) {
  GiveBack(false);
  lent_ = pool_.Lend(origin, reused, fresh);
  stream_ = lent_->EndsReply();
  origin_ = origin;
  if (!stream_) lent_->TlsContext = tls_;
  return *lent_;
}

TStreamSocket& TPoolLender::Established(TStreamSocket& link) {
  if (lent_.get() != &link || stream_) return link;
  if (lent_->TlsContext) tls_ = lent_->TlsContext;
  if (std::unique_ptr<TStreamSocket> stream = pool_.Connected(origin_, lent_)) {
    lent_ = std::move(stream);
    stream_ = true;
  }
  return *lent_;
}

void TPoolLender::GiveBack(bool keep) {
  if (!lent_) return;
  if (!stream_ && lent_->TlsContext) tls_ = lent_->TlsContext;
  pool_.TakeBack(origin_, std::move(lent_), keep && !stream_, stream_);
  stream_ = false;
}

}  // namespace pellora
