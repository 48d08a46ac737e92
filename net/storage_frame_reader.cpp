#include "net/storage_frame_reader.h"

#include <cstdint>
#include <string>

#include "net/inflate.h"

namespace Velmar {

void StorageFrameReader::Refuse(std::string why) {
  refusal_ = std::move(why);
  buffer_.clear();
  buffer_.shrink_to_fit();
}

bool StorageFrameReader::Feed(const uint8_t* data, size_t count) {
  if (refused()) return false;
  if (data == nullptr || count == 0) return true;
  buffer_.insert(buffer_.end(), data, data + count);
  size_t pos = 0;
  while (buffer_.size() - pos >= 4) {
    const uint8_t* p = buffer_.data() + pos;
    const uint64_t n = static_cast<uint64_t>(p[0]) | (static_cast<uint64_t>(p[1]) << 8) |
                       (static_cast<uint64_t>(p[2]) << 16) | (static_cast<uint64_t>(p[3]) << 24);
    if (n > kMaxFrameBytes) {
      Refuse("frame of more than " + std::to_string(kMaxFrameBytes >> 20) + " MiB refused");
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
      // Content beyond the bound is not inflated at all: such a frame gives
      // nothing, as a damaged one, and the file's hash check fails.
      const uint64_t room = maxContentBytes_ == 0 ? SIZE_MAX : maxContentBytes_ - contentBytes_;
      const uint32_t got = Inflate(frame, size, inflated_, static_cast<size_t>(room));
      contentBytes_ += got;
      if (got > 0 && sink_) sink_(inflated_.data(), got);
    }
    pos += 4 + size;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos));
  return true;
}

}  // namespace Velmar
