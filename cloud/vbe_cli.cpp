#include "cloud/vbe_cli.h"

#include <cstdio>
#include <cstring>

#include "core/file_util.h"
#include "net/net_manager.h"

namespace Velmar {

namespace {

std::string FirstByte(uint8_t b) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02x", b);
  return hex;
}

}  // namespace

VBECli::VBECli(int32_t idleTimeoutS, int32_t receiveLimitBytes, VBE::Bounds bounds)
    : NetCli(idleTimeoutS), receiveLimitBytes_(receiveLimitBytes), bounds_(bounds) {}

bool VBECli::Send(const VBE::Slice& value) {
  const VBE::Measured m = VBE::Measure(value);
  if (m.status != VBE::MeasureStatus::kComplete) return false;
  return NetManager::Instance().TrySend(this, value.data(), m.size);
}

void VBECli::Drop(const std::string& why, bool stalled) {
  if (dropped_) return;
  dropped_ = true;
  NetManager::Instance().Disconnect(this);
  Dropped(why, stalled);
}

void VBECli::OnConnected() {
  // Nothing of a value begun on an earlier connection may join this stream.
  receive_.clear();
  dropped_ = false;
  if (onConnected) onConnected(this);
}

void VBECli::OnData(const uint8_t* data, size_t length) {
  // Once a drop is asked, the rest of this connection's stream cannot be
  // trusted to reach the manager in order: it waits for the new connection.
  if (dropped_) return;
  receive_.insert(receive_.end(), data, data + length);
  size_t consumed = 0;
  while (consumed < receive_.size() && !dropped_) {
    const size_t left = receive_.size() - consumed;
    // The buffer never holds more than the limit plus one read, far below
    // 4 GiB, so the available length fits the Slice.
    const VBE::Slice rest(receive_.data() + consumed, static_cast<uint32_t>(left));
    const VBE::Measured m = VBE::Measure(rest);
    if (m.status == VBE::MeasureStatus::kMalformed) {
      Drop("bytes that are no message (first byte " + FirstByte(rest.data()[0]) + ")");
      break;
    }
    if (m.status == VBE::MeasureStatus::kIncomplete) {
      if (left > static_cast<size_t>(receiveLimitBytes_)) {
        Drop("a message of more than " + ByteCountText(static_cast<uint64_t>(receiveLimitBytes_)));
      } else if (left <= kEarlyBoundsBytes) {
        const std::string over = VBE::CheckBounds(rest, bounds_);
        if (!over.empty()) Drop("a message with " + over);
      }
      break;
    }
    // The value's own bytes only: whatever reads it (the bounds first)
    // never walks on into the message behind it.
    if (onValue) onValue(VBE::Slice(rest.data(), m.size));
    consumed += m.size;
  }
  if (consumed > 0) {
    receive_.erase(receive_.begin(), receive_.begin() + static_cast<std::ptrdiff_t>(consumed));
  }
}

}  // namespace Velmar
