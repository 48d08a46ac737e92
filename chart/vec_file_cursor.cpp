// The cursor, the geometry records and the polygon builder of VECFile.
#include <algorithm>
#include <bit>
#include <new>

#include "chart/cell_layout.h"
#include "chart/outline_memo.h"
#include "chart/vec_file.h"
#include "core/geometry_i.h"

namespace Velmar {

using namespace CellLayout;

// Points are read straight into IntPoint arrays.
static_assert(std::endian::native == std::endian::little);
// PointData::Read copies n * 8 file bytes over n points, so padding or a wider coordinate would
// shift every point after the first.
static_assert(sizeof(IntPoint) == 8);

namespace {

constexpr int kMaxIndexDepth = 32;
constexpr size_t kMaxNodeBytes = 1 + kIndexEntrySize * 255;

// Only ever grows, so a reused buffer may be longer than the record in it: readers must go by the
// record's own size or count, not by v.size(). When memory runs out, v stays as it was.
template <typename T>
bool GrowTo(std::vector<T>& v, size_t n) {
  if (v.size() >= n) return true;
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

// Bounds a walk of a malformed index: a sound tree visits each node once and
// every node takes at least 22 bytes, so more visits than that mean a cycle
// or shared subtrees; nesting is bounded as well.
struct VECFile::WalkBudget {
  // Spent over the whole walk and not given back on return, unlike depth, which follows the
  // current nesting.
  int64_t nodesLeft = 0;
  int depth = 0;
};

// Goes depth first and appends the leaf blocks in index order, offsets and counts in step. A null
// rect takes every entry. A node that cannot be read adds nothing, and the walk goes on with its
// siblings.
void VECFile::CollectLeaves(int32_t offset, uint8_t count, const RectI* rect, bool pointsOnEdges, WalkBudget& budget,
                            std::vector<int32_t>& offsets, std::vector<uint8_t>& counts) const {
  if (budget.nodesLeft <= 0 || budget.depth >= kMaxIndexDepth) return;
  --budget.nodesLeft;
  uint8_t node[kMaxNodeBytes];
  const size_t bytes = 1 + size_t(kIndexEntrySize) * count;
  if (!ReadAt(offset, node, bytes)) return;
  const bool ofNodes = node[0] == kNodeOfNodes;
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t* entry = node + 1 + size_t(kIndexEntrySize) * i;
    // Points at x = 100 only, asked for with a right edge of 100, have an index box that merely
    // touches the rectangle. A strict test would drop the leaf although Candidate accepts such
    // points.
    if (rect != nullptr &&
        !(pointsOnEdges ? BoxesMeet(LoadBox(entry), *rect) : BoxesOverlapStrictly(LoadBox(entry), *rect))) {
      continue;
    }
    const int32_t childOffset = LoadI32(entry + 16);
    const uint8_t childCount = entry[20];
    if (ofNodes) {
      ++budget.depth;
      CollectLeaves(childOffset, childCount, rect, pointsOnEdges, budget, offsets, counts);
      --budget.depth;
    } else {
      offsets.push_back(childOffset);
      counts.push_back(childCount);
    }
  }
}

void VECFile::Iterator::Start(const VECFile& cell, const ObjectGroup& group) {
  cell_ = &cell;
  leafOffsets_.clear();
  leafCounts_.clear();
  entrySize_ = EntrySize(group.primitive, group.objectClass);
  // A caller who wants to go backwards sets reversed after Init or InitInRect and then calls
  // Rewind. Without Rewind the cursor still stands before the first leaf, and Next returns false
  // at once.
  reversed = false;
  entryIndex_ = -1;
  leafIndex_ = -1;
  filter_ = false;
}

void VECFile::Iterator::Init(const VECFile& cell, const ObjectGroup& group) {
  Start(cell, group);
  if (group.treeFlag == 1) {
    // A node is one kind byte and at least one entry, hence 22: a file of 2,200 bytes allows 101
    // visits.
    WalkBudget budget{cell.fileSize() / 22 + 1, 0};
    cell.CollectLeaves(group.offset, group.count, nullptr, false, budget, leafOffsets_, leafCounts_);
  } else {
    leafOffsets_.push_back(group.offset);
    leafCounts_.push_back(group.count);
  }
}

void VECFile::Iterator::InitInRect(const VECFile& cell, const ObjectGroup& group, const RectI& rect) {
  Start(cell, group);
  const bool points = entrySize_ != kSpanEntrySize;
  // A group that misses the rectangle leaves the leaf list empty, so the first Next returns false
  // without reading the file.
  if (points ? BoxesMeet(group.box, rect) : BoxesOverlapStrictly(group.box, rect)) {
    if (group.treeFlag == 1) {
      WalkBudget budget{cell.fileSize() / 22 + 1, 0};
      cell.CollectLeaves(group.offset, group.count, &rect, points, budget, leafOffsets_, leafCounts_);
    } else {
      leafOffsets_.push_back(group.offset);
      leafCounts_.push_back(group.count);
    }
  }
  rect_ = rect;
  // Set after Start, which clears it. Index boxes only rule out whole leaves, so each entry is
  // still tested by Candidate.
  filter_ = true;
}

void VECFile::Iterator::Rewind() {
  entryIndex_ = -1;
  // Backwards, the start is one past the last leaf, because Step moves the leaf index before it
  // loads.
  leafIndex_ = reversed ? static_cast<int32_t>(leafOffsets_.size()) : -1;
}

bool VECFile::Iterator::LoadLeaf() {
  const int32_t count = leafCounts_[size_t(leafIndex_)];
  // A leaf block larger than the cursor's buffer is malformed: it ends the walk.
  if (count * entrySize_ > kLeafBytes || cell_ == nullptr) return false;
  return cell_->ReadAt(leafOffsets_[size_t(leafIndex_)], leaf_, size_t(count * entrySize_));
}

// Moves to the next candidate entry; false at the end or on a bad leaf.
bool VECFile::Iterator::Step() {
  const int32_t leaves = static_cast<int32_t>(leafOffsets_.size());
  if (!reversed) {
    // The increment runs only while a leaf is current. In a leaf of 3 entries, index 2 becomes 3,
    // the test fails and the search for the next leaf below starts.
    if (entryIndex_ >= 0 && leafIndex_ >= 0 && leafIndex_ < leaves && ++entryIndex_ < leafCounts_[size_t(leafIndex_)]) {
      return true;
    }
    // Empty leaves hold no entry and are passed over.
    do {
      if (leafIndex_ >= leaves - 1) {
        // Parks one past the last leaf, so further calls keep returning false, and a cursor then
        // set to reversed begins with the last leaf.
        leafIndex_ = leaves;
        entryIndex_ = -1;
        return false;
      }
      ++leafIndex_;
    } while (leafCounts_[size_t(leafIndex_)] == 0);
    entryIndex_ = 0;
    return LoadLeaf();
  }
  if (entryIndex_ >= 0 && leafIndex_ >= 0 && leafIndex_ < leaves && --entryIndex_ >= 0) return true;
  do {
    if (leafIndex_ <= 0) {
      leafIndex_ = -1;
      entryIndex_ = -1;
      return false;
    }
    --leafIndex_;
  } while (leafCounts_[size_t(leafIndex_)] == 0);
  // Backwards, a leaf is entered at its last entry; the block is still read whole.
  entryIndex_ = leafCounts_[size_t(leafIndex_)] - 1;
  return LoadLeaf();
}

bool VECFile::Iterator::Candidate() const {
  if (!filter_) return true;
  const uint8_t* e = Entry();
  if (entrySize_ == kSpanEntrySize) return BoxesOverlapStrictly(LoadBox(e), rect_);
  const int32_t x = LoadI32(e);
  const int32_t y = LoadI32(e + 4);
  // All four edges count, so a point on the border shared by two rectangles is found for both,
  // while a box that only touches the rectangle is left out above.
  return rect_.left <= x && x <= rect_.right && rect_.top <= y && y <= rect_.bottom;
}

bool VECFile::Iterator::Next() {
  // A bad leaf ends this loop just as the last entry does; the caller cannot tell the two apart.
  while (Step()) {
    if (Candidate()) return true;
  }
  return false;
}

const uint8_t* VECFile::Iterator::Entry() const {
  // Before the first Next the index is -1; the clamp keeps the pointer inside leaf_, but the bytes
  // there mean nothing yet. The next leaf loaded overwrites the buffer, so the pointer must not be
  // kept across Next.
  return leaf_ + size_t(std::max(entryIndex_, 0)) * size_t(entrySize_);
}

RectI VECFile::Iterator::Box() const {
  if (entrySize_ == kSpanEntrySize) return LoadBox(Entry());
  const IntPoint p = Position();
  return RectI{p.x, p.y, p.x, p.y};
}

int32_t VECFile::Iterator::GeometryOffset() const { return entrySize_ == kSpanEntrySize ? LoadI32(Entry() + 16) : 0; }

int32_t VECFile::Iterator::GeometrySize() const { return entrySize_ == kSpanEntrySize ? LoadI32(Entry() + 20) : 0; }

int64_t VECFile::Iterator::FeatureOffset() const {
  switch (entrySize_) {
    // Widened before adding, since offset and size are both int32 and their sum may not fit.
    case kSpanEntrySize: return int64_t{GeometryOffset()} + GeometrySize();
    case kSoundingEntrySize: return LoadI32(Entry() + 13);
    default: return LoadI32(Entry() + 9);
  }
}

IntPoint VECFile::Iterator::Position() const {
  if (entrySize_ == kSpanEntrySize) return {};
  return IntPoint{LoadI32(Entry()), LoadI32(Entry() + 4)};
}

// Byte 8 holds flags in a point, the start of the depth in a sounding and part of the box in a
// line or area, so the entry size decides whether it may be read as flags.
uint8_t VECFile::Iterator::PointFlags() const { return entrySize_ == kPointEntrySize ? Entry()[8] : 0; }

int32_t VECFile::Iterator::StoredDepth() const { return entrySize_ == kSoundingEntrySize ? LoadI32(Entry() + 8) : 0; }

uint8_t VECFile::Iterator::SoundingFlags() const { return entrySize_ == kSoundingEntrySize ? Entry()[12] : 0; }

// Geometry records.

bool VECFile::LineData::ReadLinePart(const VECFile& cell, int64_t offset, int32_t size, size_t& end) {
  // Emptied first, so that each failure below leaves a record without edges instead of the
  // previous one.
  size_ = 0;
  edgeCount_ = 0;
  featureFlags_ = 0;
  // Holds comes before GrowTo, so a damaged length cannot demand a buffer larger than the file.
  if (size < kMinGeometryRecord || !cell.Holds(offset, size)) return false;
  if (!GrowTo(buffer_, size_t(size)) || !cell.ReadAt(offset, buffer_.data(), size_t(size))) return false;
  const int32_t n = LoadI32(buffer_.data());
  const int64_t refsAt = EdgeRefsAt(n);
  // Computed in 64 bits, so a huge stored edge count fails here instead of wrapping round to a
  // small value.
  if (n < 0 || refsAt + int64_t{kEdgeRefSize} * n > size) return false;
  offset_ = offset;
  size_ = size;
  edgeCount_ = n;
  featureFlags_ = buffer_[4];
  flagsAt_ = 5;
  refsAt_ = size_t(refsAt);
  end = size_t(refsAt + int64_t{kEdgeRefSize} * n);
  return true;
}

bool VECFile::LineData::Read(const VECFile& cell, int64_t offset, int32_t size) {
  size_t end = 0;
  return ReadLinePart(cell, offset, size, end);
}

void VECFile::LineData::Clear() {
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint8_t>().swap(buffer_);
  size_ = 0;
  featureFlags_ = 0;
  edgeCount_ = 0;
  flagsAt_ = refsAt_ = 0;
}

uint8_t VECFile::LineData::EdgeFlags(int32_t i) const {
  return i >= 0 && i < edgeCount_ ? buffer_[flagsAt_ + size_t(i)] : 0;
}

int32_t VECFile::LineData::EdgeOffset(int32_t i) const {
  return i >= 0 && i < edgeCount_ ? LoadI32(buffer_.data() + refsAt_ + size_t(kEdgeRefSize) * size_t(i)) : 0;
}

int32_t VECFile::LineData::EdgeSize(int32_t i) const {
  return i >= 0 && i < edgeCount_ ? LoadI32(buffer_.data() + refsAt_ + size_t(kEdgeRefSize) * size_t(i) + 4) : 0;
}

bool VECFile::AreaData::Read(const VECFile& cell, int64_t offset, int32_t size) {
  ringCount_ = 0;
  ringsAt_ = 0;
  size_t end = 0;
  if (!ReadLinePart(cell, offset, size, end)) return false;
  // Cannot wrap below zero, as ReadLinePart only succeeds with end inside the record.
  if (size_t(size) - end < 4) return true;  // no ring count: one ring
  const int32_t rings = LoadI32(buffer_.data() + end);
  if (rings <= 1) {
    ringCount_ = rings;
    return true;
  }
  // The ring sizes must lie in the record and share out exactly the edges.
  const size_t sizesAt = end + 4;
  // Dividing the bytes left avoids multiplying an unchecked ring count.
  if ((size_t(size) - sizesAt) / 4 < size_t(rings)) return Fail();
  int64_t total = 0;
  for (int32_t r = 0; r < rings; ++r) {
    const int32_t edges = LoadI32(buffer_.data() + sizesAt + 4 * size_t(r));
    if (edges < 0) return Fail();
    total += edges;
  }
  // With 7 edges, rings of 4 and 3 pass and rings of 4 and 4 fail. BuildPolygon deals the edges
  // out by these sizes.
  if (total != edgeCount_) return Fail();
  ringCount_ = rings;
  ringsAt_ = sizesAt;
  return true;
}

bool VECFile::AreaData::Fail() {
  // The line part has already been accepted at this point, so its edges must be withdrawn as well.
  size_ = 0;
  edgeCount_ = 0;
  ringCount_ = 0;
  ringsAt_ = 0;
  return false;
}

bool VECFile::AreaData::ReadLine(const VECFile& cell, int64_t offset, int32_t size) {
  ringCount_ = 0;
  ringsAt_ = 0;
  // The qualified call bypasses the override, so trailing bytes are not taken for rings.
  return LineData::Read(cell, offset, size);
}

void VECFile::AreaData::Clear() {
  LineData::Clear();
  ringCount_ = 0;
  ringsAt_ = 0;
}

int32_t VECFile::AreaData::RingSize(int32_t i) const {
  if (ringsAt_ == 0 || i < 0 || i >= ringCount_) return 0;
  return LoadI32(buffer_.data() + ringsAt_ + 4 * size_t(i));
}

bool VECFile::PointData::Read(const VECFile& cell, int64_t offset, int32_t size) {
  count_ = 0;
  if (!cell.Holds(offset, size)) return false;
  // Only whole points count: 20 bytes give 2 points. A size of 0 succeeds with none, which
  // BuildPolygon then refuses.
  const int32_t n = size / 8;
  if (!GrowTo(points_, size_t(n)) || !cell.ReadAt(offset, points_.data(), size_t(n) * 8)) return false;
  count_ = n;
  return true;
}

void VECFile::PointData::Clear() {
  std::vector<IntPoint>().swap(points_);
  count_ = 0;
}

// The polygon builder.

namespace {

// Appends an edge's points in walking order, leaving out the first of them
// unless the edge opens its ring.
bool AppendEdge(const VECFile::PointData& edge, bool reversedEdge, bool first, GeometryI& out) {
  const int32_t k = edge.count();
  // Neighbouring edges share their joining point. After A B C, an edge stored as E D C and walked
  // in reverse adds only D and E.
  const int32_t take = first ? k : k - 1;
  const int64_t needed = int64_t{out.pointCount} + take;
  if (needed > INT32_MAX - 9) return false;
  if (needed > out.pointCapacity && !out.Reserve(int32_t(needed + 9), 0)) return false;
  const IntPoint* p = edge.points();
  // Taken after Reserve, which may replace the array.
  IntPoint* dst = out.points + out.pointCount;
  if (reversedEdge) {
    // In reverse the first point walked is p[k - 1]; starting at take - 1 leaves it out unless the
    // edge opens the ring.
    for (int32_t i = take - 1; i >= 0; --i) *dst++ = p[i];
  } else {
    std::copy(p + (k - take), p + k, dst);
  }
  out.pointCount = int32_t(needed);
  return true;
}

}  // namespace

// The area must have been read from this same cell, since its edge offsets are looked up here. The
// edge index runs on across rings while e restarts, so each ring opens with its full first edge.
// After a false return out may hold part of the outline.
bool VECFile::BuildPolygon(const AreaData& area, PointData& points, GeometryI& out) const {
  out.Clear();
  const int32_t rings = area.ringCount() < 2 ? 1 : area.ringCount();
  int32_t edge = 0;
  for (int32_t r = 0; r < rings; ++r) {
    const int32_t edges = rings == 1 ? area.edgeCount() : area.RingSize(r);
    const int32_t ringStart = out.pointCount;
    for (int32_t e = 0; e < edges; ++e, ++edge) {
      if (edge >= area.edgeCount()) return false;
      // An empty block must stop here: AppendEdge would take -1 points from it and shorten the
      // outline.
      if (!points.Read(*this, area.EdgeOffset(edge), area.EdgeSize(edge)) || points.count() == 0) return false;
      const bool reversedEdge = (area.EdgeFlags(edge) & kEdgeReversed) != 0;
      if (!AppendEdge(points, reversedEdge, e == 0, out)) return false;
    }
    if (rings > 1 && !out.AddPart(out.pointCount - ringStart)) return false;
  }
  return true;
}

bool VECFile::BuildPolygon() const {
  const AreaData& area = g_cellRecords.area;
  OutlineMemo* memo = area.recordSize() > 0 && openSerial_ != 0 ? OutlineMemo::Active() : nullptr;
  const int64_t at = area.recordOffset();
  const int32_t size = area.recordSize(), rings = area.ringCount();
  // The serial keeps outlines of an earlier open from matching, and the ring count separates a
  // record read as a line from the same one read as an area. On a hit g_cellRecords.points is not
  // refilled.
  if (memo != nullptr && memo->Find(openSerial_, at, size, rings, g_scratchGeometry)) return true;
  if (!BuildPolygon(area, g_cellRecords.points, g_scratchGeometry)) return false;
  if (memo != nullptr) memo->Keep(openSerial_, at, size, rings, g_scratchGeometry);
  return true;
}

}  // namespace Velmar
