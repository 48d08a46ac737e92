#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cloud/vbe_bounds.h"
#include "cloud/vbe_slice.h"
#include "net/net_cli.h"

namespace Velmar {

// A long-lived TCP client whose stream is a sequence of VBE values with no
// other framing. It cuts complete values out of what arrives and hands each to
// the on-value callback in arrival order. A malformed value, an unfinished one
// above the receive limit, and one whose first bytes already pass the bounds
// (nested too deep, an array too long) drop the connection as a failed one:
// the network thread calls again after its growing wait. A value still
// arriving is held to the network thread's pace floor. The callbacks and the
// receive buffer belong to the network thread once the client is registered.
class VBECli : public NetCli {
 public:
  // How much of a value still arriving is checked against the bounds: a
  // value built to be refused is so from its first bytes, and the check
  // never walks a long value more than once.
  static constexpr size_t kEarlyBoundsBytes = 64u << 10;

  VBECli(int32_t idleTimeoutS, int32_t receiveLimitBytes, VBE::Bounds bounds = {});

  // Queues exactly the first value of the Slice for sending
  // (NetManager::TrySend). Returns false for an empty, malformed or
  // incomplete value, when the client is not registered, and while more than
  // 64 KiB wait to go out: a peer that takes nothing never holds the caller.
  bool Send(const VBE::Slice& value);

  // Ends the connection as a failed one (NetManager::Disconnect: the next
  // attempt waits the growing wait) and ignores what still arrives on it;
  // why says what was refused, stalled whether the peer stalled rather than
  // sent something wrong. Told through Dropped. REQUIRES: network thread (or
  // an unregistered client).
  void Drop(const std::string& why, bool stalled = false);
  // Whether a drop was asked since the last connection was made.
  bool dropped() const { return dropped_; }
  // Bytes received that do not yet form a complete value.
  size_t bufferedBytes() const { return receive_.size(); }

  void OnConnected() override;
  void OnData(const uint8_t* data, size_t length) override;
  size_t UnfinishedReplyBytes() const override { return receive_.size(); }

  std::function<void(VBECli*)> onConnected;
  // The Slice covers exactly the value, from its header to its last byte
  // (the bytes of the next value are not in it); it is valid only during
  // the call.
  std::function<void(const VBE::Slice&)> onValue;

 protected:
  // A drop was asked (see Drop). Nothing by default.
  virtual void Dropped(const std::string& why, bool stalled) {}

 private:
  const int32_t receiveLimitBytes_;
  const VBE::Bounds bounds_;
  std::vector<uint8_t> receive_;
  bool dropped_ = false;
};

}  // namespace Velmar
