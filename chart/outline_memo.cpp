/*
 * Keeps two separate stores per memo, world outlines and projected ones, each with its own point
 * budget, and empties a store whole instead of evicting single entries. World outlines are copied
 * in and out, while projected ones are moved in and lent out by pointer. A thread-local pointer
 * names the memo in use, and nested scopes save and restore it.
 */
#include "chart/outline_memo.h"

#include <algorithm>
#include <bit>

#include "core/draw_transform.h"

namespace Velmar {

namespace {

thread_local OutlineMemo* t_activeMemo = nullptr;

}  // namespace

ProjectedKey ProjectedKey::Of(uint64_t cellSerial, int64_t offset, int32_t size, int32_t rings,
                              const DrawTransform& t) {
  // fwd[2] and fwd[5], the offsets, are left out, so tiles that differ only in them share one
  // projected outline.
  return ProjectedKey{
      cellSerial, offset, size, rings, t.tolerance, t.rotated, {t.fwd[0], t.fwd[1], t.fwd[3], t.fwd[4]}};
}

bool ProjectedKey::operator==(const ProjectedKey& o) const {
  return cellSerial == o.cellSerial && offset == o.offset && size == o.size && rings == o.rings &&
         tolerance == o.tolerance && rotated == o.rotated &&
         std::bit_cast<uint64_t>(fwd[0]) == std::bit_cast<uint64_t>(o.fwd[0]) &&
         std::bit_cast<uint64_t>(fwd[1]) == std::bit_cast<uint64_t>(o.fwd[1]) &&
         std::bit_cast<uint64_t>(fwd[2]) == std::bit_cast<uint64_t>(o.fwd[2]) &&
         std::bit_cast<uint64_t>(fwd[3]) == std::bit_cast<uint64_t>(o.fwd[3]);
}

size_t ProjectedKeyHash::operator()(const ProjectedKey& k) const {
  uint64_t h = 0xcbf29ce484222325ull;
  const auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001b3ull + (h >> 29); };
  mix(k.cellSerial);
  mix(uint64_t(k.offset));
  // The casts through uint32_t stop sign extension: rings of -1 fills only the low 32 bits and
  // leaves size intact above them.
  mix(uint64_t(uint32_t(k.size)) << 32 | uint32_t(k.rings));
  // The low bit holds rotated, so tolerance 5 gives 11 when rotated and 10 when not.
  mix(uint64_t(uint32_t(k.tolerance)) << 1 | (k.rotated ? 1 : 0));
  for (const double f : k.fwd) mix(std::bit_cast<uint64_t>(f));
  return size_t(h);
}

bool CopyGeometry(const GeometryI& from, GeometryI& to) {
  to.Clear();
  if (!to.Reserve(from.pointCount, from.partCount)) return false;
  std::copy(from.points, from.points + from.pointCount, to.points);
  if (from.partCount > 0) std::copy(from.partSizes, from.partSizes + from.partCount, to.partSizes);
  to.pointCount = from.pointCount;
  to.partCount = from.partCount;
  return true;
}

bool OutlineMemo::Find(uint64_t cellSerial, int64_t offset, int32_t size, int32_t rings, GeometryI& out) const {
  const auto it = outlines_.find(Key{cellSerial, offset, size, rings});
  // A failed copy also reads as a miss, so on false the caller must not use out.
  return it != outlines_.end() && CopyGeometry(*it->second, out);
}

void OutlineMemo::Clear() {
  outlines_.clear();
  points_ = 0;
  projected_.clear();
  projectedPoints_ = 0;
}

const ProjectedOutline* OutlineMemo::FindProjected(const ProjectedKey& key) const {
  const auto it = projected_.find(key);
  return it == projected_.end() ? nullptr : it->second.get();
}

// The memo keeps ownership: the returned pointer dies when Clear or a later call empties the
// store, or when the same key is kept again.
const ProjectedOutline* OutlineMemo::KeepProjected(const ProjectedKey& key, std::unique_ptr<ProjectedOutline> outline) {
  if (outline == nullptr || outline->pointCount() > kMaxProjectedPoints) return nullptr;
  // With 1,000,000 points kept, 100,000 more would pass 1,048,576, so the store is emptied and
  // counts from zero.
  if (projectedPoints_ + outline->pointCount() > kMaxProjectedPoints) {
    projected_.clear();
    projectedPoints_ = 0;
  }
  projectedPoints_ += outline->pointCount();
  auto& slot = projected_[key];
  slot = std::move(outline);
  return slot.get();
}

void OutlineMemo::Keep(uint64_t cellSerial, int64_t offset, int32_t size, int32_t rings, const GeometryI& outline) {
  if (outline.pointCount > kMaxPoints) return;
  if (points_ + outline.pointCount > kMaxPoints) {
    outlines_.clear();
    points_ = 0;
  }
  auto copy = std::make_unique<GeometryI>();
  // The points are counted only after the copy succeeds, so a failure leaves the total unchanged.
  if (!CopyGeometry(outline, *copy)) return;
  points_ += outline.pointCount;
  outlines_.insert_or_assign(Key{cellSerial, offset, size, rings}, std::move(copy));
}

OutlineMemo* OutlineMemo::Active() { return t_activeMemo; }

OutlineSharingScope::OutlineSharingScope() : previous_(t_activeMemo) { t_activeMemo = &own_; }

OutlineSharingScope::OutlineSharingScope(OutlineMemo& memo) : previous_(t_activeMemo) { t_activeMemo = &memo; }

// This runs before own_ is destroyed, so the thread's pointer never outlives the scope's own memo.
// Scopes must end in reverse order of creation.
OutlineSharingScope::~OutlineSharingScope() { t_activeMemo = previous_; }

}  // namespace Velmar
