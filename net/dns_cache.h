#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace Velmar {

// One resolved socket address: IPv4 (16 bytes) or IPv6 (28 bytes), with the
// port in network byte order.
struct NetAddress {
  uint8_t ipv6 = 0;
  union {
    sockaddr_in v4;
    sockaddr_in6 v6;
  } addr{};

  // Returns the address for connect(); its length is Length().
  const sockaddr* Sockaddr() const { return reinterpret_cast<const sockaddr*>(&addr); }
  socklen_t Length() const { return ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in); }
  // Returns AF_INET6 or AF_INET.
  int Family() const { return ipv6 ? AF_INET6 : AF_INET; }
  // Stores the port (host byte order in) in network byte order.
  void SetPort(uint16_t port);
  // Returns the port in host byte order.
  uint16_t Port() const;
};

// Fills `out` from a host text: a numeric IPv4 or IPv6 address, or, unless
// numericOnly, the first IPv6 (else IPv4) address the system resolver gives.
// The port already in `out` is kept. Returns false for an empty host or when
// nothing resolves. May block in the system resolver when numericOnly is false.
bool ResolveAddress(NetAddress& out, std::string_view host, bool numericOnly);

// The process-wide name cache. Resolve never blocks: a host that is not yet
// known starts one background lookup (at most one per host, on a small bounded
// pool of lookup threads) and the caller asks again later. Resolved hosts are
// kept 300 s, failed lookups block new ones for 5 s; Sweep() expires both.
// Times are whole seconds of GetClock()'s calendar clock.
class DnsCache {
 public:
  // Blocking lookup of one non-numeric host, as ResolveAddress(out, host, false).
  using LookupFunction = std::function<bool(NetAddress& out, const std::string& host)>;

  static DnsCache& Instance();

  // Returns true with the address when the host is cached or numeric. False
  // while a lookup runs or a failure mark exists, and when it has just started
  // a lookup. Never waits. Used on every connect attempt of the network thread.
  // The address carries no port: callers set it with NetAddress::SetPort.
  bool Resolve(const std::string& host, NetAddress& out);

  // Like Resolve, but waits up to about 5 s for a running lookup, or until
  // stop (when given) says the caller gives up. Returns false at once on a
  // failure mark, and removes that mark so the next request starts a new
  // lookup. REQUIRES: not called on the network thread.
  bool ResolveWait(const std::string& host, NetAddress& out, const std::function<bool()>& stop = {});

  // Drops resolved entries older than 300 s and failure marks older than 5 s.
  // Called about once a second by the engine's housekeeping tick.
  void Sweep();

  // Returns true when a resolved address for the host is held.
  bool IsCached(const std::string& host) const;
  // Returns true while the host's last lookup failed (its failure mark).
  bool LookupFailed(const std::string& host) const;

  // Replaces the blocking lookup (tests); an empty function restores the
  // system resolver.
  void SetLookupFunction(LookupFunction fn);

  // Returns once no lookup is queued or running, or after timeoutMs of real
  // time. Returns true when idle.
  bool WaitLookupsIdle(int64_t timeoutMs);

  DnsCache(const DnsCache&) = delete;
  DnsCache& operator=(const DnsCache&) = delete;

 private:
  DnsCache() = default;
  ~DnsCache() = default;

  struct Resolved {
    NetAddress address;
    int64_t storedS = 0;
  };
  struct Pending {
    uint8_t failed = 0;
    int64_t failedAtS = 0;
  };
  struct Fnv1aHash {
    size_t operator()(const std::string& s) const;
  };

  void StartLookup(const std::string& host);
  void LookupWorker();
  void Lookup(const std::string& host);

  // Whether a lookup of the host is still running (no address, no failure).
  bool LookupRunning(const std::string& host) const REQUIRES(cacheMutex_);

  mutable Mutex cacheMutex_;
  CondVar cacheChanged_;  // signalled when a lookup ends
  std::unordered_map<std::string, Resolved, Fnv1aHash> resolved_ GUARDED_BY(cacheMutex_);
  std::unordered_map<std::string, Pending, Fnv1aHash> pending_ GUARDED_BY(cacheMutex_);

  Mutex lookupsMutex_;
  CondVar lookupsChanged_;
  std::deque<std::string> queue_ GUARDED_BY(lookupsMutex_);  // hosts waiting for a thread
  int threads_ GUARDED_BY(lookupsMutex_) = 0;                // lookup threads started
  int idleThreads_ GUARDED_BY(lookupsMutex_) = 0;            // of those, waiting for work
  int running_ GUARDED_BY(lookupsMutex_) = 0;                // lookups in progress
  LookupFunction lookupFn_ GUARDED_BY(lookupsMutex_);
};

}  // namespace Velmar
