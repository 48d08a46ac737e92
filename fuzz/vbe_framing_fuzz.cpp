// Feeds arbitrary bytes to the cloud connection's framing in chunks of sizes
// drawn from the first bytes. What it hands over must be the values that one
// walk over the whole stream finds, in order, and a malformed value must
// drop the connection.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cloud/vbe_cli.h"
#include "cloud/vbe_slice.h"

namespace {

namespace VBE = Velmar::VBE;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kLimitBytes = 96;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The values of the stream up to the first one that is not complete.
std::vector<Bytes> WalkValues(const uint8_t* data, size_t size, bool& malformed) {
  std::vector<Bytes> values;
  size_t pos = 0;
  malformed = false;
  while (pos < size) {
    const VBE::Measured m = VBE::Measure(VBE::Slice(data + pos, static_cast<uint32_t>(size - pos)));
    if (m.status != VBE::MeasureStatus::kComplete) {
      malformed = m.status == VBE::MeasureStatus::kMalformed;
      break;
    }
    values.emplace_back(data + pos, data + pos + m.size);
    pos += m.size;
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  uint32_t seed = data[0] * 257u + data[1];
  data += 2;
  size -= 2;

  Velmar::VBECli client(0, kLimitBytes);
  std::vector<Bytes> handed;
  client.onValue = [&](const VBE::Slice& v) {
    const VBE::Measured m = VBE::Measure(v);
    Check(m.status == VBE::MeasureStatus::kComplete && m.size == v.length());
    handed.emplace_back(v.data(), v.data() + m.size);
  };
  size_t pos = 0;
  while (pos < size) {
    seed = seed * 1103515245u + 12345u;
    size_t chunk = 1 + (seed >> 16) % 40;
    if (chunk > size - pos) chunk = size - pos;
    client.OnData(data + pos, chunk);
    pos += chunk;
  }

  bool malformed = false;
  const std::vector<Bytes> expected = WalkValues(data, size, malformed);
  Check(handed.size() <= expected.size());
  for (size_t i = 0; i < handed.size(); ++i) Check(handed[i] == expected[i]);
  if (malformed) Check(client.dropped());
  if (!client.dropped()) {
    Check(handed.size() == expected.size());
    Check(client.bufferedBytes() <= static_cast<size_t>(kLimitBytes));
  }
  return 0;
}
