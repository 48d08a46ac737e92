/*
 * Carries a cell's coverage polygons between three forms: the walk over an open cell, the
 * in-memory outline, and the byte record. The append and parse functions mirror each other field
 * by field, so a change to the order or width of a field must be made in both. The parser treats
 * its input as untested: it compares a count with the bytes left before it sizes a vector by it.
 * The cache at the end hands out shared outlines, and its methods lock one mutex that guards the
 * map and both counters.
 */
#include "chart/cell_outlines.h"

#include <algorithm>
#include <utility>

#include "chart/cell_layout.h"
#include "chart/vec_file.h"
#include "core/geometry_i.h"

namespace Velmar {

namespace {

// These values are both the byte stored per polygon and bits that are combined into the walk's
// mask (1 | 2 = 3), so each must stay a distinct single bit.
constexpr uint8_t kCoverageAreas = 1;    // CATCOV 1
constexpr uint8_t kNoCoverageAreas = 2;  // CATCOV 2

bool Fail(std::string& why, const char* text) {
  why = text;
  return false;
}

void AppendU32(std::vector<uint8_t>& out, size_t v) { CellLayout::AppendI32(out, static_cast<int32_t>(v)); }

// A polygon without parts or points still writes 1 + 4 + 4 = 9 bytes, the minimum that
// ParseCoverageRecord divides by.
void AppendPolygon(uint8_t value, const CellOutline::Polygon& polygon, std::vector<uint8_t>& out) {
  out.push_back(value);
  AppendU32(out, polygon.partSizes.size());
  for (int32_t size : polygon.partSizes) CellLayout::AppendI32(out, size);
  AppendU32(out, polygon.points.size());
  for (const IntPoint& p : polygon.points) {
    CellLayout::AppendI32(out, p.x);
    CellLayout::AppendI32(out, p.y);
  }
}

// Reads the record's fields in order, never past its end.
class RecordCursor {
 public:
  RecordCursor(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  bool Take(size_t n, const uint8_t*& at) {
    // Comparing with what is left, before the pointer moves, means a refused take changes neither
    // the cursor nor the caller's pointer.
    if (n > left_) return false;
    at = data_;
    data_ += n;
    left_ -= n;
    return true;
  }
  bool U32(uint32_t& v) {
    const uint8_t* at = nullptr;
    if (!Take(4, at)) return false;
    v = CellLayout::LoadU32(at);
    return true;
  }
  size_t left() const { return left_; }

 private:
  const uint8_t* data_;
  size_t left_;
};

bool ParsePolygon(RecordCursor& in, CellOutline& out, std::string& why) {
  const uint8_t* at = nullptr;
  uint32_t parts = 0, points = 0;
  if (!in.Take(1, at) || !in.U32(parts)) return Fail(why, "a polygon's header runs past the record");
  const uint8_t value = *at;
  if (value != kCoverageAreas && value != kNoCoverageAreas) return Fail(why, "a polygon's CATCOV is not 1 or 2");
  // The polygon is added before its remaining fields are checked, so a failed parse leaves a
  // partial one in out.
  CellOutline::Polygon& polygon = (value == kCoverageAreas ? out.polygons : out.noCoverage).emplace_back();
  // Dividing the bytes left avoids a 32-bit product that could wrap: 0x40000001 * 4 would give 4.
  // Once this holds, the takes in the loop below cannot fail, so their results are not tested.
  if (parts > in.left() / 4) return Fail(why, "a polygon's part sizes run past the record");
  int64_t total = 0;
  polygon.partSizes.resize(parts);
  for (int32_t& size : polygon.partSizes) {
    in.Take(4, at);
    size = CellLayout::LoadI32(at);
    if (size < 0) return Fail(why, "a polygon's part size is negative");
    // The sum is 64-bit because two sizes near 2147483647 already exceed an int32_t.
    total += size;
  }
  if (!in.U32(points) || points > in.left() / 8) return Fail(why, "a polygon's points run past the record");
  // Sizes of 4 and 3 need exactly 7 points. Zero parts means one ring of all the points, so there
  // is no sum to compare.
  if (parts > 0 && total != int64_t{points}) return Fail(why, "a polygon's part sizes do not add up to its points");
  polygon.points.resize(points);
  for (IntPoint& p : polygon.points) {
    in.Take(8, at);
    p = IntPoint{CellLayout::LoadI32(at), CellLayout::LoadI32(at + 4)};
  }
  return true;
}

}  // namespace

bool CellOutline::Polygon::CopyToScratch() const {
  GeometryI& g = g_scratchGeometry;
  g.Clear();
  const auto n = static_cast<int32_t>(points.size());
  const auto m = static_cast<int32_t>(partSizes.size());
  // Room must be reserved first, since the copies below write through raw pointers that do not
  // grow.
  if (!g.Reserve(n, m == 0 ? -1 : m)) return false;
  std::copy(points.begin(), points.end(), g.points);
  std::copy(partSizes.begin(), partSizes.end(), g.partSizes);
  g.pointCount = n;
  g.partCount = m;
  return true;
}

bool CoverageBoundsM(const CellOutline& outline, RectD& out) {
  bool any = false;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  for (const auto* polygons : {&outline.polygons, &outline.noCoverage}) {
    for (const CellOutline::Polygon& polygon : *polygons) {
      for (const IntPoint& p : polygon.points) {
        // The first point seeds all four edges; starting from the zeros instead would stretch an
        // area spanning 500 to 900 back to 0.
        left = any ? std::min(left, p.x) : p.x;
        top = any ? std::min(top, p.y) : p.y;
        right = any ? std::max(right, p.x) : p.x;
        bottom = any ? std::max(bottom, p.y) : p.y;
        any = true;
      }
    }
  }
  if (any) out = RectD(left / 100.0, top / 100.0, right / 100.0, bottom / 100.0);
  return any;
}

bool ReadCellOutline(const VECFile& cell, CellOutline& out, const std::function<bool()>& cancelled) {
  // This overwrites the same scratch polygon that CopyToScratch fills, so its earlier contents are
  // lost.
  return ReadCellOutline(cell, out, cancelled, g_cellRecords, g_scratchGeometry);
}

bool ReadCellOutline(const VECFile& cell, CellOutline& out, const std::function<bool()>& cancelled,
                     CellRecords& records, GeometryI& polygon, bool* whole) {
  out.polygons.clear();
  out.noCoverage.clear();
  out.cellBoxM = cell.cellBoxM();
  // Latches the cancel answer, which tells a cancelled walk from one that ended early by itself;
  // once set, cancelled is not asked again.
  bool stopped = false;
  const bool walked = cell.ForEachCoverage(
      kCoverageAreas | kNoCoverageAreas,
      [&out](const GeometryI& polygon, uint8_t value) {
        // A value with both bits counts as covered, as the walks take it.
        CellOutline::Polygon& kept = ((value & kCoverageAreas) != 0 ? out.polygons : out.noCoverage).emplace_back();
        kept.points.assign(polygon.points, polygon.points + std::max(polygon.pointCount, 0));
        // Without a positive part count the sizes stay empty, which stands for a single ring.
        if (polygon.partCount > 0) kept.partSizes.assign(polygon.partSizes, polygon.partSizes + polygon.partCount);
        return true;
      },
      [&] { return stopped = stopped || (cancelled && cancelled()); }, records, polygon);
  // An early end without a cancel therefore gives true as the return value and false here.
  if (whole != nullptr) *whole = walked;
  return !stopped;
}

void AppendCoverageRecord(const std::string& name, const CellOutline& outline, std::vector<uint8_t>& out) {
  CellLayout::AppendU16(out, static_cast<uint16_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  CellLayout::AppendF64(out, outline.cellBoxM.left);
  CellLayout::AppendF64(out, outline.cellBoxM.top);
  CellLayout::AppendF64(out, outline.cellBoxM.right);
  CellLayout::AppendF64(out, outline.cellBoxM.bottom);
  // One count covers both lists; the value byte of each polygon lets the parser sort them apart
  // again.
  AppendU32(out, outline.polygons.size() + outline.noCoverage.size());
  for (const CellOutline::Polygon& p : outline.polygons) AppendPolygon(kCoverageAreas, p, out);
  for (const CellOutline::Polygon& p : outline.noCoverage) AppendPolygon(kNoCoverageAreas, p, out);
}

bool ParseCoverageRecord(const uint8_t* record, size_t size, std::string& name, CellOutline& out, std::string& why) {
  out = CellOutline();
  RecordCursor in(record, size);
  const uint8_t* at = nullptr;
  if (!in.Take(2, at)) return Fail(why, "a coverage record is shorter than its name length");
  const size_t nameLength = CellLayout::LoadU16(at);
  if (!in.Take(nameLength, at)) return Fail(why, "a coverage record's name runs past the record");
  name.assign(reinterpret_cast<const char*>(at), nameLength);
  uint32_t count = 0;
  // The 32 bytes are the four doubles of the box. U32 advances with a pointer of its own, so at
  // still marks the box afterwards.
  if (!in.Take(32, at) || !in.U32(count)) return Fail(why, "a coverage record ends inside its box");
  out.cellBoxM = RectD(CellLayout::LoadF64(at), CellLayout::LoadF64(at + 8), CellLayout::LoadF64(at + 16),
                       CellLayout::LoadF64(at + 24));
  // Each polygon takes at least nine bytes: a bound before anything grows.
  if (count > in.left() / 9) return Fail(why, "a coverage record's polygon count runs past the record");
  for (uint32_t i = 0; i < count; ++i) {
    if (!ParsePolygon(in, out, why)) return false;
  }
  if (in.left() != 0) return Fail(why, "a coverage record has bytes after its polygons");
  return true;
}

std::shared_ptr<const CellOutline> CellOutlineCache::Find(const std::string& name, const FileIdentity& id) {
  MutexLock lock(mutex_);
  const auto it = kept_.find(name);
  // An entry with another identity is a miss but stays in the map until it is replaced, dropped or
  // evicted.
  if (it == kept_.end() || !(it->second.id == id)) return nullptr;
  // The counter rises under the lock, so no two entries share a stamp and a larger one means a
  // later use.
  it->second.lastUse = ++clock_;
  return it->second.outline;
}

void CellOutlineCache::Keep(const std::string& name, const FileIdentity& id,
                            std::shared_ptr<const CellOutline> outline) {
  MutexLock lock(mutex_);
  ++reads_;
  // Replacing a name already kept does not grow the map, so it evicts nothing; only a new name at
  // 4096 entries does.
  if (kept_.size() >= kCapacity && kept_.count(name) == 0) {
    const auto oldest = std::min_element(
        kept_.begin(), kept_.end(), [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    kept_.erase(oldest);
  }
  kept_[name] = Kept{id, std::move(outline), ++clock_};
}

bool CellOutlineCache::Drop(const std::string& name) {
  MutexLock lock(mutex_);
  return kept_.erase(name) != 0;
}

void CellOutlineCache::Clear() {
  MutexLock lock(mutex_);
  // Both counters run on, and outlines that callers still hold stay alive through their shared
  // pointers.
  kept_.clear();
}

size_t CellOutlineCache::size() const {
  MutexLock lock(mutex_);
  return kept_.size();
}

uint64_t CellOutlineCache::reads() const {
  MutexLock lock(mutex_);
  return reads_;
}

}  // namespace Velmar
