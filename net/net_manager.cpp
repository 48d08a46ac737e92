#include "net/net_manager.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "core/time_util.h"
#include "net/net_cli.h"

namespace Velmar {

namespace {

constexpr int64_t kReconnectSpacingS = 5;
constexpr size_t kSendBufferHighBytes = 65536;
constexpr size_t kChunkBytes = 8192;
constexpr int kChunksPerCycle = 8;
constexpr int kCycleMs = 100;
constexpr auto kSendWaitStep = std::chrono::milliseconds(5);

}  // namespace

size_t NetManager::PointerHash::operator()(const NetCli* p) const {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < sizeof(v); ++i) {
    h = (h ^ static_cast<uint8_t>(v >> (8 * i))) * 16777619u;
  }
  return h;
}

NetManager& NetManager::Instance() {
  // Never destroyed: a thread still running at process exit must not find
  // the manager gone.
  static NetManager* const instance = new NetManager();
  return *instance;
}

void NetManager::Start() {
  std::lock_guard<std::mutex> life(lifecycleMutex_);
  if (thread_.joinable()) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = false;
  running_ = true;
  thread_ = std::thread(&NetManager::Run, this);
  threadId_ = thread_.get_id();
}

void NetManager::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> life(lifecycleMutex_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (thread_.joinable() && std::this_thread::get_id() == threadId_) {
        // Joining itself would never end; the thread stops at its cycle end.
        stop_ = true;
        return;
      }
      stop_ = true;
      wake_.notify_all();
      sendSpace_.notify_all();
    }
    thread = std::move(thread_);
  }
  if (thread.joinable()) {
    thread.join();
  }
  std::vector<NetCli*> leaving;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    threadId_ = std::thread::id();
    leaving.swap(clients_);
    registered_.clear();
    for (NetCli* c : leaving) {
      c->Disconnect();
      c->state_ = kNetClosed;
    }
    sendSpace_.notify_all();
  }
  for (NetCli* c : leaving) {
    c->OnRemoved();
  }
}

bool NetManager::IsRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

bool NetManager::IsRegistered(NetCli* client) const {
  return client != nullptr && registered_.count(client) != 0;
}

bool NetManager::Add(NetCli* client, const std::string& host, uint16_t port) {
  if (client == nullptr) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsRegistered(client)) {
    client->Disconnect();
    client->state_ = kNetClosed;
    client->removeFlag_ = 0;
    client->reconnectFlag_ = 0;
    client->suspendedFlag_ = 0;
    client->host_ = host;
    client->port_ = port;
    clients_.push_back(client);
    registered_.insert(client);
    return true;
  }
  client->removeFlag_ = 0;
  if (client->host_ != host || client->port_ != port) {
    client->host_ = host;
    client->port_ = port;
    client->reconnectFlag_ = 1;
  }
  return true;
}

bool NetManager::Register(NetCli* client, const std::string& host, uint16_t port) {
  if (client == nullptr) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (IsRegistered(client)) {
    return false;
  }
  client->host_ = host;
  client->port_ = port;
  clients_.push_back(client);
  registered_.insert(client);
  return true;
}

bool NetManager::SetClientFlag(NetCli* client, uint8_t NetCli::*flag, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsRegistered(client)) {
    return false;
  }
  client->*flag = value;
  return true;
}

bool NetManager::Remove(NetCli* client) { return SetClientFlag(client, &NetCli::removeFlag_, 1); }

bool NetManager::Unregister(NetCli* client) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ || !IsRegistered(client)) {
      return false;
    }
    registered_.erase(client);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
    client->Disconnect();
    client->state_ = kNetClosed;
    sendSpace_.notify_all();
  }
  client->OnRemoved();
  return true;
}

bool NetManager::Reconnect(NetCli* client) { return SetClientFlag(client, &NetCli::reconnectFlag_, 1); }

bool NetManager::SetSuspended(NetCli* client, bool suspended) {
  return SetClientFlag(client, &NetCli::suspendedFlag_, suspended ? 1 : 0);
}

bool NetManager::Send(NetCli* client, const void* bytes, int64_t length) {
  if (client == nullptr || bytes == nullptr || length <= 0) {
    return false;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!IsRegistered(client)) {
      return false;
    }
    if (!client->sendBuffer_) {
      client->sendBuffer_ = std::make_unique<NetCli::SendBuffer>();
      break;
    }
    if (client->sendBuffer_->size() <= kSendBufferHighBytes) {
      break;
    }
    if (client->state_ != kNetConnecting && client->state_ != kNetConnected) {
      return false;
    }
    if (stop_ || std::this_thread::get_id() == threadId_) {
      return false;
    }
    sendSpace_.wait_for(lock, kSendWaitStep);
  }
  const auto* p = static_cast<const uint8_t*>(bytes);
  client->sendBuffer_->bytes.insert(client->sendBuffer_->bytes.end(), p,
                                    p + static_cast<size_t>(length));
  client->pendingSend_ = 1;
  return true;
}

bool NetManager::GetState(NetCli* client, int32_t& state) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsRegistered(client)) {
    return false;
  }
  state = client->state_;
  return true;
}

bool NetManager::InUse(NetCli* client) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return IsRegistered(client) || leaving_.count(client) != 0;
}

bool NetManager::GetLastActivity(NetCli* client, int64_t& seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsRegistered(client)) {
    return false;
  }
  seconds = client->lastActivityS_;
  return true;
}

void NetManager::Run() {
  pthread_setname_np(pthread_self(), "pelorin-net");
  std::vector<uint8_t> receive(kChunkBytes);
  std::vector<NetCli*> active;
  std::vector<NetCli*> removed;
  std::vector<std::pair<int, NetCli*>> watched;  // socket handle -> client
  std::vector<pollfd> fds;

  while (!stop_) {
    // 1. Registry pass: removals, reconnect requests and suspensions.
    active.clear();
    removed.clear();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      size_t kept = 0;
      for (NetCli* c : clients_) {
        if (c->removeFlag_) {
          c->Disconnect();
          c->state_ = kNetClosed;
          registered_.erase(c);
          leaving_.insert(c);
          removed.push_back(c);
          continue;
        }
        clients_[kept++] = c;
        if (c->reconnectFlag_) {
          c->Disconnect();
          c->reconnectFlag_ = 0;
          c->state_ = kNetClosed;
        }
        if (c->suspendedFlag_) {
          c->Disconnect();
          c->state_ = kNetSuspended;
          continue;
        }
        active.push_back(c);
      }
      clients_.resize(kept);
      if (!removed.empty()) {
        sendSpace_.notify_all();
      }
    }
    // 2. Tell the removed clients, without the lock; only then may their
    // owners let them go.
    for (NetCli* c : removed) {
      c->OnRemoved();
    }
    if (!removed.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (NetCli* c : removed) {
        leaving_.erase(c);
      }
    }

    // 3. Connect, close idle sockets, collect the sockets to watch.
    const int64_t now = NowSeconds();
    watched.clear();
    for (NetCli* c : active) {
      if (!c->socket_.Valid()) {
        const int64_t sinceAttempt = now - c->lastConnectAttemptS_;
        if (sinceAttempt > kReconnectSpacingS) {
          std::string host;
          uint16_t port = 0;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            c->lastConnectAttemptS_ = now;
            host = c->host_;
            port = c->port_;
            c->sendBuffer_.reset();
            c->pendingSend_ = 0;
            c->connected_ = 0;
            c->state_ = kNetConnecting;
            sendSpace_.notify_all();
          }
          c->Connect(host, port);
        }
      } else if (c->idleTimeoutS_ != 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t last = std::max(c->lastActivityS_, c->lastConnectAttemptS_);
        if (now - last > c->idleTimeoutS_) {
          c->socket_.Close();
          if (c->suspendOnIdle_) {
            c->suspendedFlag_ = 1;
          }
        }
      }
      if (!c->socket_.Valid()) {
        std::lock_guard<std::mutex> lock(mutex_);
        c->state_ = kNetClosed;
      } else {
        watched.emplace_back(c->socket_.handle(), c);
      }
    }

    // 4. Nothing to watch: pause, so that unresolved hosts never spin.
    if (watched.empty()) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(kCycleMs), [this] { return stop_.load(); });
      continue;
    }

    // 5. Tick each client, then watch reads always, writes while bytes wait
    //    or the connect has not completed.
    std::sort(watched.begin(), watched.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    fds.clear();
    for (const auto& [handle, c] : watched) {
      c->Tick();
      pollfd p{};
      p.fd = handle;
      p.events = POLLIN;
      if (c->pendingSend_ || !c->connected_) {
        p.events |= POLLOUT;
      }
      fds.push_back(p);
    }

    // 6. Wait up to 100 ms, then serve each ready socket.
    const int ready = ::poll(fds.data(), fds.size(), kCycleMs);
    if (ready <= 0) {
      continue;
    }
    for (size_t i = 0; i < watched.size(); ++i) {
      NetCli* c = watched[i].second;
      const int fd = watched[i].first;
      const short re = fds[i].revents;
      if (re == 0) {
        continue;
      }
      if (!c->socket_.Valid() || c->socket_.handle() != fd || (re & POLLNVAL)) {
        c->socket_.Close();
        continue;
      }
      if (!c->connected_) {
        // A refused or failed connect also reports readiness; only a socket
        // without a pending error has really connected.
        int err = 0;
        socklen_t len = sizeof(err);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0 ||
            (re & (POLLIN | POLLOUT)) == 0) {
          c->socket_.Close();
          continue;
        }
      }

      // Write step.
      if (re & POLLOUT) {
        if (!c->connected_) {
          c->connected_ = 1;
          c->OnConnected();
        }
        if (c->pendingSend_) {
          bool emptied = false;
          bool failed = false;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!c->sendBuffer_) {
              c->pendingSend_ = 0;
            } else {
              for (int chunk = 0; chunk < kChunksPerCycle; ++chunk) {
                NetCli::SendBuffer& buf = *c->sendBuffer_;
                const size_t offer = std::min(buf.size(), kChunkBytes);
                if (offer == 0) {
                  c->pendingSend_ = 0;
                  emptied = true;
                  break;
                }
                const ssize_t n = ::send(fd, buf.data(), offer, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                  c->lastActivityS_ = now;
                  c->state_ = kNetConnected;
                  buf.Consume(static_cast<size_t>(n));
                  if (buf.size() == 0) {
                    c->pendingSend_ = 0;
                    emptied = true;
                    break;
                  }
                  if (static_cast<size_t>(n) < offer) {
                    break;
                  }
                } else if (n < 0 && errno == EINTR) {
                  --chunk;
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                  break;
                } else {
                  failed = true;
                  break;
                }
              }
              sendSpace_.notify_all();
            }
          }
          if (failed) {
            c->socket_.Close();
            continue;
          }
          if (emptied) {
            c->OnSent();
          }
        }
      }

      // Read step.
      if (re & (POLLIN | POLLHUP | POLLERR)) {
        if (!c->connected_) {
          c->connected_ = 1;
          c->OnConnected();
        }
        bool gotBytes = false;
        bool closed = false;
        for (int chunk = 0; chunk < kChunksPerCycle; ++chunk) {
          const ssize_t n = ::recv(fd, receive.data(), receive.size(), MSG_DONTWAIT);
          if (n > 0) {
            gotBytes = true;
            c->OnData(receive.data(), static_cast<size_t>(n));
            if (static_cast<size_t>(n) < receive.size()) {
              break;
            }
          } else if (n < 0 && errno == EINTR) {
            --chunk;
          } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
          } else {
            closed = true;
            break;
          }
        }
        if (closed) {
          c->socket_.Close();
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        c->lastActivityS_ = now;
        if (gotBytes && !c->removeFlag_ && !c->reconnectFlag_ && !c->suspendedFlag_) {
          c->state_ = kNetConnected;
        }
      }
    }
  }
}

}  // namespace Velmar
