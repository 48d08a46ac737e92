// Feeds arbitrary bytes as a download reply to the frame reader, once whole and
// once cut into pieces whose sizes come from the input: both must deliver the
// same reply text and the same file bytes, never more than the reader's
// content bound however far the frames would inflate.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/storage_frame_reader.h"

namespace {

constexpr uint64_t kContentBound = 64 * 1024;

struct Outcome {
  std::string file;
  std::string replyText;
  bool refused = false;
};

Outcome Read(const uint8_t* data, size_t size, const uint8_t* steps, size_t stepCount) {
  Outcome out;
  Velmar::StorageFrameReader reader(
      [&out](const uint8_t* d, size_t n) { out.file.append(reinterpret_cast<const char*>(d), n); }, kContentBound);
  size_t at = 0;
  size_t i = 0;
  while (at < size) {
    const size_t step = stepCount == 0 ? size : 1 + steps[i++ % stepCount] % 64;
    const size_t n = step < size - at ? step : size - at;
    reader.Feed(data + at, n);
    at += n;
  }
  out.replyText = reader.replyText();
  out.refused = reader.refused();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t stepCount = data[0] % 8;
  if (size < 1 + stepCount) return 0;
  const uint8_t* steps = data + 1;
  const uint8_t* body = data + 1 + stepCount;
  const size_t bodySize = size - 1 - stepCount;
  const Outcome whole = Read(body, bodySize, steps, 0);
  const Outcome pieces = Read(body, bodySize, steps, stepCount);
  if (whole.file != pieces.file || whole.replyText != pieces.replyText || whole.refused != pieces.refused ||
      whole.file.size() > kContentBound) {
    __builtin_trap();
  }
  return 0;
}
