#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Velmar {

// Cuts a download reply into its frames as the pieces arrive: each frame is a
// 32-bit little-endian length n and n bytes. The first frame is the reply text;
// every later one is a gzip member whose inflated bytes go to the sink in
// order. Keeps at most one incomplete frame, and inflates no more content
// than its bound; one thread at a time.
class StorageFrameReader {
 public:
  // Receives each inflated piece (count above 0).
  using Sink = std::function<void(const uint8_t* data, size_t count)>;

  // Frames longer than this are refused: a length read from the wire must not
  // make the buffer grow without bound.
  static constexpr uint64_t kMaxFrameBytes = 16u << 20;

  // maxContentBytes bounds the inflated bytes of all frames together; 0 for
  // no bound.
  explicit StorageFrameReader(Sink sink, uint64_t maxContentBytes = 0)
      : sink_(std::move(sink)), maxContentBytes_(maxContentBytes) {}

  // Takes the next piece of the reply; a null piece or a count of 0 is ignored.
  // A frame that does not inflate gives nothing to the sink. Returns false once
  // a frame longer than kMaxFrameBytes has been announced, or a frame would
  // take the content beyond its bound; from then on every piece is dropped.
  bool Feed(const uint8_t* data, size_t count);

  bool replyTextRead() const { return replyTextRead_; }
  const std::string& replyText() const { return replyText_; }
  bool refused() const { return !refusal_.empty(); }
  // Why the reply was refused ("frame of more than 16 MiB refused"); empty
  // while it is not.
  const std::string& refusal() const { return refusal_; }
  // Returns the bytes held of a frame that has not arrived whole.
  size_t pendingBytes() const { return buffer_.size(); }

 private:
  // Stops taking pieces, for the reason given.
  void Refuse(std::string why);

  Sink sink_;
  const uint64_t maxContentBytes_;
  uint64_t contentBytes_ = 0;  // inflated so far
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> inflated_;  // reused between frames
  std::string replyText_;
  bool replyTextRead_ = false;
  std::string refusal_;
};

}  // namespace Velmar
