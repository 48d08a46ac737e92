#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace Velmar {

// Collects the bytes one positioning source delivers, in chunks of any size,
// and hands every complete frame the frame scanner finds to its sink, in stream
// order; bytes that cannot belong to a frame are dropped. The frames it hands
// on do not depend on where the chunks were split.
// Not locked: each instance has a single writer thread (the source's reader).
class SentenceBuffer {
 public:
  // Receives one frame: exactly its bytes, without the CR LF that follows a
  // sentence. The view is valid only during the call; the sink must not call
  // back into the buffer.
  using FrameSink = std::function<void(std::string_view frame)>;

  explicit SentenceBuffer(FrameSink sink);

  SentenceBuffer(const SentenceBuffer&) = delete;
  SentenceBuffer& operator=(const SentenceBuffer&) = delete;

  // Appends count received bytes and hands on every frame they complete.
  void Append(const uint8_t* bytes, size_t count);
  void Append(std::string_view bytes) { Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

  // Drops everything held (a source that opens or reconnects starts afresh).
  void Clear();

  // Returns the number of bytes held while waiting for more.
  size_t size() const { return end_ - begin_; }

 private:
  FrameSink sink_;
  std::vector<uint8_t> bytes_;
  size_t begin_ = 0;  // first byte still held
  size_t end_ = 0;    // one past the last byte held
};

}  // namespace Velmar
