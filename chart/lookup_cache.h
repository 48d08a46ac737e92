#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "s52/inst.h"

namespace Velmar {

// One S-52 lookup of a cell: how the features of an object group are drawn.
// Identical entries of all open cells are one object, owned by LookupCache.
struct LookupEntry {
  uint8_t displayPriority = 0;
  uint8_t radarIndication = 0;
  uint8_t displayCategory = 0;
  int32_t viewingGroup = 0;
  InstList instructions;  // owns its instructions
};

// Hash of the three bytes, the viewing group and every instruction.
struct LookupEntryHash {
  size_t operator()(const LookupEntry* e) const;
};
// Equal bytes, viewing group and instruction lists.
struct LookupEntryEqual {
  bool operator()(const LookupEntry* a, const LookupEntry* b) const;
};

// The process-wide set of lookup entries that the cells' lookup tables point
// into. Entries are never removed while cells refer to them: only engine
// shutdown (and process exit) clears the set.
class LookupCache {
 public:
  static LookupCache& Instance();

  // Returns the one shared entry equal to entry: the existing one (entry is
  // then deleted with its instructions) or entry itself, now owned here.
  const LookupEntry* Intern(std::unique_ptr<LookupEntry> entry);
  // Deletes every entry. REQUIRES: no open cell holds a lookup table.
  void Clear();
  size_t size() const;

  ~LookupCache();

 private:
  LookupCache() = default;

  mutable Mutex mutex_;
  std::unordered_set<LookupEntry*, LookupEntryHash, LookupEntryEqual> entries_ GUARDED_BY(mutex_);
};

}  // namespace Velmar
