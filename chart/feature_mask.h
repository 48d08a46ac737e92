#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/geo_types.h"

namespace Velmar {

// The producer's key of one feature, the same in every cell that holds it.
// Ordered by the number, then the first part, then the second.
struct FeatureKey {
  uint32_t number = 0;
  uint16_t part1 = 0;
  uint16_t part2 = 0;

  friend constexpr auto operator<=>(const FeatureKey&, const FeatureKey&) = default;
};

// The global feature mask: the features, by key, that no cell draws. Owned by
// the cell store; the sounding lists are shared with the cells' masks, so it
// must outlive every open cell bound to it.
struct FeatureMask {
  std::set<FeatureKey> points;
  std::map<FeatureKey, std::vector<IntPoint>> soundings;  // masked positions, world units
  std::set<FeatureKey> lines;
  std::set<FeatureKey> areas;

  // Files dated before this version are not used.
  static constexpr int32_t kMinVersion = 20170819;

  bool empty() const { return points.empty() && soundings.empty() && lines.empty() && areas.empty(); }
  void Clear() {
    points.clear();
    soundings.clear();
    lines.clear();
    areas.clear();
  }

  // Reads "global.ftb" at the UTF-8 path (see Parse). False, with the mask
  // empty and why (may be null) saying what is wrong, when the file cannot be
  // read (missing, a folder or a pipe, no permission, larger than
  // kMaxFeatureMaskBytes) or does not parse. Never throws.
  bool Load(const std::string& path, std::string* why = nullptr);
  // Reads the file's bytes: the magic "FTB", the version (at least
  // kMinVersion), the four counts, then the point, sounding, line and area
  // records. A sounding record's n positions must fit in the bytes left. False,
  // with the mask empty and why (may be null) saying what is wrong, for an old
  // version, a short file, a sounding record with n of 0 or less, or one whose
  // positions run past the end.
  bool Parse(const uint8_t* data, size_t size, std::string* why = nullptr);
};

// One cell's view of the global mask, by the cell's own record offsets: the
// feature-record offsets of points and soundings, the geometry-record offsets
// of lines and areas. Built by VECFile::BindMask.
struct CellFeatureMask {
  // Returns whether the feature at that offset is masked: primitive 1 looks
  // in the points, 2 in the lines, 3 in the areas; other primitives never are.
  bool IsMasked(uint8_t primitive, int32_t offset) const;
  // Returns whether the sounding record at that offset has a masked position
  // within one metre (100 world units) of (x, y) on both axes.
  bool IsSoundingMasked(int32_t offset, int32_t x, int32_t y) const;

  bool empty() const { return points.empty() && soundings.empty() && lines.empty() && areas.empty(); }

  std::unordered_set<int32_t> points;
  std::unordered_map<int32_t, const std::vector<IntPoint>*> soundings;  // into the FeatureMask
  std::unordered_set<int32_t> lines;
  std::unordered_set<int32_t> areas;
};

}  // namespace Velmar
