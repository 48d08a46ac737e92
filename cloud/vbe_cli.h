#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "cloud/vbe_slice.h"
#include "net/net_cli.h"

namespace Velmar {

// A long-lived TCP client whose stream is a sequence of VBE values with no
// other framing. It cuts complete values out of what arrives and hands each to
// the on-value callback in arrival order; a malformed value, or an unfinished
// one above the receive limit, drops the connection. The callbacks and the
// receive buffer belong to the network thread once the client is registered.
class VBECli : public NetCli {
 public:
  VBECli(int32_t idleTimeoutS, int32_t receiveLimitBytes);

  // Sends exactly the first value of the Slice through NetManager::Send.
  // Returns false for an empty, malformed or incomplete value or when the
  // client is not registered. May wait while much output is pending.
  // REQUIRES: not called on the network thread while more than 64 KiB wait.
  bool Send(const VBE::Slice& value);

  // Asks the network thread for a new connection and ignores what still
  // arrives on this one. REQUIRES: network thread (or an unregistered client).
  void Drop();
  // Whether a drop was asked since the last connection was made.
  bool dropped() const { return dropped_; }
  // Bytes received that do not yet form a complete value.
  size_t bufferedBytes() const { return receive_.size(); }

  void OnConnected() override;
  void OnData(const uint8_t* data, size_t length) override;

  std::function<void(VBECli*)> onConnected;
  // The Slice starts at the value's header and covers every buffered byte; it
  // is valid only during the call.
  std::function<void(const VBE::Slice&)> onValue;

 private:
  const int32_t receiveLimitBytes_;
  std::vector<uint8_t> receive_;
  bool dropped_ = false;
};

}  // namespace Velmar
