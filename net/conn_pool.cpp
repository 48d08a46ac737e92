/*
 * Hands out TCP sockets by host and port, reusing a parked one before opening a new one. A socket
 * from Acquire that is held in a PooledSocket comes back through Put when that object is
 * destroyed, and Expire closes those left parked too long. One mutex guards the map of lists,
 * while lookups, connects and closes run outside it. Put appends to a list, so its front is the
 * connection parked first.
 */
#include "net/conn_pool.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

#include "core/clock.h"
#include "core/text_util.h"
#include "net/dns_cache.h"
#include "net/ssl_session.h"

namespace Velmar {

namespace {

constexpr int64_t kIdleLimitS = 180;

uint32_t Fnv1a(const uint8_t* data, size_t count) {
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < count; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

int64_t NowS() { return GetClock().CalendarSeconds(); }

}  // namespace

size_t ConnPool::KeyHash::operator()(const Key& key) const {
  uint32_t h = 0;
  HashCombineString(h, key.host);
  // Low byte first whatever the machine's byte order: port 8089 (0x1F99) gives 0x99, 0x1F.
  const uint8_t portBytes[2] = {static_cast<uint8_t>(key.port & 0xFF), static_cast<uint8_t>(key.port >> 8)};
  const uint32_t portHash = Fnv1a(portBytes, 2);
  return h ^ (portHash + 0x9E3779B9u + (h << 6) + (h >> 2));
}

ConnPool& ConnPool::Instance() {
  static ConnPool* pool = new ConnPool();  // lives until exit, never torn down
  return *pool;
}

int ConnPool::Acquire(const std::string& host, uint16_t port, std::shared_ptr<SSLSession>& session, bool& ipv6,
                      bool& isNew, const std::function<bool()>& stop) {
  session.reset();
  ipv6 = false;
  isNew = false;
  {
    MutexLock lock(mutex_);
    auto it = idle_.find(Key{host, port});
    if (it != idle_.end() && !it->second.empty()) {
      PooledConnection conn = std::move(it->second.front());
      it->second.erase(it->second.begin());
      // An emptied list leaves the map at once, so hosts no longer used leave no keys behind.
      if (it->second.empty()) idle_.erase(it);
      session = std::move(conn.session);
      ipv6 = conn.ipv6;
      return conn.socket;
    }
  }

  NetAddress address;
  if (!DnsCache::Instance().ResolveWait(host, address, stop)) return -1;
  const int fd = ::socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The lookup is by host alone, so the port has to be filled in before connect.
  address.SetPort(port);
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    ::close(fd);
    return -1;
  }
  // A non-blocking connect normally reports EINPROGRESS; the caller learns the outcome later from
  // the socket itself.
  if (::connect(fd, address.Sockaddr(), address.Length()) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  ipv6 = address.ipv6 != 0;
  isNew = true;
  return fd;
}

void ConnPool::Put(const std::string& host, uint16_t port, int socket, bool ipv6, std::shared_ptr<SSLSession> session) {
  if (socket < 0) return;
  PooledConnection conn{socket, ipv6, std::move(session), NowS()};
  MutexLock lock(mutex_);
  idle_[Key{host, port}].push_back(std::move(conn));
}

size_t ConnPool::ParkedCount(const std::string& host, uint16_t port) {
  MutexLock lock(mutex_);
  auto it = idle_.find(Key{host, port});
  return it == idle_.end() ? 0 : it->second.size();
}

void ConnPool::Expire() {
  std::vector<PooledConnection> expired;
  {
    const int64_t now = NowS();
    MutexLock lock(mutex_);
    for (auto it = idle_.begin(); it != idle_.end();) {
      auto& conns = it->second;
      size_t n = 0;
      // Counts the expired run at the front and stops at the first connection young enough: ages
      // of 200, 181 and 180 s give n = 2, as exactly 180 s is still kept.
      while (n < conns.size()) {
        const int64_t ageS = now - conns[n].parkedAtS;
        if (ageS <= kIdleLimitS) break;  // a negative age (clock set back) is not old
        ++n;
      }
      for (size_t i = 0; i < n; ++i) expired.push_back(std::move(conns[i]));
      conns.erase(conns.begin(), conns.begin() + static_cast<std::ptrdiff_t>(n));
      // erase already returns the following entry, so the loop header does not advance.
      it = conns.empty() ? idle_.erase(it) : std::next(it);
    }
  }
  // Closed outside the lock; the sessions go with the records.
  for (const PooledConnection& conn : expired) ::close(conn.socket);
}

PooledSocket::PooledSocket(std::string h, uint16_t p, int s, bool v6, std::shared_ptr<SSLSession> tlsSession)
    : host(std::move(h)), port(p), socket(s), ipv6(v6), session(std::move(tlsSession)) {}

PooledSocket::~PooledSocket() {
  if (socket >= 0) ConnPool::Instance().Put(host, port, socket, ipv6, std::move(session));
  session.reset();
}

void PooledSocket::CloseSocket() {
  if (socket >= 0) ::close(socket);
  // With -1 the destructor skips Put, and a second call closes nothing; otherwise a closed
  // descriptor number would be parked and might by then belong to another file.
  socket = -1;
}

}  // namespace Velmar
