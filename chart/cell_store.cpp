#include "chart/cell_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "chart/cell_layout.h"
#include "chart/chart_file_source.h"
#include "chart/vec_file.h"
#include "core/chart_view_params.h"
#include "core/clock.h"
#include "core/data_source.h"
#include "core/file_bounds.h"
#include "core/file_util.h"
#include "core/log.h"
#include "core/reader.h"
#include "core/rounding.h"
#include "core/store_health.h"
#include "core/text_util.h"
#include "s52/display_settings.h"

namespace Velmar {

namespace {

constexpr size_t kScaminHeaderSize = 8;
constexpr size_t kScaminEntrySize = 9;

bool ReadExactly(IReader& in, void* dst, size_t n) { return in.Read(dst, static_cast<int32_t>(n)) == int32_t(n); }

bool Fail(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
  return false;
}

// Runs one read of a chart file; an exception it lets out (memory for what
// the file claims to hold) is a failed read, its message after the prefix,
// never the end of the thread that draws.
template <class Read>
bool ReadGuarded(Read&& read, const std::string& prefix, std::string& why) {
  try {
    return read();
  } catch (const std::exception& e) {
    why = prefix + "it cannot be read: " + e.what();
    return false;
  }
}

// Reads a global index whole. One larger than its bound is damaged (no real
// index is that large; a failed copy leaves such a file of holes): it is set
// aside, never read, and why says so with the new name.
bool ReadIndexFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes, std::string& why) {
  const FileReadResult read = ReadFileBytes(path, maxBytes, bytes, why);
  if (read == FileReadResult::kRead) return true;
  if (read == FileReadResult::kUnreadable) return Fail(&why, "it cannot be read: " + why);
  std::string moveWhy;
  const std::string kept = SetStoreAside(path, moveWhy);
  why = "it is " + why + ", more than any such index holds: " +
        (kept.empty() ? "it could not be set aside (" + moveWhy + ")" : "set aside as " + kept);
  return false;
}

// Reads the SCAMIN table file whole, then parses it.
bool ReadScaminFile(const std::string& path, ScaminOverrides& out, std::string& why) {
  out.clear();
  std::vector<uint8_t> bytes;
  if (!ReadIndexFile(path, kMaxScaminTableBytes, bytes, why)) return false;
  MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  return ReadScaminTable(reader, out, &why);
}

// Reads the feature mask file whole, then parses it into mask.
bool ReadMaskFile(const std::string& path, FeatureMask& mask, std::string& why) {
  mask.Clear();
  std::vector<uint8_t> bytes;
  if (!ReadIndexFile(path, kMaxFeatureMaskBytes, bytes, why)) return false;
  return mask.Parse(bytes.data(), bytes.size(), &why);
}

// A global index that is not used says so once per reading, with the file and
// the reason.
void LogIndexNotUsed(const std::string& path, const std::string& why) {
  LogLine("chart index not used: " + path + ": " + why + "; the chart is drawn without it");
}

// Moves the name to the most recently used end of the list.
void MoveToBack(std::list<std::string>& recency, const std::string& name) {
  recency.remove(name);
  recency.push_back(name);
}

}  // namespace

bool ReadScaminTable(IReader& in, ScaminOverrides& out, std::string* why) {
  out.clear();
  uint8_t head[kScaminHeaderSize];
  if (!ReadExactly(in, head, sizeof head)) return Fail(why, "it is shorter than its header");
  if (std::memcmp(head, "SMC", 3) != 0) return Fail(why, "it does not start with SMC");
  uint8_t countBytes[4];
  if (!ReadExactly(in, countBytes, sizeof countBytes)) return Fail(why, "it ends before its entry count");
  const uint32_t count = CellLayout::LoadU32(countBytes);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t entry[kScaminEntrySize];
    if (!ReadExactly(in, entry, sizeof entry)) {
      out.clear();
      return Fail(why, "it ends inside entry " + std::to_string(i + 1) + " of " + std::to_string(count));
    }
    out[ScaminKey(CellLayout::LoadI32(entry), entry[8])] = CellLayout::LoadI32(entry + 4);
  }
  return true;
}

// CellFailures ---------------------------------------------------------------

bool CellFailures::Record(const std::string& name, const std::string& path, const std::string& why) {
  Failure& f = failed_[name];
  f.path = path;
  f.id = FileIdentity{};
  f.present = FileIdentityOfPath(path, f.id);
  f.atNs = GetClock().SteadyNs();
  if (f.said == why) return false;
  f.said = why;
  return true;
}

void CellFailures::Forget(const std::string& name) { failed_.erase(name); }

void CellFailures::Clear() { failed_.clear(); }

bool CellFailures::Fresh(const std::string& name) const {
  const auto it = failed_.find(name);
  return it != failed_.end() && GetClock().SteadyNs() - it->second.atNs < kRetryAfterNs;
}

std::vector<std::string> CellFailures::ChangedFiles(size_t maxLooks) {
  std::vector<std::string> changed;
  // Round the failures from where the last look ended, so that a bound on
  // the looks still reaches every one in turn.
  auto it = failed_.upper_bound(lastLooked_);
  for (size_t n = std::min(maxLooks, failed_.size()); n > 0; --n, ++it) {
    if (it == failed_.end()) it = failed_.begin();
    const Failure& f = it->second;
    FileIdentity now;
    const bool present = FileIdentityOfPath(f.path, now);
    if (present != f.present || (present && !(now == f.id))) changed.push_back(it->first);
    lastLooked_ = it->first;
  }
  return changed;
}

// VecCellStore ---------------------------------------------------------------

void VecCellStore::Init(std::string_view folder, const Mercator& proj) {
  folder_ = WithTrailingBackslash(folder);
  proj_ = proj;
  Reload(true, true);
}

void VecCellStore::Reload(bool scamin, bool mask) {
  cells_.clear();
  recency_.clear();
  failures_.Clear();
  if (scamin) LoadScamin();
  if (mask) LoadMask();
}

void VecCellStore::LoadScamin() {
  overrides_.clear();
  if (ChartFiles().IsFileAvailable("global.smc")) {
    const std::string path = folder_ + "global.smc";
    std::string why;
    if (!ReadGuarded([&] { return ReadScaminFile(path, overrides_, why); }, "", why)) {
      overrides_.clear();
      LogIndexNotUsed(path, why);
    }
  }
  // The display settings' overrides win over the file's.
  for (const auto& [key, value] : GlobalDisplaySettings().cellIndexOverrides) {
    const auto objectClass = static_cast<int32_t>(static_cast<uint32_t>(key & 0xffffffff));
    const auto primitive = static_cast<uint8_t>((key >> 32) & 0xff);
    overrides_[ScaminKey(objectClass, primitive)] = value;
  }
}

void VecCellStore::LoadMask() {
  // A new mask rather than the old one emptied: cells still held elsewhere
  // keep the mask they were bound to.
  auto mask = std::make_shared<FeatureMask>();
  if (ChartFiles().IsFileAvailable("global.ftb")) {
    const std::string path = folder_ + "global.ftb";
    std::string why;
    if (!ReadGuarded([&] { return ReadMaskFile(path, *mask, why); }, "", why)) {
      mask->Clear();
      LogIndexNotUsed(path, why);
    }
  }
  mask_ = std::move(mask);
}

std::shared_ptr<VECFile> VecCellStore::Open(const std::string& name, const CellCipherKey* key) {
  const auto known = cells_.find(name);
  if (known != cells_.end()) {
    MoveToBack(recency_, name);
    return known->second;
  }
  if (failures_.Fresh(name) || !ChartFiles().IsFileAvailable(name + ".vec")) return nullptr;
  auto cell = std::make_unique<VECFile>();
  std::string why;
  const std::string path = folder_ + name + ".vec";
  ++opens_;
  const bool usable = ReadGuarded(
      [&] {
        if (!cell->Open(path, key, &why, &bytes_)) return false;
        const auto passed = checked_.find(name);
        if (passed != checked_.end() && passed->second == cell->fileIdentity()) return true;
        ++recordChecks_;
        if (cell->CheckRecords(&why)) {
          checked_[name] = cell->fileIdentity();
          return true;
        }
        why = path + ": " + why;
        return false;
      },
      path + ": ", why);
  if (!usable) {
    checked_.erase(name);
    // Said once for its reason: the cell is tried again once its file
    // changed or a while passed, and a cell that fails alike says nothing.
    if (failures_.Record(name, path, why)) LogLine("chart cell skipped: " + why);
    return nullptr;
  }
  if (failures_.Holds(name)) {
    failures_.Forget(name);
    ++recoveries_;
  }
  ApplyScaminOverrides(*cell);
  cell->BindMask(*mask_);
  // The cell's mask points into the global one, so the cell holds it.
  std::shared_ptr<VECFile> shared(cell.release(), [mask = mask_](VECFile* c) {
    delete c;
    (void)mask;
  });
  if (recency_.size() >= kCapacity) EvictOldest();
  recency_.push_back(name);
  cells_[name] = shared;
  return shared;
}

std::vector<std::string> VecCellStore::ChangedOpenFiles(size_t maxLooks) {
  std::vector<std::string> changed;
  // From where the last look ended, as CellFailures::ChangedFiles rounds.
  auto it = cells_.upper_bound(lastLooked_);
  for (size_t n = std::min(maxLooks, cells_.size()); n > 0; --n, ++it) {
    if (it == cells_.end()) it = cells_.begin();
    FileIdentity now;
    if (!FileIdentityOfPath(folder_ + it->first + ".vec", now) || !(now == it->second->fileIdentity())) {
      changed.push_back(it->first);
    }
    lastLooked_ = it->first;
  }
  return changed;
}

void VecCellStore::EvictOldest() {
  const std::string oldest = recency_.front();
  recency_.pop_front();
  cells_.erase(oldest);
}

void VecCellStore::Drop(const std::string& name) {
  checked_.erase(name);
  bytes_.Drop(folder_ + name + ".vec");
  failures_.Forget(name);
  if (cells_.erase(name) != 0) recency_.remove(name);
}

void VecCellStore::ApplyScaminOverrides(VECFile& cell) const {
  if (overrides_.empty()) return;
  const PointD centre = cell.cellBoxM().Center();
  // The scale factor of the view's scale denominators: a view of scale 1
  // pixel per metre and pixel size 1 mm has denominator 1000 x k.
  double k = 1;
  ChartViewParams unit;
  unit.scalePxPerM = 1;
  unit.ScaleDenominatorAt(centre.x, centre.y, 1.0f, proj_, &k);
  for (ObjectGroup& group : cell.groups()) {
    const auto it = overrides_.find(ScaminKey(group.objectClass, group.primitive));
    if (it == overrides_.end()) continue;
    const int32_t v = it->second;
    group.scamin = v > 0 ? RoundHalfAwayI32(v * k) : v;
  }
}

// VdeCellStore ---------------------------------------------------------------

void VdeCellStore::Init(std::string_view folder) {
  Clear();
  folder_ = WithTrailingBackslash(folder);
}

void VdeCellStore::Clear() {
  cells_.clear();
  recency_.clear();
  failures_.Clear();
}

std::shared_ptr<DataSource> VdeCellStore::Open(const std::string& name) {
  const auto known = cells_.find(name);
  if (known != cells_.end()) {
    MoveToBack(recency_, name);
    return known->second;
  }
  if (failures_.Fresh(name) || !ChartFiles().IsFileAvailable(name + ".vde")) return nullptr;
  auto store = std::make_shared<DataSource>();
  const std::string path = folder_ + name + ".vde";
  // Checked first: the database would wait for ever on a pipe in its place.
  std::string why = WhyUnreadable(path);
  if (!why.empty() || !ReadGuarded([&] { return store->Open(path); }, "", why)) {
    if (why.empty()) why = WhyUnreadable(path);
    if (why.empty()) why = "it is no feature store (not a database, or without its registry)";
    // Said once for its reason, as a cell's.
    if (failures_.Record(name, path, why)) LogLine("chart cell skipped: " + path + ": " + why);
    return nullptr;
  }
  if (failures_.Holds(name)) {
    failures_.Forget(name);
    ++recoveries_;
  }
  if (recency_.size() >= kCapacity) {
    cells_.erase(recency_.front());
    recency_.pop_front();
  }
  recency_.push_back(name);
  cells_[name] = store;
  return store;
}

void VdeCellStore::Drop(const std::string& name) {
  failures_.Forget(name);
  if (cells_.erase(name) != 0) recency_.remove(name);
}

}  // namespace Velmar
