#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

  int32_t idleTimeoutS() const { return idleTimeoutS_; }

 protected:
  // When set, an idle close also suspends the client (see NetManager).
  void SetSuspendOnIdle(bool on) { suspendOnIdle_ = on ? 1 : 0; }

 private:
  friend class NetManager;

  // Bytes queued by NetManager::Send, consumed from the front.
  struct SendBuffer {
    std::vector<uint8_t> bytes;
    size_t head = 0;
    size_t size() const { return bytes.size() - head; }
    const uint8_t* data() const { return bytes.data() + head; }
    void Consume(size_t n);
  };

  // Starts a non-blocking connect to host:port. Returns true when the connect
  // is under way. REQUIRES: network thread.
  bool Connect(const std::string& host, uint16_t port);
  // Closes the socket and forgets queued bytes and times.
  // REQUIRES: the registry mutex is held (or the client is not registered).
  void Disconnect();

  // Every field below but idleTimeoutS_ and suspendOnIdle_ is guarded by the
  // NetManager registry mutex; the socket is used by the network thread only.
  std::string host_;
  uint16_t port_ = 0;
  int64_t lastActivityS_ = 0;
  int32_t state_ = kNetClosed;
  uint8_t removeFlag_ = 0;
  uint8_t reconnectFlag_ = 0;
  uint8_t suspendedFlag_ = 0;
  std::unique_ptr<SendBuffer> sendBuffer_;
  std::atomic<uint8_t> pendingSend_{0};  // set by Send while the thread reads it
  std::atomic<uint8_t> connected_{0};    // OnConnected called for this socket
  int64_t lastConnectAttemptS_ = 0;
  const int32_t idleTimeoutS_;
  uint8_t suspendOnIdle_ = 0;
  Socket socket_;
};

}  // namespace Velmar
