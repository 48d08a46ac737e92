#include "net/storage_frame_reader.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/file_util.h"

namespace Velmar {

void StorageFrameReader::Refuse(std::string why) {
  refusal_ = std::move(why);
  inflater_.End();
  inFrame_ = false;
  lengthHave_ = 0;
}

uint64_t StorageFrameReader::pendingBytes() const {
  if (refused()) return 0;
  return inFrame_ ? 4 + frameBytes_ - frameLeft_ : lengthHave_;
}

bool StorageFrameReader::Feed(const uint8_t* data, size_t count) {
  if (refused()) return false;
  if (data == nullptr || count == 0) return true;
  while (count > 0) {
    if (!inFrame_) {
      if (!TakeLength(data, count)) return false;
      continue;
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(frameLeft_, count));
    if (!replyTextRead_) {
      TakeReplyText(data, take);
    } else if (!TakeContent(data, take)) {
      return false;
    }
    data += take;
    count -= take;
    frameLeft_ -= take;
    if (frameLeft_ == 0) {
      // A member that did not inflate whole within its frame leaves the
      // file short or wrong, whatever it gave.
      if (replyTextRead_ && (frameBroken_ || !inflater_.ended())) damaged_ = true;
      inFrame_ = false;
      replyTextRead_ = true;
    }
  }
  return true;
}

bool StorageFrameReader::TakeLength(const uint8_t*& data, size_t& count) {
  while (lengthHave_ < 4 && count > 0) {
    length_[lengthHave_++] = *data++;
    --count;
  }
  if (lengthHave_ < 4) return true;
  lengthHave_ = 0;
  const uint64_t n = static_cast<uint64_t>(length_[0]) | (static_cast<uint64_t>(length_[1]) << 8) |
                     (static_cast<uint64_t>(length_[2]) << 16) | (static_cast<uint64_t>(length_[3]) << 24);
  if (n > kMaxFrameBytes) {
    Refuse("frame of more than " + ByteCountText(kMaxFrameBytes) + " refused");
    return false;
  }
  if (!replyTextRead_ && n > kMaxReplyTextBytes) {
    Refuse("reply text of more than " + ByteCountText(kMaxReplyTextBytes) + " refused");
    return false;
  }
  frameBytes_ = n;
  frameLeft_ = n;
  if (n == 0) {
    replyTextRead_ = true;  // an empty reply text, or an empty frame of content
    return true;
  }
  inFrame_ = true;
  if (replyTextRead_) frameBroken_ = !inflater_.Begin();
  return true;
}

void StorageFrameReader::TakeReplyText(const uint8_t* data, size_t count) {
  replyText_.append(reinterpret_cast<const char*>(data), count);
}

bool StorageFrameReader::TakeContent(const uint8_t* data, size_t count) {
  if (frameBroken_ || inflater_.ended()) return true;  // the rest of a damaged frame, or bytes after its member
  bool within = true;
  const bool ok = inflater_.Feed(data, count, [&](const uint8_t* piece, size_t n) {
    within = Deliver(piece, n);
    return within;
  });
  if (!within) return false;
  if (!ok) frameBroken_ = true;
  return true;
}

bool StorageFrameReader::Deliver(const uint8_t* data, size_t count) {
  if (maxContentBytes_ != 0 && count > maxContentBytes_ - contentBytes_) {
    // The bound is met exactly, never passed, so that the sink gets the
    // same bytes however the reply was cut into pieces.
    const auto fits = static_cast<size_t>(maxContentBytes_ - contentBytes_);
    if (fits > 0 && sink_) sink_(data, fits);
    contentBytes_ += fits;
    Refuse("content of more than " + ByteCountText(maxContentBytes_) + " refused");
    return false;
  }
  contentBytes_ += count;
  if (sink_) sink_(data, count);
  return true;
}

}  // namespace Velmar
