/*
 * Interns lookup entries by content. The set stores pointers, but its functors hash and compare
 * the fields behind them, so a newly built entry finds an equal one. One mutex covers searching,
 * inserting, clearing and counting.
 */
#include "chart/lookup_cache.h"

#include <string_view>

#include "core/text_util.h"

namespace Velmar {

namespace {

void MixBytes(uint32_t& seed, const void* bytes, size_t n) {
  HashCombineString(seed, std::string_view(static_cast<const char*>(bytes), n));
}

}  // namespace

size_t LookupEntryHash::operator()(const LookupEntry* e) const {
  uint32_t seed = 0;
  MixBytes(seed, &e->displayPriority, 1);
  MixBytes(seed, &e->radarIndication, 1);
  MixBytes(seed, &e->displayCategory, 1);
  const auto vg = static_cast<uint32_t>(e->viewingGroup);
  // Splitting by shifts fixes the byte order whatever the machine's: 27070 (0x69BE) is hashed as
  // BE 69 00 00.
  const uint8_t le[4] = {uint8_t(vg), uint8_t(vg >> 8), uint8_t(vg >> 16), uint8_t(vg >> 24)};
  MixBytes(seed, le, 4);
  for (size_t i = 0; i < e->instructions.size(); ++i) {
    // Null instructions add nothing to the hash; a collision this causes is left to
    // LookupEntryEqual.
    if (const InstBS* inst = e->instructions[i]) inst->HashInto(seed);
  }
  return seed;
}

bool LookupEntryEqual::operator()(const LookupEntry* a, const LookupEntry* b) const {
  return a->displayPriority == b->displayPriority && a->radarIndication == b->radarIndication &&
         a->displayCategory == b->displayCategory && a->viewingGroup == b->viewingGroup &&
         InstListEqual(a->instructions, b->instructions);
}

LookupCache& LookupCache::Instance() {
  static LookupCache cache;
  return cache;
}

LookupCache::~LookupCache() { Clear(); }

const LookupEntry* LookupCache::Intern(std::unique_ptr<LookupEntry> entry) {
  if (!entry) return nullptr;
  MutexLock lock(mutex_);
  const auto it = entries_.find(entry.get());
  // entry still owns the duplicate here, so returning deletes it.
  if (it != entries_.end()) return *it;
  LookupEntry* added = entry.release();
  entries_.insert(added);
  return added;
}

void LookupCache::Clear() {
  MutexLock lock(mutex_);
  // The set holds raw pointers, so entries are deleted by hand, under the same lock as the clear,
  // before another thread can hash a freed one.
  for (LookupEntry* e : entries_) delete e;
  entries_.clear();
}

size_t LookupCache::size() const {
  MutexLock lock(mutex_);
  return entries_.size();
}

}  // namespace Velmar
