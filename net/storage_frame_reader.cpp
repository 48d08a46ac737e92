#include "net/storage_frame_reader.h"

#include "net/inflate.h"

namespace Velmar {

bool StorageFrameReader::Feed(const uint8_t* data, size_t count) {
  if (refused_) return false;
  if (data == nullptr || count == 0) return true;
  buffer_.insert(buffer_.end(), data, data + count);
  size_t pos = 0;
  while (buffer_.size() - pos >= 4) {
    const uint8_t* p = buffer_.data() + pos;
    const uint64_t n = static_cast<uint64_t>(p[0]) | (static_cast<uint64_t>(p[1]) << 8) |
                       (static_cast<uint64_t>(p[2]) << 16) | (static_cast<uint64_t>(p[3]) << 24);
    if (n > kMaxFrameBytes) {
      refused_ = true;
      buffer_.clear();
      buffer_.shrink_to_fit();
      return false;
    }
    // 64-bit sum: n + 4 cannot wrap.
    if (static_cast<uint64_t>(buffer_.size() - pos) < n + 4) break;
    const uint8_t* frame = p + 4;
    const auto size = static_cast<size_t>(n);
    if (!replyTextRead_) {
      replyText_.assign(reinterpret_cast<const char*>(frame), size);
      replyTextRead_ = true;
    } else {
      const uint32_t got = Inflate(frame, size, inflated_);
      if (got > 0 && sink_) sink_(inflated_.data(), got);
    }
    pos += 4 + size;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos));
  return true;
}

}  // namespace Velmar
