// Feeds a tide item built from arbitrary bytes to the tide loader and the
// level lookup: the bytes up to the first zero byte are "key=value" lines
// that become the item's tags, the rest is its body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cloud/tide_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  const uint8_t* split = data;
  while (split != end && *split != 0) ++split;

  Velmar::Shoal::DataAll item;
  item.basic.type = "Tide";
  item.basic.times = {1700000000000};
  const std::string tagText(data, split);
  size_t start = 0;
  while (start < tagText.size()) {
    size_t lineEnd = tagText.find('\n', start);
    if (lineEnd == std::string::npos) lineEnd = tagText.size();
    const std::string line = tagText.substr(start, lineEnd - start);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) item.basic.tags[line.substr(0, eq)] = line.substr(eq + 1);
    start = lineEnd + 1;
  }
  if (split != end) item.body.bytes.assign(split + 1, end);

  Velmar::Tide tide;
  if (!tide.Load(item)) return 0;
  if (tide.lat > Velmar::Tide::kMaxLatMicroDeg || tide.lon > Velmar::Tide::kMaxLonMicroDeg) __builtin_trap();
  if (tide.samples.empty()) return 0;
  float value = 0;
  Velmar::TideSet::Samples segment;
  const int64_t first = tide.samples.begin()->first;
  const int64_t last = tide.samples.rbegin()->first;
  for (const int64_t t : {first, last, first / 2 + last / 2, first - 1, last + 1}) {
    Velmar::TideSet::ValueInTables(&tide.samples, &tide.samples, &tide.samples, t, value, segment);
    if (segment.size() > 2) __builtin_trap();
  }
  return 0;
}
