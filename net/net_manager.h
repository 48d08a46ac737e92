#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "net/net_cli.h"
#include "net/reply_pace.h"

struct pollfd;

namespace Velmar {

// Owns the one network thread that drives every registered NetCli: it
// connects clients (host names through DnsCache, never waiting), reconnects
// them after the growing wait (below), closes idle ones, sends what they
// queued and hands them what arrives. The manager holds plain pointers;
// owners keep their clients alive until OnRemoved. Every operation may be
// called from any thread, including from a client's own callbacks.
//
// The growing wait: whatever ends a link (the peer closes it, a send or a
// read fails, the idle limit, a connect that fails, the client dropping a
// peer it refuses through Disconnect), the next attempt comes more than
// kFirstReconnectWaitS after that end; after each further end in a row of
// links that never proved well the wait doubles, up to
// kLongestReconnectWaitS. A client says that its link proved well (the peer
// answered as it should) through Proven: the wait starts afresh once that
// link ends, unless it ends through its peer's failure (the client refusing
// it, a stalled reply), which counts as any failure does. A
// reconnection the owner asks for (Reconnect, a new address) connects at
// once and counts nothing; so does a client taken back from a suspension.
//
// A reply of the peer that has begun and not come whole (NetCli::
// UnfinishedReplyBytes) is held to the pace floor of the request clients:
// once it has been under way for kReplyPaceWindowS and brought fewer than
// kSlowLinkBytesPerS bytes a second over the last such span, the link is
// closed as a failed one (NetCli::OnReplyStalled), so a peer that trickles
// cannot hold it. A client that takes no more data for a while (NetCli::
// TakesData) is not read meanwhile; the peer is held back by the connection
// itself, and neither the idle limit nor the pace counts that time.
class NetManager {
 public:
  static constexpr int64_t kFirstReconnectWaitS = 5;
  static constexpr int64_t kLongestReconnectWaitS = 30;
  static constexpr uint32_t kReplyPaceWindowS = 15;

  static NetManager& Instance();
  // The wait after `failures` links in a row ended without proving well
  // (5 s also after a link that proved well, for 0).
  static int64_t ReconnectWaitS(int failures);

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
  // A client the network thread has already taken out, whose OnRemoved is
  // under way or due, is registered anew: that OnRemoved still comes, before
  // anything of the new registration. Returns false only for a null client.
  bool Add(NetCli* client, const std::string& host, uint16_t port);
  // Registers a client for host:port without resetting it (anew, like Add,
  // when the thread has already taken it out). Returns false for a null or
  // already registered client.
  bool Register(NetCli* client, const std::string& host, uint16_t port);
  // Asks the thread to close and unregister the client in its next cycle,
  // after which it calls OnRemoved. Returns false when not registered.
  bool Remove(NetCli* client);
  // Takes the client out at once: closes its socket and calls OnRemoved on
  // the caller's thread. Returns false when not registered or when the
  // network thread is running (use Remove then).
  bool Unregister(NetCli* client);
  // Asks the thread to close the socket, drop queued bytes and connect again
  // in its next cycle.
  bool Reconnect(NetCli* client);
  // Asks the thread to close the socket and drop queued bytes as for a
  // connection that failed: the next attempt waits the growing wait (the
  // client's refusing a peer must not make it call at once).
  bool Disconnect(NetCli* client);
  // The client's current link proved well: the wait before the next
  // connection starts afresh when it ends, unless through the peer's failure.
  // False when the client is not registered.
  bool Proven(NetCli* client);
  // A suspended client is kept closed (state 3) until the flag is cleared.
  bool SetSuspended(NetCli* client, bool suspended);
  // Suspends the client and waits, at most limitMs, until the network thread
  // has closed it: from then on nothing it received reaches its OnData.
  // True once closed, and at once when the client is not registered or the
  // thread is not running; false on time-out or on the network thread.
  bool SuspendAndWait(NetCli* client, int64_t limitMs);
  // Queues bytes for the client. While more than 65536 bytes are queued and
  // the client is connecting or connected, callers on other threads wait for
  // the queue to drain; the network thread itself, callers during shutdown and
  // clients in other states get false instead.
  bool Send(NetCli* client, const void* bytes, int64_t length);
  // As Send, but never waits: false at once while more than 65536 bytes are
  // queued (a caller whose thread must not be held by a peer that takes
  // nothing).
  bool TrySend(NetCli* client, const void* bytes, int64_t length);
  // Copy the client's state or last-activity time (seconds since 1970).
  // False when the client is not registered.
  bool GetState(NetCli* client, int32_t& state);
  bool GetLastActivity(NetCli* client, int64_t& seconds);
  // Copies the host and port the client is registered for; false when it is
  // not registered.
  bool GetAddress(NetCli* client, std::string& host, uint16_t& port);
  // How many cycles the network thread has begun since the program started.
  // A cycle begun after a change (of the program clock, of a peer) is one
  // that sees it: tests wait on this to know the thread has followed.
  uint64_t cycles() const { return cycles_.load(); }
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

  // Bytes queued by Send, consumed from the front.
  struct SendBuffer {
    std::vector<uint8_t> bytes;
    size_t head = 0;
    size_t size() const { return bytes.size() - head; }
    const uint8_t* data() const { return bytes.data() + head; }
    void Consume(size_t n);
  };

  // What the manager keeps about one registered client, from Add or Register
  // until the client leaves the registry.
  struct ClientRecord {
    explicit ClientRecord(NetCli* c) : client(c) {}
    NetCli* const client;
    std::string host GUARDED_BY(mutex_);
    uint16_t port GUARDED_BY(mutex_) = 0;
    int64_t lastActivityS GUARDED_BY(mutex_) = 0;
    int64_t lastConnectAttemptS GUARDED_BY(mutex_) = 0;
    // The growing wait: when the last link ended (0: the next attempt may
    // come at once), how many links in a row ended without proving well,
    // whether a link or attempt is under way and whether it proved well.
    int64_t linkEndS GUARDED_BY(mutex_) = 0;
    int failures GUARDED_BY(mutex_) = 0;
    bool linkOpen GUARDED_BY(mutex_) = false;
    bool proven GUARDED_BY(mutex_) = false;
    int32_t state GUARDED_BY(mutex_) = kNetClosed;
    uint8_t removeFlag GUARDED_BY(mutex_) = 0;
    uint8_t reconnectFlag GUARDED_BY(mutex_) = 0;
    uint8_t disconnectFlag GUARDED_BY(mutex_) = 0;
    int64_t disconnectAtS GUARDED_BY(mutex_) = 0;  // when the flag was set
    uint8_t suspendedFlag GUARDED_BY(mutex_) = 0;
    // Taken out by the network thread's registry pass; the record stays
    // findable until the client's OnRemoved has returned, but Add and
    // Register no longer count it as registered.
    bool leaving GUARDED_BY(mutex_) = false;
    std::unique_ptr<SendBuffer> sendBuffer GUARDED_BY(mutex_);
    // The pace of the reply under way and the client's unfinished bytes
    // when last asked; network thread only.
    std::optional<ReplyPace> pace;
    size_t unfinishedBytes = 0;
    // Set under the mutex; the network thread also reads it without, when it
    // chooses what to poll for.
    std::atomic<uint8_t> pendingSend{0};
  };

  // One socket the network thread polls this cycle.
  struct Watched {
    int handle;
    ClientRecord* record;
  };

  // The network thread's loop and its steps, in cycle order.
  void Run();
  // Send and TrySend: queues the bytes, waiting for room when asked to.
  bool Queue(NetCli* client, const void* bytes, int64_t length, bool wait) EXCLUDES(mutex_);
  // Drops removed clients (returned for OnRemoved), serves reconnect
  // requests and suspensions, and returns the clients to drive this cycle.
  std::vector<ClientRecord*> RegistryPass(std::vector<std::unique_ptr<ClientRecord>>& removed) EXCLUDES(mutex_);
  // Drops the records of clients that have been told of their removal.
  void ForgetRemoved(std::vector<std::unique_ptr<ClientRecord>>& removed) EXCLUDES(mutex_);
  // Connects a closed client, closes an idle one; returns the socket to watch
  // or -1.
  int PrepareSocket(ClientRecord& r, int64_t now) EXCLUDES(mutex_);
  void StartConnect(ClientRecord& r, int64_t now) EXCLUDES(mutex_);
  // Ticks each client and fills the poll set.
  void FillPollSet(const std::vector<Watched>& watched, std::vector<pollfd>& fds);
  // Serves one socket poll reported ready for some of the events asked.
  void ServeReady(const Watched& w, short asked, short revents, int64_t now, std::vector<uint8_t>& receive)
      EXCLUDES(mutex_);
  // Sends queued bytes; false when the socket failed and was closed.
  bool WriteStep(ClientRecord& r, int fd, int64_t now) EXCLUDES(mutex_);
  // Hands received bytes to the client; false when the peer closed.
  bool ReadStep(ClientRecord& r, int fd, int64_t now, std::vector<uint8_t>& receive) EXCLUDES(mutex_);
  // Sends up to a few chunks of the queue; sets emptied when it drained.
  // Returns false (with the reason in failure) when the send failed.
  bool SendChunks(ClientRecord& r, int fd, int64_t now, bool& emptied, std::string& failure) REQUIRES(mutex_);
  // Closes the client's socket and ends its link (EndLink); returns the
  // peer's address for the client's report.
  std::pair<std::string, uint16_t> CloseLink(ClientRecord& r, int64_t nowS, bool peerFailed) EXCLUDES(mutex_);
  // Closes a connected client's socket that failed or went idle and tells
  // the client why.
  void DropConnection(ClientRecord& r, const std::string& reason, bool idle, int64_t nowS) EXCLUDES(mutex_);
  // Counts what the client holds of an unfinished reply after a read.
  void FollowReplyPace(ClientRecord& r);
  // Closes the link when its reply under way fell below the pace floor;
  // true when it did.
  bool DropStalledReply(ClientRecord& r, int64_t nowS) EXCLUDES(mutex_);

  // The record of a registered client, or null.
  ClientRecord* Find(NetCli* client) const REQUIRES(mutex_);
  // The record of a registered client that the thread has not taken out, or
  // null.
  ClientRecord* FindStaying(NetCli* client) const REQUIRES(mutex_);
  // Appends a fresh record; it replaces a leaving one in the lookup.
  void Enlist(NetCli* client, const std::string& host, uint16_t port) REQUIRES(mutex_);
  // Takes the client's record out of the registry (the record is destroyed).
  void Delist(NetCli* client) REQUIRES(mutex_);
  // Closes the client's socket, forgets queued bytes and times and sets the
  // state; the next attempt may come at once.
  void ResetConnection(ClientRecord& r, int32_t state) REQUIRES(mutex_);
  // The link or attempt under way ended at atS: counts it towards the
  // growing wait unless it proved well and did not end through its peer's
  // failure (peerFailed: the client refused it, or its reply stalled).
  void EndLink(ClientRecord& r, int64_t atS, bool peerFailed) REQUIRES(mutex_);
  // Sets one of a registered client's request flags for the network thread.
  bool SetClientFlag(NetCli* client, uint8_t ClientRecord::*flag, uint8_t value) EXCLUDES(mutex_);

  Mutex lifecycleMutex_ ACQUIRED_BEFORE(mutex_);  // serialises Start and Stop
  std::thread thread_ GUARDED_BY(lifecycleMutex_);

  std::atomic<bool> stop_{true};
  std::atomic<uint64_t> cycles_{0};
  // The registry mutex. Static, so that the records' fields can name it;
  // there is one manager.
  static inline Mutex mutex_;
  CondVar sendSpace_;  // a send buffer drained or a client left
  CondVar wake_;       // Stop wakes an idle thread
  std::thread::id threadId_ GUARDED_BY(mutex_);
  bool running_ GUARDED_BY(mutex_) = false;
  // Registration order.
  std::vector<std::unique_ptr<ClientRecord>> clients_ GUARDED_BY(mutex_);
  std::unordered_map<NetCli*, ClientRecord*, PointerHash> registered_ GUARDED_BY(mutex_);
};

}  // namespace Velmar
