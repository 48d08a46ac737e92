/*
 * Reads the global mask file into sets of feature keys and answers whether a record of one cell is
 * masked. Load takes the whole file into memory and hands it to Parse, which consumes it strictly
 * front to back, since a section starts where the one before it ended. A failure at any step
 * clears what was read so far, so a caller gets a full mask or an empty one. The tests at the end
 * work on a cell's own offsets and follow pointers to the sounding positions.
 */
#include "chart/feature_mask.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "chart/cell_layout.h"
#include "core/file_bounds.h"
#include "core/file_util.h"

namespace Velmar {

namespace {
// A sounding within this many world units (one metre) of a masked position is
// the masked sounding.
constexpr int64_t kSoundingToleranceWorld = 100;

constexpr size_t kMaskHeaderSize = 24;
// The first 8 bytes of a key record are the key; the other 12 are skipped.
constexpr size_t kKeyRecordSize = 20;
// An 8-byte key followed by the 4-byte number of positions.
constexpr size_t kSoundingHeadSize = 12;
constexpr size_t kPositionSize = 8;

// Reads little-endian fields from the front of a byte block; every read says
// whether the bytes were there.
class MaskBytes {
 public:
  MaskBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t left() const { return size_ - pos_; }
  // n is compared with the bytes left rather than added to pos_, so a huge n cannot wrap around.
  // On null the position does not move.
  const uint8_t* Take(size_t n) {
    if (n > left()) return nullptr;
    const uint8_t* at = data_ + pos_;
    pos_ += n;
    return at;
  }

 private:
  // Borrowed: the block must outlive the reader and the pointers Take returns.
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

using CellLayout::LoadI32;

FeatureKey LoadKey(const uint8_t* p) {
  return FeatureKey{CellLayout::LoadU32(p), CellLayout::LoadU16(p + 4), CellLayout::LoadU16(p + 6)};
}

// Reads count 20-byte key records of the kind ("point") into keys; false
// with the reason.
bool ReadKeySet(MaskBytes& in, int32_t count, std::set<FeatureKey>& keys, const char* kind, std::string& why) {
  // A count of zero or less runs no round and succeeds with nothing added.
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* record = in.Take(kKeyRecordSize);
    if (record == nullptr) {
      why = std::string("it ends inside the ") + kind + " records";
      return false;
    }
    keys.insert(LoadKey(record));
  }
  return true;
}

// Reads count sounding records; n is checked against the bytes left before
// any position is taken, so a bad count cannot ask for more than the file.
// False with the reason.
bool ReadSoundings(MaskBytes& in, int32_t count, std::map<FeatureKey, std::vector<IntPoint>>& soundings,
                   std::string& why) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* head = in.Take(kSoundingHeadSize);
    if (head == nullptr) {
      why = "it ends inside the sounding records";
      return false;
    }
    const int32_t n = LoadI32(head + 8);
    // This must precede the cast to size_t, where -1 would become a huge number.
    if (n <= 0) {
      why = "a sounding record holds " + std::to_string(n) + " positions";
      return false;
    }
    // Dividing the bytes left avoids an overflow in n * 8. With 20 bytes left, 20 / 8 = 2, so n =
    // 3 is refused.
    if (size_t(n) > in.left() / kPositionSize) {
      why = "it ends inside the sounding records";
      return false;
    }
    const uint8_t* at = in.Take(size_t(n) * kPositionSize);
    std::vector<IntPoint> positions(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      positions[size_t(k)] = IntPoint{LoadI32(at + k * kPositionSize), LoadI32(at + k * kPositionSize + 4)};
    }
    // A second record with the same key replaces the positions of the first.
    soundings[LoadKey(head)] = std::move(positions);
  }
  return true;
}

// Returns false in every case, so a caller can set the reason and leave in one statement.
bool Fail(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
  return false;
}
}  // namespace

bool FeatureMask::Load(const std::string& path, std::string* why) {
  Clear();
  std::vector<uint8_t> bytes;
  std::string reason;
  if (ReadFileBytes(path, kMaxFeatureMaskBytes, bytes, reason) != FileReadResult::kRead) {
    return Fail(why, "it cannot be read: " + reason);
  }
  return Parse(bytes.data(), bytes.size(), why);
}

bool FeatureMask::Parse(const uint8_t* data, size_t size, std::string* why) {
  // Needed for direct calls, which do not come through Load: old entries would otherwise mix with
  // the new ones.
  Clear();
  MaskBytes in(data, size);
  const uint8_t* head = in.Take(kMaskHeaderSize);
  if (head == nullptr) return Fail(why, "it is shorter than its header");
  if (std::memcmp(head, "FTB", 3) != 0) return Fail(why, "it does not start with FTB");
  if (const int32_t version = LoadI32(head + 4); version < kMinVersion) {
    return Fail(why, "its version " + std::to_string(version) + " is older than " + std::to_string(kMinVersion));
  }
  const int32_t pointCount = LoadI32(head + 8);
  const int32_t soundingCount = LoadI32(head + 12);
  const int32_t lineCount = LoadI32(head + 16);
  const int32_t areaCount = LoadI32(head + 20);
  std::string reason;
  // The && chain fixes the reading order and stops at the first failure, so `reason` names the
  // section that failed. Reordering the calls would read records at the wrong place.
  if (ReadKeySet(in, pointCount, points, "point", reason) && ReadSoundings(in, soundingCount, soundings, reason) &&
      ReadKeySet(in, lineCount, lines, "line", reason) && ReadKeySet(in, areaCount, areas, "area", reason)) {
    return true;
  }
  Clear();
  return Fail(why, reason);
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
    // The distance is taken per axis, so the area is a square with its edge included. For a
    // position (1000, 2000), the point (1100, 1900) matches and (1101, 2000) does not. Widening to
    // 64 bits keeps the difference of two far apart coordinates from overflowing.
    if (std::llabs(int64_t{p.x} - x) <= kSoundingToleranceWorld &&
        std::llabs(int64_t{p.y} - y) <= kSoundingToleranceWorld) {
      return true;
    }
  }
  return false;
}

}  // namespace Velmar
