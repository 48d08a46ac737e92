#include "chart/feature_mask.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "chart/cell_layout.h"

namespace Velmar {

namespace {
// A sounding within this many world units (one metre) of a masked position is
// the masked sounding.
constexpr int64_t kSoundingToleranceWorld = 100;

constexpr size_t kMaskHeaderSize = 24;
constexpr size_t kKeyRecordSize = 20;
constexpr size_t kSoundingHeadSize = 12;
constexpr size_t kPositionSize = 8;

// Reads little-endian fields from the front of a byte block; every read says
// whether the bytes were there.
class MaskBytes {
 public:
  MaskBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t left() const { return size_ - pos_; }
  const uint8_t* Take(size_t n) {
    if (n > left()) return nullptr;
    const uint8_t* at = data_ + pos_;
    pos_ += n;
    return at;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

using CellLayout::LoadI32;

FeatureKey LoadKey(const uint8_t* p) {
  return FeatureKey{CellLayout::LoadU32(p), CellLayout::LoadU16(p + 4), CellLayout::LoadU16(p + 6)};
}

// Reads count 20-byte key records into keys.
bool ReadKeySet(MaskBytes& in, int32_t count, std::set<FeatureKey>& keys) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* record = in.Take(kKeyRecordSize);
    if (record == nullptr) return false;
    keys.insert(LoadKey(record));
  }
  return true;
}

// Reads count sounding records; n is checked against the bytes left before
// any position is taken, so a bad count cannot ask for more than the file.
bool ReadSoundings(MaskBytes& in, int32_t count, std::map<FeatureKey, std::vector<IntPoint>>& soundings) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* head = in.Take(kSoundingHeadSize);
    if (head == nullptr) return false;
    const int32_t n = LoadI32(head + 8);
    if (n <= 0 || size_t(n) > in.left() / kPositionSize) return false;
    const uint8_t* at = in.Take(size_t(n) * kPositionSize);
    std::vector<IntPoint> positions(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      positions[size_t(k)] = IntPoint{LoadI32(at + k * kPositionSize), LoadI32(at + k * kPositionSize + 4)};
    }
    soundings[LoadKey(head)] = std::move(positions);
  }
  return true;
}
}  // namespace

bool FeatureMask::Load(const std::string& path) {
  Clear();
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return false;
  return Parse(bytes.data(), bytes.size());
}

bool FeatureMask::Parse(const uint8_t* data, size_t size) {
  Clear();
  MaskBytes in(data, size);
  const uint8_t* head = in.Take(kMaskHeaderSize);
  if (head == nullptr || std::memcmp(head, "FTB", 3) != 0 || LoadI32(head + 4) < kMinVersion) return false;
  const int32_t pointCount = LoadI32(head + 8);
  const int32_t soundingCount = LoadI32(head + 12);
  const int32_t lineCount = LoadI32(head + 16);
  const int32_t areaCount = LoadI32(head + 20);
  const bool ok = ReadKeySet(in, pointCount, points) && ReadSoundings(in, soundingCount, soundings) &&
                  ReadKeySet(in, lineCount, lines) && ReadKeySet(in, areaCount, areas);
  if (!ok) Clear();
  return ok;
}

bool CellFeatureMask::IsMasked(uint8_t primitive, int32_t offset) const {
  switch (primitive) {
    case 1: return points.count(offset) != 0;
    case 2: return lines.count(offset) != 0;
    case 3: return areas.count(offset) != 0;
    default: return false;
  }
}

bool CellFeatureMask::IsSoundingMasked(int32_t offset, int32_t x, int32_t y) const {
  const auto it = soundings.find(offset);
  if (it == soundings.end() || it->second == nullptr) return false;
  for (const IntPoint& p : *it->second) {
    if (std::llabs(int64_t{p.x} - x) <= kSoundingToleranceWorld &&
        std::llabs(int64_t{p.y} - y) <= kSoundingToleranceWorld) {
      return true;
    }
  }
  return false;
}

}  // namespace Velmar
