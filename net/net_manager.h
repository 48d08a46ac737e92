#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace Velmar {

class NetCli;

// Owns the one network thread that drives every registered NetCli: it
// connects clients (host names through DnsCache, never waiting), reconnects
// them more than 5 s after the previous attempt, closes idle ones, sends what
// they queued and hands them what arrives. The manager holds plain pointers;
// owners keep their clients alive until OnRemoved. Every operation may be
// called from any thread, including from a client's own callbacks.
class NetManager {
 public:
  static NetManager& Instance();

  // Starts the network thread when it is not running.
  void Start();
  // Stops and joins the thread, then closes every registered client's socket,
  // calls its OnRemoved in registration order and empties the registry.
  // REQUIRES: not called on the network thread.
  void Stop();
  // Returns true while the network thread has been started and not stopped.
  bool IsRunning() const;

  // Registers a client (resetting it first) for host:port; for a registered
  // client, clears a pending removal and reconnects when host or port changed.
  // Returns false only for a null client.
  bool Add(NetCli* client, const std::string& host, uint16_t port);
  // Registers a client for host:port without resetting it. Returns false for
  // a null or already registered client.
  bool Register(NetCli* client, const std::string& host, uint16_t port);
  // Asks the thread to close and unregister the client in its next cycle,
  // after which it calls OnRemoved. Returns false when not registered.
  bool Remove(NetCli* client);
  // Takes the client out at once: closes its socket and calls OnRemoved on
  // the caller's thread. Returns false when not registered or when the
  // network thread is running (use Remove then).
  bool Unregister(NetCli* client);
  // Asks the thread to close the socket, drop queued bytes and connect again.
  bool Reconnect(NetCli* client);
  // A suspended client is kept closed (state 3) until the flag is cleared.
  bool SetSuspended(NetCli* client, bool suspended);
  // Queues bytes for the client. While more than 65536 bytes are queued and
  // the client is connecting or connected, callers on other threads wait for
  // the queue to drain; the network thread itself, callers during shutdown and
  // clients in other states get false instead.
  bool Send(NetCli* client, const void* bytes, int64_t length);
  // Copy the client's state or last-activity time (seconds since 1970).
  // False when the client is not registered.
  bool GetState(NetCli* client, int32_t& state);
  bool GetLastActivity(NetCli* client, int64_t& seconds);
  // True while the client is registered, and after the network thread has
  // taken it out until its OnRemoved has returned: until then its owner must
  // keep it alive.
  bool InUse(NetCli* client) const;

  NetManager(const NetManager&) = delete;
  NetManager& operator=(const NetManager&) = delete;

 private:
  NetManager() = default;
  ~NetManager() = default;

  struct PointerHash {
    size_t operator()(const NetCli* p) const;
  };

  void Run();
  bool IsRegistered(NetCli* client) const;
  // Sets one of a registered client's request flags for the network thread.
  bool SetClientFlag(NetCli* client, uint8_t NetCli::*flag, uint8_t value);

  std::mutex lifecycleMutex_;  // serialises Start and Stop
  std::thread thread_;         // lifecycleMutex_

  std::atomic<bool> stop_{true};
  mutable std::mutex mutex_;  // the registry mutex
  std::condition_variable sendSpace_;  // a send buffer drained or a client left
  std::condition_variable wake_;       // Stop wakes an idle thread
  std::thread::id threadId_;            // mutex_
  bool running_ = false;                // mutex_
  std::vector<NetCli*> clients_;        // mutex_, registration order
  std::unordered_set<NetCli*, PointerHash> registered_;  // mutex_
  // Taken out by the network thread, whose OnRemoved has not returned yet.
  std::unordered_set<NetCli*, PointerHash> leaving_;  // mutex_
};

}  // namespace Velmar
