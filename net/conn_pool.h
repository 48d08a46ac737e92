#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/mutex.h"

namespace Velmar {

class SSLSession;

// One idle connection parked in the pool.
struct PooledConnection {
  int socket = -1;
  bool ipv6 = false;
  std::shared_ptr<SSLSession> session;  // empty for plain HTTP
  int64_t parkedAtS = 0;                // seconds since 1970, GetClock()
};

// The process-wide pool of idle HTTP connections, keyed by host and port, with
// their TLS sessions, so that the next request to the same server skips the
// connect and the handshake. The oldest parked connection is handed out first.
// Parked sockets still open at process exit are not closed explicitly.
class ConnPool {
 public:
  static ConnPool& Instance();

  // Returns a socket for (host, port): the oldest parked one (isNew false, with
  // its session), or a new non-blocking socket whose connect may still be under
  // way (isNew true, session empty). Returns -1 when the host does not resolve
  // (waiting up to about 5 s for a lookup, less when stop says the caller
  // gives up) or the connect fails at once.
  // REQUIRES: not called on the network thread (it may wait for a lookup).
  int Acquire(const std::string& host, uint16_t port, std::shared_ptr<SSLSession>& session, bool& ipv6, bool& isNew,
              const std::function<bool()>& stop = {});

  // Parks an idle connection; a socket of -1 is ignored.
  void Put(const std::string& host, uint16_t port, int socket, bool ipv6, std::shared_ptr<SSLSession> session);

  // Returns how many connections are parked for (host, port).
  size_t ParkedCount(const std::string& host, uint16_t port);

  // Closes connections parked more than 180 s ago. Called about once a second
  // by the engine's housekeeping tick.
  void Expire();

  ConnPool(const ConnPool&) = delete;
  ConnPool& operator=(const ConnPool&) = delete;

 private:
  ConnPool() = default;
  ~ConnPool() = default;

  struct Key {
    std::string host;
    uint16_t port = 0;
    bool operator==(const Key& other) const { return port == other.port && host == other.host; }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };

  Mutex mutex_;
  std::unordered_map<Key, std::vector<PooledConnection>, KeyHash> idle_ GUARDED_BY(mutex_);
};

// The connection of one HTTP request in progress. Releasing it (destruction)
// parks the connection in the pool unless its socket has been set to -1; a
// failure path closes the socket itself and clears it so that it is not parked.
struct PooledSocket {
  PooledSocket(std::string host, uint16_t port, int socket, bool ipv6, std::shared_ptr<SSLSession> session);
  ~PooledSocket();
  PooledSocket(const PooledSocket&) = delete;
  PooledSocket& operator=(const PooledSocket&) = delete;

  // Closes the socket and clears it, so that nothing is parked.
  void CloseSocket();

  std::string host;
  uint16_t port = 0;
  int socket = -1;
  bool ipv6 = false;
  std::shared_ptr<SSLSession> session;
};

}  // namespace Velmar
