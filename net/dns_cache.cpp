/*
 * Turns host names into socket addresses without making the caller of Resolve wait. Resolve
 * answers from resolved_ or by parsing a numeric address; otherwise it marks the host in pending_
 * and queues it for a detached worker thread. The worker does the blocking lookup, then moves the
 * host to resolved_ or turns its pending mark into a failure mark, and wakes those in ResolveWait.
 * cacheMutex_ guards the two maps and lookupsMutex_ the queue and thread counts; the code here
 * releases one before taking the other.
 */
#include "net/dns_cache.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/clock.h"
#include "core/time_util.h"

namespace Velmar {

namespace {

constexpr int64_t kResolvedKeepS = 300;
constexpr int64_t kFailedKeepS = 5;
constexpr int64_t kWaitLimitMs = 5000;
// Lookups are rare (a handful of service hosts); four threads keep one slow
// resolver answer from holding up the others without letting a burst of
// unknown hosts start a thread each.
constexpr int kMaxLookupThreads = 4;

}  // namespace

void NetAddress::SetPort(uint16_t port) {
  if (ipv6) {
    addr.v6.sin6_port = htons(port);
  } else {
    addr.v4.sin_port = htons(port);
  }
}

uint16_t NetAddress::Port() const { return ntohs(ipv6 ? addr.v6.sin6_port : addr.v4.sin_port); }

bool ResolveAddress(NetAddress& out, std::string_view host, bool numericOnly) {
  // A zero byte inside the host would end c_str() early, so that "a\0b" would be looked up as "a".
  if (host.empty() || host.find('\0') != std::string_view::npos) {
    return false;
  }
  const std::string text(host);
  // Already in network byte order, so it is copied back unconverted after each memset of the
  // address, which would otherwise lose it.
  const uint16_t portN = out.ipv6 ? out.addr.v6.sin6_port : out.addr.v4.sin_port;

  in_addr a4{};
  const int r4 = inet_pton(AF_INET, text.c_str(), &a4);
  if (r4 > 0) {
    out.ipv6 = 0;
    std::memset(&out.addr, 0, sizeof(out.addr));
    out.addr.v4.sin_family = AF_INET;
    out.addr.v4.sin_addr = a4;
    out.addr.v4.sin_port = portN;
    return true;
  }
  if (r4 == 0) {
    in6_addr a6{};
    if (inet_pton(AF_INET6, text.c_str(), &a6) > 0) {
      out.ipv6 = 1;
      std::memset(&out.addr, 0, sizeof(out.addr));
      out.addr.v6.sin6_family = AF_INET6;
      out.addr.v6.sin6_addr = a6;
      out.addr.v6.sin6_port = portN;
      return true;
    }
  }
  if (numericOnly) {
    return false;
  }

  addrinfo* list = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, nullptr, &list) != 0 || list == nullptr) {
    if (list) freeaddrinfo(list);
    return false;
  }
  // The first usable entry of each family is remembered; both point into list, which is therefore
  // freed only after the copy.
  const addrinfo* v6 = nullptr;
  const addrinfo* v4 = nullptr;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (!ai->ai_addr) continue;
    if (!v6 && ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) v6 = ai;
    if (!v4 && ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) v4 = ai;
  }
  bool ok = true;
  if (v6) {
    out.ipv6 = 1;
    std::memset(&out.addr, 0, sizeof(out.addr));
    std::memcpy(&out.addr.v6, v6->ai_addr, sizeof(sockaddr_in6));
    out.addr.v6.sin6_port = portN;
  } else if (v4) {
    out.ipv6 = 0;
    std::memset(&out.addr, 0, sizeof(out.addr));
    std::memcpy(&out.addr.v4, v4->ai_addr, sizeof(sockaddr_in));
    out.addr.v4.sin_port = portN;
  } else {
    ok = false;
  }
  freeaddrinfo(list);
  return ok;
}

size_t DnsCache::Fnv1aHash::operator()(const std::string& s) const {
  uint32_t h = 0x811C9DC5u;
  for (unsigned char c : s) {
    h = (h ^ c) * 16777619u;
  }
  return h;
}

DnsCache& DnsCache::Instance() {
  // Lives until process exit: the network thread and lookup threads may still
  // use it while static objects are being destroyed.
  static DnsCache* const instance = new DnsCache();
  return *instance;
}

// The age of an entry is not checked here: an address is served until Sweep removes it. Numeric
// hosts are cached like names, so they are parsed again only after that.
bool DnsCache::Resolve(const std::string& host, NetAddress& out) {
  {
    MutexLock lock(cacheMutex_);
    auto it = resolved_.find(host);
    if (it != resolved_.end()) {
      out = it->second.address;
      return true;
    }
    if (pending_.count(host) != 0) {
      return false;
    }
  }
  NetAddress numeric;
  if (ResolveAddress(numeric, host, true)) {
    MutexLock lock(cacheMutex_);
    resolved_[host] = Resolved{numeric, NowSeconds()};
    out = numeric;
    return true;
  }
  {
    MutexLock lock(cacheMutex_);
    // Checked again because the lock was released while the text was parsed; another thread may
    // have queued the same host meanwhile.
    if (pending_.count(host) != 0) {
      return false;
    }
    // The mark goes in before StartLookup, so that the worker finds it when the lookup ends. While
    // failed is 0 the time stored here is not used; a failure overwrites it.
    pending_[host] = Pending{0, NowSeconds()};
  }
  StartLookup(host);
  return false;
}

bool DnsCache::ResolveWait(const std::string& host, NetAddress& out, const std::function<bool()>& stop) {
  if (Resolve(host, out)) {
    return true;
  }
  const int64_t startMs = GetClock().SteadyMs();
  // Held throughout the loop except inside WaitFor, so stop runs with the cache locked and a slow
  // one delays other users of the cache.
  MutexLock lock(cacheMutex_);
  for (;;) {
    auto it = resolved_.find(host);
    if (it != resolved_.end()) {
      out = it->second.address;
      return true;
    }
    auto pend = pending_.find(host);
    // No address and no mark: another waiter has removed the failure mark, or Sweep has expired
    // the entry.
    if (pend == pending_.end()) {
      return false;
    }
    if (pend->second.failed) {
      pending_.erase(pend);
      return false;
    }
    // Giving up leaves the pending entry in place: the lookup goes on, and a later call finds its
    // result.
    if (GetClock().SteadyMs() - startMs > kWaitLimitMs || (stop && stop())) {
      return false;
    }
    // The short step lets the time limit, read from GetClock(), be checked.
    cacheChanged_.WaitFor(lock, std::chrono::milliseconds(10),
                          [&]() REQUIRES(cacheMutex_) { return !LookupRunning(host); });
  }
}

bool DnsCache::LookupRunning(const std::string& host) const {
  if (resolved_.count(host) != 0) {
    return false;
  }
  auto pend = pending_.find(host);
  return pend != pending_.end() && !pend->second.failed;
}

void DnsCache::Sweep() {
  const int64_t now = NowSeconds();
  // Entries go once their age exceeds the limit: an address stored at second 1000 is kept at 1300
  // and dropped at 1301.
  MutexLock lock(cacheMutex_);
  for (auto it = resolved_.begin(); it != resolved_.end();) {
    if (now - it->second.storedS > kResolvedKeepS) {
      it = resolved_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = pending_.begin(); it != pending_.end();) {
    // A running lookup is kept whatever its age, since dropping its mark would let Resolve queue
    // the same host twice.
    if (it->second.failed && now - it->second.failedAtS > kFailedKeepS) {
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

bool DnsCache::IsCached(const std::string& host) const {
  MutexLock lock(cacheMutex_);
  return resolved_.count(host) != 0;
}

bool DnsCache::LookupFailed(const std::string& host) const {
  MutexLock lock(cacheMutex_);
  const auto pend = pending_.find(host);
  return pend != pending_.end() && pend->second.failed;
}

// A lookup that has already copied the former function finishes with it; later ones use the new
// one.
void DnsCache::SetLookupFunction(LookupFunction fn) {
  MutexLock lock(lookupsMutex_);
  lookupFn_ = std::move(fn);
}

bool DnsCache::WaitLookupsIdle(int64_t timeoutMs) {
  MutexLock lock(lookupsMutex_);
  return lookupsChanged_.WaitFor(lock, std::chrono::milliseconds(timeoutMs),
                                 [this]() REQUIRES(lookupsMutex_) { return queue_.empty() && running_ == 0; });
}

void DnsCache::StartLookup(const std::string& host) {
  MutexLock lock(lookupsMutex_);
  queue_.push_back(host);
  // A thread is added only when the idle ones cannot take all that is queued: with one idle thread
  // and two hosts queued, 2 > 1 starts another. At the limit the host waits in the queue for the
  // next free thread.
  if (static_cast<int>(queue_.size()) > idleThreads_ && threads_ < kMaxLookupThreads) {
    ++threads_;
    // The threads serve the immortal cache until process exit.
    std::thread(&DnsCache::LookupWorker, this).detach();
  }
  // Workers and WaitLookupsIdle share this condition variable, so waking a single thread could
  // reach the wrong kind of waiter.
  lookupsChanged_.NotifyAll();
}

void DnsCache::LookupWorker() {
  pthread_setname_np(pthread_self(), "pelorin-dns");
  bool looked = false;
  for (;;) {
    std::string host;
    {
      MutexLock lock(lookupsMutex_);
      // The previous lookup is counted as ended only here, after Lookup has stored its result, so
      // whoever sees the pool idle also finds that result in the cache.
      if (looked) {
        --running_;
        lookupsChanged_.NotifyAll();
      }
      ++idleThreads_;
      lookupsChanged_.Wait(lock, [this]() REQUIRES(lookupsMutex_) { return !queue_.empty(); });
      --idleThreads_;
      host = std::move(queue_.front());
      queue_.pop_front();
      // Raised under the same lock that took the host from the queue; otherwise WaitLookupsIdle
      // could see an empty queue and no running lookup while this host is still in hand.
      ++running_;
    }
    Lookup(host);
    looked = true;
  }
}

void DnsCache::Lookup(const std::string& host) {
  LookupFunction fn;
  {
    MutexLock lock(lookupsMutex_);
    // Copied so that the lookup, which may block for long, runs without holding a lock.
    fn = lookupFn_;
  }
  NetAddress address;
  const bool ok = fn ? fn(address, host) : ResolveAddress(address, host, false);
  MutexLock lock(cacheMutex_);
  if (ok) {
    // The address is stored and the mark erased under one lock, so no reader finds the host in
    // neither map and starts another lookup.
    resolved_[host] = Resolved{address, NowSeconds()};
    pending_.erase(host);
  } else {
    auto it = pending_.find(host);
    if (it != pending_.end() && !it->second.failed) {
      it->second.failed = 1;
      it->second.failedAtS = NowSeconds();
    }
  }
  cacheChanged_.NotifyAll();
}

}  // namespace Velmar
