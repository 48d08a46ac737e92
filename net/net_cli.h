#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/socket.h"

namespace Velmar {

// Connection states of a long-lived client, as GetState reports them.
enum NetCliState : int32_t {
  kNetClosed = 0,
  kNetConnecting = 1,
  kNetConnected = 2,  // data has been exchanged on the current socket
  kNetSuspended = 3,
};

// The base of every long-lived TCP client. A client owns no thread and calls
// no socket function: the network thread of NetManager connects it, closes it
// when idle, sends what it queued and hands it what arrives through the
// virtual operations below, which run on that thread only and never while the
// registry mutex is held. The owner keeps the client alive while it is
// registered and until OnRemoved has been called.
class NetCli {
 public:
  // idleTimeoutS: close the connection after this many seconds without
  // traffic; 0 for never.
  explicit NetCli(int32_t idleTimeoutS);
  virtual ~NetCli();
  NetCli(const NetCli&) = delete;
  NetCli& operator=(const NetCli&) = delete;

  // Asked before each connect attempt; false skips the attempt.
  virtual bool BeforeConnect() { return true; }
  // Receives the fresh socket before it is made non-blocking and connected;
  // the client may set options on it or close it.
  virtual void OnSocket(Socket& socket) {}
  // Called once per socket, on the first readiness of that socket, before any
  // OnData of it. A refused or failed connect never gets here.
  virtual void OnConnected() {}
  // One chunk of 1 to 8192 received bytes, valid only during the call.
  virtual void OnData(const uint8_t* data, size_t length) {}
  // The client has left the registry; the network thread will not touch it
  // again.
  virtual void OnRemoved() {}
  // A send has just emptied the send buffer.
  virtual void OnSent() {}
  // Called once per network cycle while the client has a socket.
  virtual void Tick() {}
  // A connect attempt to host:port failed for reason (refused, no such host,
  // unreachable ...); the manager tries again after its growing wait.
  virtual void OnConnectFailed(const std::string& host, uint16_t port, const std::string& reason) {}
  // The connection that OnConnected announced ended without the owner
  // asking: the peer closed it or it failed (reason), or, with idle set, the
  // manager closed it after the idle time-out. The manager connects again
  // after its growing wait.
  virtual void OnConnectionLost(const std::string& host, uint16_t port, const std::string& reason, bool idle) {}
  // The manager closed the connection because a reply of the peer came
  // slower than the slowest link the program works over (reason says how
  // slow and for how long; see UnfinishedReplyBytes). By default told as a
  // lost connection.
  virtual void OnReplyStalled(const std::string& host, uint16_t port, const std::string& reason) {
    OnConnectionLost(host, port, reason, false);
  }
  // Returns how many seconds the client wants between one connect attempt
  // and the next, its own back-off on top of the manager's growing wait: the
  // manager waits for the longer of the two. Asked before each attempt.
  virtual int64_t ReconnectDelayS() const { return 0; }

  // Returns how many received bytes the client holds of a reply (a frame, a
  // message) that has not yet come whole; 0 when none. Asked after each
  // read: while a reply is unfinished the manager holds it to the pace floor
  // of the request clients (ReplyPace over NetManager::kReplyPaceWindowS), so
  // a peer that trickles a reply cannot hold the link.
  virtual size_t UnfinishedReplyBytes() const { return 0; }
  // Returns false while the client cannot take more data (what it received
  // waits for its owner): the manager then leaves the socket unread, so the
  // peer is held back by the connection itself, and neither the idle limit
  // nor the reply pace counts that time. Asked each cycle.
  virtual bool TakesData() const { return true; }

  int32_t idleTimeoutS() const { return idleTimeoutS_; }

 protected:
  // When set, an idle close also suspends the client (see NetManager).
  void SetSuspendOnIdle(bool on) { suspendOnIdle_ = on ? 1 : 0; }

 private:
  friend class NetManager;

  enum class ConnectResult { kStarted, kFailed, kUnresolved };

  // Starts a non-blocking connect to host:port; kUnresolved while the host
  // name is still being looked up. A failure reports its reason through
  // OnConnectFailed. REQUIRES: network thread.
  ConnectResult Connect(const std::string& host, uint16_t port);
  // Closes the socket and forgets that it connected. What the manager keeps
  // about the client (address, state, queued bytes, times) lives in its own
  // record under the registry mutex. REQUIRES: network thread, or the thread
  // not running, or the client not registered.
  void Disconnect();

  std::atomic<uint8_t> connected_{0};  // OnConnected called for this socket
  const int32_t idleTimeoutS_;
  uint8_t suspendOnIdle_ = 0;
  Socket socket_;  // used by the network thread only
};

}  // namespace Velmar
