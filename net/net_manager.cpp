#include "net/net_manager.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/file_util.h"
#include "core/time_util.h"
#include "net/http_cli.h"
#include "net/net_cli.h"

namespace Velmar {

namespace {

// Links that ended in a row without proving well, counted no further: the
// wait has long reached its longest by then.
constexpr int kMostFailuresCounted = 16;
constexpr size_t kSendBufferHighBytes = 65536;
constexpr size_t kChunkBytes = 8192;
constexpr int kChunksPerCycle = 8;
constexpr int kCycleMs = 100;
// While a client holds back its reads, the thread looks again this often,
// so that it reads on soon after the client has caught up.
constexpr int kHeldBackCycleMs = 10;
constexpr auto kSendWaitStep = std::chrono::milliseconds(5);

// What Send does with a client's queue as it stands.
enum class SendVerdict { kAppend, kRefuse, kWait };

}  // namespace

void NetManager::SendBuffer::Consume(size_t n) {
  head += n;
  if (head >= bytes.size()) {
    bytes.clear();
    head = 0;
  } else if (head > 65536 && head * 2 > bytes.size()) {
    // Compact once the consumed front outweighs what is left.
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
  }
}

size_t NetManager::PointerHash::operator()(const NetCli* p) const {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < sizeof(v); ++i) {
    h = (h ^ static_cast<uint8_t>(v >> (8 * i))) * 16777619u;
  }
  return h;
}

int64_t NetManager::ReconnectWaitS(int failures) {
  int64_t wait = kFirstReconnectWaitS;
  for (int i = 1; i < failures && wait < kLongestReconnectWaitS; ++i) wait *= 2;
  return std::min(wait, kLongestReconnectWaitS);
}

NetManager& NetManager::Instance() {
  // Never destroyed: a thread still running at process exit must not find
  // the manager gone.
  static NetManager* const instance = new NetManager();
  return *instance;
}

void NetManager::Start() {
  MutexLock life(lifecycleMutex_);
  if (thread_.joinable()) {
    return;
  }
  MutexLock lock(mutex_);
  stop_ = false;
  running_ = true;
  thread_ = std::thread(&NetManager::Run, this);
  threadId_ = thread_.get_id();
}

void NetManager::Stop() {
  std::thread thread;
  {
    MutexLock life(lifecycleMutex_);
    {
      MutexLock lock(mutex_);
      if (thread_.joinable() && std::this_thread::get_id() == threadId_) {
        // Joining itself would never end; the thread stops at its cycle end.
        stop_ = true;
        return;
      }
      stop_ = true;
      wake_.NotifyAll();
      sendSpace_.NotifyAll();
    }
    thread = std::move(thread_);
  }
  if (thread.joinable()) {
    thread.join();
  }
  std::vector<NetCli*> leaving;
  {
    MutexLock lock(mutex_);
    running_ = false;
    threadId_ = std::thread::id();
    for (const auto& r : clients_) {
      ResetConnection(*r, kNetClosed);
      leaving.push_back(r->client);
    }
    clients_.clear();
    registered_.clear();
    sendSpace_.NotifyAll();
  }
  for (NetCli* c : leaving) {
    c->OnRemoved();
  }
}

bool NetManager::IsRunning() const {
  MutexLock lock(mutex_);
  return running_;
}

NetManager::ClientRecord* NetManager::Find(NetCli* client) const {
  if (client == nullptr) {
    return nullptr;
  }
  auto it = registered_.find(client);
  return it == registered_.end() ? nullptr : it->second;
}

NetManager::ClientRecord* NetManager::FindStaying(NetCli* client) const {
  ClientRecord* r = Find(client);
  return r == nullptr || r->leaving ? nullptr : r;
}

void NetManager::Enlist(NetCli* client, const std::string& host, uint16_t port) {
  auto record = std::make_unique<ClientRecord>(client);
  record->host = host;
  record->port = port;
  // ForgetRemoved leaves the new record in place of a leaving one.
  registered_.insert_or_assign(client, record.get());
  clients_.push_back(std::move(record));
}

void NetManager::Delist(NetCli* client) {
  registered_.erase(client);
  clients_.erase(
      std::remove_if(clients_.begin(), clients_.end(), [client](const auto& r) { return r->client == client; }),
      clients_.end());
}

void NetManager::ResetConnection(ClientRecord& r, int32_t state) {
  r.client->Disconnect();
  r.sendBuffer.reset();
  r.lastConnectAttemptS = 0;
  r.lastActivityS = 0;
  r.linkEndS = 0;
  r.linkOpen = false;
  r.proven = false;
  r.pendingSend = 0;
  r.state = state;
}

void NetManager::EndLink(ClientRecord& r, int64_t atS, bool peerFailed) {
  if (!r.linkOpen) return;  // ended already (a failure and a drop asked for it)
  r.linkOpen = false;
  // A link that proved well and then failed through its peer (refused, a
  // stall) still counts: a peer that answers the login and then misbehaves
  // must not be called every few seconds.
  r.failures = r.proven && !peerFailed ? 0 : std::min(r.failures + 1, kMostFailuresCounted);
  r.proven = false;
  r.linkEndS = atS;
}

bool NetManager::Add(NetCli* client, const std::string& host, uint16_t port) {
  if (client == nullptr) {
    return false;
  }
  MutexLock lock(mutex_);
  // A pending removal can still be called off, but one the thread has already
  // carried out cannot: reviving that record would leave the client out of
  // the registry once its OnRemoved returns, with Add having said yes.
  ClientRecord* r = FindStaying(client);
  if (r == nullptr) {
    // A fresh record starts closed, with no flags, queue or times. The
    // thread closed a leaving client's socket in its pass and touches it no
    // more.
    client->Disconnect();
    Enlist(client, host, port);
    return true;
  }
  r->removeFlag = 0;
  if (r->host != host || r->port != port) {
    r->host = host;
    r->port = port;
    r->reconnectFlag = 1;
  }
  return true;
}

bool NetManager::Register(NetCli* client, const std::string& host, uint16_t port) {
  if (client == nullptr) {
    return false;
  }
  MutexLock lock(mutex_);
  if (FindStaying(client) != nullptr) {
    return false;
  }
  Enlist(client, host, port);
  return true;
}

bool NetManager::SetClientFlag(NetCli* client, uint8_t ClientRecord::*flag, uint8_t value) {
  MutexLock lock(mutex_);
  ClientRecord* r = Find(client);
  if (r == nullptr) {
    return false;
  }
  // The flags are guarded by mutex_, held here; the analysis cannot follow a
  // member pointer.
  [&]() NO_THREAD_SAFETY_ANALYSIS { r->*flag = value; }();
  return true;
}

bool NetManager::Remove(NetCli* client) { return SetClientFlag(client, &ClientRecord::removeFlag, 1); }

bool NetManager::Unregister(NetCli* client) {
  {
    MutexLock lock(mutex_);
    ClientRecord* r = Find(client);
    if (running_ || r == nullptr) {
      return false;
    }
    ResetConnection(*r, kNetClosed);
    Delist(client);
    sendSpace_.NotifyAll();
  }
  client->OnRemoved();
  return true;
}

bool NetManager::Reconnect(NetCli* client) { return SetClientFlag(client, &ClientRecord::reconnectFlag, 1); }

bool NetManager::Disconnect(NetCli* client) {
  MutexLock lock(mutex_);
  ClientRecord* r = Find(client);
  if (r == nullptr) return false;
  // The link ends when the client refuses its peer, not when the thread
  // comes round to closing it.
  if (!r->disconnectFlag) r->disconnectAtS = NowSeconds();
  r->disconnectFlag = 1;
  return true;
}

bool NetManager::Proven(NetCli* client) {
  MutexLock lock(mutex_);
  ClientRecord* r = Find(client);
  if (r == nullptr) return false;
  if (r->linkOpen) r->proven = true;
  return true;
}

bool NetManager::SetSuspended(NetCli* client, bool suspended) {
  return SetClientFlag(client, &ClientRecord::suspendedFlag, suspended ? 1 : 0);
}

bool NetManager::SuspendAndWait(NetCli* client, int64_t limitMs) {
  if (!SetSuspended(client, true)) {
    return true;
  }
  // The thread closes a suspended client at the start of its next cycle,
  // after the reads of the cycle under way.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    {
      MutexLock lock(mutex_);
      if (running_ && std::this_thread::get_id() == threadId_) {
        return false;
      }
      const ClientRecord* r = Find(client);
      if (!running_ || r == nullptr || r->state == kNetSuspended) {
        return true;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool NetManager::Send(NetCli* client, const void* bytes, int64_t length) { return Queue(client, bytes, length, true); }

bool NetManager::TrySend(NetCli* client, const void* bytes, int64_t length) {
  return Queue(client, bytes, length, false);
}

bool NetManager::Queue(NetCli* client, const void* bytes, int64_t length, bool wait) {
  if (client == nullptr || bytes == nullptr || length <= 0) {
    return false;
  }
  MutexLock lock(mutex_);
  auto verdict = [&]() REQUIRES(mutex_) {
    const ClientRecord* r = Find(client);
    if (r == nullptr) {
      return SendVerdict::kRefuse;
    }
    if (!r->sendBuffer || r->sendBuffer->size() <= kSendBufferHighBytes) {
      return SendVerdict::kAppend;
    }
    if (r->state != kNetConnecting && r->state != kNetConnected) {
      return SendVerdict::kRefuse;
    }
    if (!wait || stop_ || std::this_thread::get_id() == threadId_) {
      return SendVerdict::kRefuse;
    }
    return SendVerdict::kWait;
  };
  // Stop and every drain notify; the short step also notices a client that
  // closed meanwhile.
  while (!sendSpace_.WaitFor(lock, kSendWaitStep, [&]() REQUIRES(mutex_) { return verdict() != SendVerdict::kWait; })) {
  }
  if (verdict() == SendVerdict::kRefuse) {
    return false;
  }
  ClientRecord& r = *Find(client);
  if (!r.sendBuffer) {
    r.sendBuffer = std::make_unique<SendBuffer>();
  }
  const auto* p = static_cast<const uint8_t*>(bytes);
  r.sendBuffer->bytes.insert(r.sendBuffer->bytes.end(), p, p + static_cast<size_t>(length));
  r.pendingSend = 1;
  return true;
}

bool NetManager::GetState(NetCli* client, int32_t& state) {
  MutexLock lock(mutex_);
  const ClientRecord* r = Find(client);
  if (r == nullptr) {
    return false;
  }
  state = r->state;
  return true;
}

bool NetManager::InUse(NetCli* client) const {
  MutexLock lock(mutex_);
  return Find(client) != nullptr;
}

bool NetManager::GetLastActivity(NetCli* client, int64_t& seconds) {
  MutexLock lock(mutex_);
  const ClientRecord* r = Find(client);
  if (r == nullptr) {
    return false;
  }
  seconds = r->lastActivityS;
  return true;
}

bool NetManager::GetAddress(NetCli* client, std::string& host, uint16_t& port) {
  MutexLock lock(mutex_);
  const ClientRecord* r = Find(client);
  if (r == nullptr) {
    return false;
  }
  host = r->host;
  port = r->port;
  return true;
}

void NetManager::Run() {
  pthread_setname_np(pthread_self(), "pelorin-net");
  std::vector<uint8_t> receive(kChunkBytes);
  std::vector<std::unique_ptr<ClientRecord>> removed;
  std::vector<Watched> watched;
  std::vector<pollfd> fds;

  while (!stop_) {
    ++cycles_;
    // 1. Registry pass: removals, reconnect requests and suspensions.
    removed.clear();
    const std::vector<ClientRecord*> active = RegistryPass(removed);
    // 2. Tell the removed clients, without the lock, then forget them. They
    //    stay findable until told, so an owner that waits for a client to
    //    leave the registry never frees it while it is being told.
    for (const std::unique_ptr<ClientRecord>& r : removed) {
      r->client->OnRemoved();
    }
    ForgetRemoved(removed);

    // 3. Connect, close idle sockets, collect the sockets to watch.
    const int64_t now = NowSeconds();
    watched.clear();
    for (ClientRecord* r : active) {
      const int handle = PrepareSocket(*r, now);
      if (handle >= 0) {
        watched.push_back(Watched{handle, r});
      }
    }

    // 4. Nothing to watch: pause, so that unresolved hosts never spin.
    if (watched.empty()) {
      MutexLock lock(mutex_);
      wake_.WaitFor(lock, std::chrono::milliseconds(kCycleMs), [this] { return stop_.load(); });
      continue;
    }

    // 5. Tick each client, then watch reads always, writes while bytes wait
    //    or the connect has not completed.
    std::sort(watched.begin(), watched.end(), [](const Watched& a, const Watched& b) { return a.handle < b.handle; });
    FillPollSet(watched, fds);

    // 6. Wait up to 100 ms (less while a client holds back its reads), then
    //    serve each ready socket.
    const bool heldBack = std::any_of(fds.begin(), fds.end(), [](const pollfd& p) { return !(p.events & POLLIN); });
    const int ready = ::poll(fds.data(), fds.size(), heldBack ? kHeldBackCycleMs : kCycleMs);
    if (ready <= 0) {
      continue;
    }
    for (size_t i = 0; i < watched.size(); ++i) {
      if (fds[i].revents != 0) {
        ServeReady(watched[i], fds[i].events, fds[i].revents, now, receive);
      }
    }
  }
}

std::vector<NetManager::ClientRecord*> NetManager::RegistryPass(std::vector<std::unique_ptr<ClientRecord>>& removed) {
  std::vector<ClientRecord*> active;
  MutexLock lock(mutex_);
  size_t kept = 0;
  for (size_t i = 0; i < clients_.size(); ++i) {
    ClientRecord& r = *clients_[i];
    if (r.removeFlag) {
      ResetConnection(r, kNetClosed);
      r.leaving = true;
      removed.push_back(std::move(clients_[i]));
      continue;
    }
    if (kept != i) {
      clients_[kept] = std::move(clients_[i]);
    }
    ++kept;
    if (r.reconnectFlag) {
      ResetConnection(r, kNetClosed);
      r.reconnectFlag = 0;
      r.disconnectFlag = 0;
    } else if (r.disconnectFlag) {
      // A link the client refused ends as a failed one: its end counts
      // towards the growing wait, which the next attempt waits.
      EndLink(r, r.disconnectAtS, true);
      const int64_t attemptS = r.lastConnectAttemptS;
      const int64_t endS = r.linkEndS;
      ResetConnection(r, kNetClosed);
      r.lastConnectAttemptS = attemptS;
      r.linkEndS = endS;
      r.disconnectFlag = 0;
    }
    if (r.suspendedFlag) {
      ResetConnection(r, kNetSuspended);
      continue;
    }
    active.push_back(&r);
  }
  clients_.resize(kept);
  return active;
}

void NetManager::ForgetRemoved(std::vector<std::unique_ptr<ClientRecord>>& removed) {
  if (removed.empty()) {
    return;
  }
  MutexLock lock(mutex_);
  for (const std::unique_ptr<ClientRecord>& r : removed) {
    auto it = registered_.find(r->client);
    if (it != registered_.end() && it->second == r.get()) {
      registered_.erase(it);
    }
  }
  removed.clear();
  sendSpace_.NotifyAll();
}

int NetManager::PrepareSocket(ClientRecord& r, int64_t now) {
  NetCli& c = *r.client;
  if (c.socket_.Valid() && !c.TakesData()) {
    // Held back by the client itself: the time is not the peer's.
    r.pace.reset();
    MutexLock lock(mutex_);
    r.lastActivityS = now;
  }
  if (!c.socket_.Valid()) {
    StartConnect(r, now);
  } else if (DropStalledReply(r, now)) {
  } else if (c.idleTimeoutS_ != 0) {
    bool idle = false;
    {
      MutexLock lock(mutex_);
      const int64_t last = std::max(r.lastActivityS, r.lastConnectAttemptS);
      idle = now - last > c.idleTimeoutS_;
      if (idle && c.suspendOnIdle_) {
        r.suspendedFlag = 1;
      }
    }
    if (idle) {
      const std::string limit = std::to_string(c.idleTimeoutS_) + " s";
      DropConnection(r, c.connected_ ? "no traffic for more than " + limit : "no answer within " + limit, true, now);
    }
  }
  if (!c.socket_.Valid()) {
    MutexLock lock(mutex_);
    r.state = kNetClosed;
    return -1;
  }
  return c.socket_.handle();
}

void NetManager::StartConnect(ClientRecord& r, int64_t now) {
  // Asked without the lock, as every client operation.
  const int64_t ownDelayS = r.client->ReconnectDelayS();
  std::string host;
  uint16_t port = 0;
  {
    MutexLock lock(mutex_);
    // A negative difference (the clock went back) waits no longer.
    if (r.linkEndS != 0 && now - r.linkEndS >= 0 && now - r.linkEndS <= ReconnectWaitS(r.failures)) {
      return;
    }
    if (ownDelayS > 0 && now - r.lastConnectAttemptS <= ownDelayS) {
      return;
    }
    r.lastConnectAttemptS = now;
    r.linkOpen = true;
    r.proven = false;
    r.pace.reset();
    r.unfinishedBytes = 0;
    host = r.host;
    port = r.port;
    r.sendBuffer.reset();
    r.pendingSend = 0;
    r.client->connected_ = 0;
    r.state = kNetConnecting;
    sendSpace_.NotifyAll();
  }
  const NetCli::ConnectResult result = r.client->Connect(host, port);
  MutexLock lock(mutex_);
  if (result == NetCli::ConnectResult::kUnresolved) {
    // Ask again next cycle rather than after the wait: no link was tried.
    r.lastConnectAttemptS = 0;
    r.linkOpen = false;
  } else if (result == NetCli::ConnectResult::kFailed) {
    EndLink(r, now, false);
  }
}

void NetManager::FillPollSet(const std::vector<Watched>& watched, std::vector<pollfd>& fds) {
  fds.clear();
  for (const Watched& w : watched) {
    NetCli& c = *w.record->client;
    c.Tick();
    pollfd p{};
    p.fd = w.handle;
    p.events = c.TakesData() ? POLLIN : 0;
    if (w.record->pendingSend || !c.connected_) {
      p.events |= POLLOUT;
    }
    // A socket left unread is not watched at all: a peer that hung up
    // would otherwise wake the thread at once, cycle after cycle.
    if (p.events == 0) p.fd = -1;
    fds.push_back(p);
  }
}

void NetManager::ServeReady(const Watched& w, short asked, short re, int64_t now, std::vector<uint8_t>& receive) {
  ClientRecord& r = *w.record;
  NetCli& c = *r.client;
  const int fd = w.handle;
  if (!c.socket_.Valid() || c.socket_.handle() != fd || (re & POLLNVAL)) {
    c.socket_.Close();
    return;
  }
  if (!c.connected_) {
    // A refused or failed connect also reports readiness; only a socket
    // without a pending error has really connected.
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0 || (re & (POLLIN | POLLOUT)) == 0) {
      DropConnection(r, err != 0 ? std::strerror(err) : "the connection failed", false, now);
      return;
    }
  }
  if ((re & POLLOUT) && !WriteStep(r, fd, now)) {
    return;
  }
  // A socket the client holds back is read once it takes data again.
  if ((asked & POLLIN) && (re & (POLLIN | POLLHUP | POLLERR))) {
    ReadStep(r, fd, now, receive);
  }
}

bool NetManager::WriteStep(ClientRecord& r, int fd, int64_t now) {
  NetCli& c = *r.client;
  if (!c.connected_) {
    c.connected_ = 1;
    c.OnConnected();
  }
  if (!r.pendingSend) {
    return true;
  }
  bool emptied = false;
  bool sent = true;
  std::string failure;
  {
    MutexLock lock(mutex_);
    if (!r.sendBuffer) {
      r.pendingSend = 0;
    } else {
      sent = SendChunks(r, fd, now, emptied, failure);
      sendSpace_.NotifyAll();
    }
  }
  if (!sent) {
    DropConnection(r, failure, false, now);
    return false;
  }
  if (emptied) {
    c.OnSent();
  }
  return true;
}

bool NetManager::SendChunks(ClientRecord& r, int fd, int64_t now, bool& emptied, std::string& failure) {
  SendBuffer& buf = *r.sendBuffer;
  for (int chunk = 0; chunk < kChunksPerCycle; ++chunk) {
    const size_t offer = std::min(buf.size(), kChunkBytes);
    if (offer == 0) {
      r.pendingSend = 0;
      emptied = true;
      return true;
    }
    const ssize_t n = ::send(fd, buf.data(), offer, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      r.lastActivityS = now;
      r.state = kNetConnected;
      buf.Consume(static_cast<size_t>(n));
      if (buf.size() == 0) {
        r.pendingSend = 0;
        emptied = true;
        return true;
      }
      if (static_cast<size_t>(n) < offer) {
        return true;
      }
    } else if (n < 0 && errno == EINTR) {
      --chunk;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      failure = n < 0 ? std::strerror(errno) : "nothing could be sent";
      return false;
    }
  }
  return true;
}

std::pair<std::string, uint16_t> NetManager::CloseLink(ClientRecord& r, int64_t nowS, bool peerFailed) {
  r.client->socket_.Close();
  MutexLock lock(mutex_);
  EndLink(r, nowS, peerFailed);
  return {r.host, r.port};
}

void NetManager::DropConnection(ClientRecord& r, const std::string& reason, bool idle, int64_t nowS) {
  NetCli& c = *r.client;
  const auto [host, port] = CloseLink(r, nowS, false);
  // A socket that never connected is a failed attempt, not a lost link.
  if (c.connected_) {
    c.OnConnectionLost(host, port, reason, idle);
  } else {
    c.OnConnectFailed(host, port, reason);
  }
}

bool NetManager::ReadStep(ClientRecord& r, int fd, int64_t now, std::vector<uint8_t>& receive) {
  NetCli& c = *r.client;
  if (!c.connected_) {
    c.connected_ = 1;
    c.OnConnected();
  }
  bool gotBytes = false;
  for (int chunk = 0; chunk < kChunksPerCycle; ++chunk) {
    const ssize_t n = ::recv(fd, receive.data(), receive.size(), MSG_DONTWAIT);
    if (n > 0) {
      gotBytes = true;
      c.OnData(receive.data(), static_cast<size_t>(n));
      if (static_cast<size_t>(n) < receive.size()) {
        break;
      }
    } else if (n < 0 && errno == EINTR) {
      --chunk;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      DropConnection(r, n == 0 ? "the peer closed the connection" : std::strerror(errno), false, now);
      return false;
    }
  }
  if (gotBytes) FollowReplyPace(r);
  MutexLock lock(mutex_);
  r.lastActivityS = now;
  if (gotBytes && !r.removeFlag && !r.reconnectFlag && !r.disconnectFlag && !r.suspendedFlag) {
    r.state = kNetConnected;
  }
  return true;
}

void NetManager::FollowReplyPace(ClientRecord& r) {
  const size_t held = r.client->UnfinishedReplyBytes();
  if (held == 0) {
    r.pace.reset();
  } else {
    // Fewer bytes held than before: a reply came whole and another began.
    const size_t fresh = held >= r.unfinishedBytes ? held - r.unfinishedBytes : held;
    if (!r.pace || held < r.unfinishedBytes) r.pace.emplace(kReplyPaceWindowS);
    r.pace->Add(fresh, GetClock().SteadyMs());
  }
  r.unfinishedBytes = held;
}

bool NetManager::DropStalledReply(ClientRecord& r, int64_t nowS) {
  if (!r.pace || !r.pace->Behind(GetClock().SteadyMs())) return false;
  NetCli& c = *r.client;
  const std::string reason = "a reply slower than " + ByteCountText(kSlowLinkBytesPerS) + "/s for " +
                             std::to_string(kReplyPaceWindowS) + " s (" + std::to_string(r.unfinishedBytes) +
                             " bytes of it in)";
  r.pace.reset();
  const auto [host, port] = CloseLink(r, nowS, true);
  c.OnReplyStalled(host, port, reason);
  return true;
}

}  // namespace Velmar
