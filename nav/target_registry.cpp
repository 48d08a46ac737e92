#include "nav/target_registry.h"

#include <algorithm>

namespace Velmar {

TargetRegistry g_targetRegistry;

namespace {

// Removes the record of the MMSI from an index and its owning vector, keeping
// the order of the rest.
template <class Record>
bool RemoveRecord(std::unordered_map<uint32_t, Record*>& index,
                  std::vector<std::unique_ptr<Record>>& owned, uint32_t mmsi) {
  const auto it = index.find(mmsi);
  if (it == index.end()) return false;
  Record* record = it->second;
  index.erase(it);
  const auto pos = std::find_if(owned.begin(), owned.end(),
                                [record](const std::unique_ptr<Record>& p) { return p.get() == record; });
  if (pos != owned.end()) owned.erase(pos);
  return true;
}

template <class Record>
Record* GetOrCreateRecord(std::unordered_map<uint32_t, Record*>& index,
                          std::vector<std::unique_ptr<Record>>& owned, uint32_t mmsi) {
  if (mmsi == kNoMmsi) return nullptr;
  const auto it = index.find(mmsi);
  if (it != index.end()) return it->second;
  auto record = std::make_unique<Record>();
  record->mmsi = mmsi;
  Record* raw = record.get();
  owned.push_back(std::move(record));
  index.emplace(mmsi, raw);
  return raw;
}

template <class Record>
Record* FindRecord(const std::unordered_map<uint32_t, Record*>& index, uint32_t mmsi) {
  const auto it = index.find(mmsi);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace

Target* TargetRegistry::GetOrCreate(uint32_t mmsi) {
  return GetOrCreateRecord(byMmsi, targets, mmsi);
}

AtoNRecord* TargetRegistry::GetOrCreateAtoN(uint32_t mmsi) {
  return GetOrCreateRecord(atonsByMmsi, atons, mmsi);
}

CompactTarget* TargetRegistry::GetOrCreateCompact(uint32_t mmsi) {
  return GetOrCreateRecord(compactsByMmsi, compacts, mmsi);
}

Target* TargetRegistry::Find(uint32_t mmsi) { return FindRecord(byMmsi, mmsi); }

CompactTarget* TargetRegistry::FindCompact(uint32_t mmsi) {
  return FindRecord(compactsByMmsi, mmsi);
}

AtoNRecord* TargetRegistry::FindAtoN(uint32_t mmsi) { return FindRecord(atonsByMmsi, mmsi); }

bool TargetRegistry::RemoveTarget(uint32_t mmsi) {
  const Target* target = Find(mmsi);
  if (target == nullptr) return false;
  RemoveName(target->name, mmsi);
  return RemoveRecord(byMmsi, targets, mmsi);
}

bool TargetRegistry::RemoveAtoN(uint32_t mmsi) { return RemoveRecord(atonsByMmsi, atons, mmsi); }

bool TargetRegistry::RemoveCompact(uint32_t mmsi) {
  return RemoveRecord(compactsByMmsi, compacts, mmsi);
}

void TargetRegistry::Clear() {
  MutexLock lock(mutex);
  byMmsi.clear();
  atonsByMmsi.clear();
  compactsByMmsi.clear();
  targets.clear();
  atons.clear();
  compacts.clear();
  overviewCells.clear();
  detailCells.clear();
  pickedMmsi = kNoMmsi;
  pickedRange = -1.0;
  pickedCpa = -1.0;
  pickedTcpa = -1.0;
}

void TargetRegistry::SetOwnExcluded(bool insert) {
  if (insert) {
    excluded.insert(excludedOwnMmsi);
  } else {
    excluded.erase(excludedOwnMmsi);
  }
}

void TargetRegistry::RemoveName(const std::string& name, uint32_t mmsi) {
  if (name.empty()) return;
  auto [first, last] = nameIndex.equal_range(name);
  for (auto it = first; it != last; ++it) {
    if (it->second == mmsi) {
      nameIndex.erase(it);
      return;
    }
  }
}

void TargetRegistry::RenameTarget(const std::string& oldName, const std::string& newName,
                                  uint32_t mmsi) {
  RemoveName(oldName, mmsi);
  if (newName.empty()) return;
  auto [first, last] = nameIndex.equal_range(newName);
  for (auto it = first; it != last; ++it) {
    if (it->second == mmsi) return;
  }
  // A multimap inserts after equal keys, so older entries of the name come first.
  nameIndex.emplace(newName, mmsi);
}

}  // namespace Velmar
