#include "nav/sentence_buffer.h"

#include <cstring>
#include <utility>

#include "nav/frame_scanner.h"

namespace Velmar {

SentenceBuffer::SentenceBuffer(FrameSink sink) : sink_(std::move(sink)) {}

void SentenceBuffer::Clear() {
  begin_ = 0;
  end_ = 0;
}

void SentenceBuffer::Append(const uint8_t* bytes, size_t count) {
  if (bytes == nullptr || count == 0) return;
  // What is held is less than one frame, so moving it to the front is cheap;
  // the storage only grows to the largest chunk plus that.
  if (begin_ > 0) {
    std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (bytes_.size() < end_ + count) bytes_.resize(end_ + count);
  std::memcpy(bytes_.data() + end_, bytes, count);
  end_ += count;

  while (end_ - begin_ >= kMinFrameScanBytes) {
    const uint8_t* held = bytes_.data() + begin_;
    const size_t heldCount = end_ - begin_;
    ptrdiff_t start = -1;
    size_t length = 0;
    if (!FindFrame(held, heldCount, start, length)) {
      // Keep a frame start that lies in the untested end: the rest of its
      // sentence may be in the next chunk.
      begin_ += UnfinishedFrameStart(held, heldCount);
      break;
    }
    if (length == 0) {
      // The bytes before an unfinished frame start can never begin a frame;
      // the start itself waits for its end (which FindFrame bounds).
      begin_ += static_cast<size_t>(start);
      break;
    }
    const std::string_view frame(reinterpret_cast<const char*>(held) + start, length);
    begin_ += static_cast<size_t>(start) + length;
    if (sink_) sink_(frame);
  }
  if (begin_ == end_) Clear();
}

}  // namespace Velmar
