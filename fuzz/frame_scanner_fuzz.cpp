// Feeds arbitrary bytes to the frame scanner and the sentence buffer. The
// frames handed on must be the same whether the bytes arrive at once or in
// chunks of the sizes the input itself chooses, and each must be a whole frame
// inside the stream.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "nav/frame_scanner.h"
#include "nav/sentence_buffer.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> Frames(std::string_view stream, const uint8_t* sizes, size_t sizeCount) {
  std::vector<std::string> frames;
  Velmar::SentenceBuffer buffer([&](std::string_view f) {
    Check(!f.empty() && f.size() <= Velmar::kMaxFrameBytes);
    Check(f[0] == '$' || f[0] == '!' || f[0] == 'U');
    frames.emplace_back(f);
  });
  size_t i = 0;
  for (size_t k = 0; i < stream.size(); ++k) {
    const size_t n = sizeCount == 0 ? stream.size() : 1 + sizes[k % sizeCount] % 32;
    buffer.Append(stream.substr(i, n));
    i += n;
    Check(buffer.size() <= Velmar::kMaxFrameBytes + 32);
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first bytes choose the chunk sizes; the rest is the stream.
  const size_t sizeCount = size > 0 ? data[0] % 8 : 0;
  if (size < 1 + sizeCount) return 0;
  const uint8_t* sizes = data + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1 + sizeCount), size - 1 - sizeCount);

  ptrdiff_t start = 0;
  size_t length = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  if (Velmar::FindFrame(bytes, stream.size(), start, length)) {
    Check(start >= 0 && static_cast<size_t>(start) + length <= stream.size());
  } else {
    Check(start == -1 && length == 0);
    Check(Velmar::UnfinishedFrameStart(bytes, stream.size()) <= stream.size());
  }

  const std::vector<std::string> whole = Frames(stream, nullptr, 0);
  Check(Frames(stream, sizes, sizeCount) == whole);
  Check(Frames(stream, reinterpret_cast<const uint8_t*>("\x00"), 1) == whole);
  return 0;
}
