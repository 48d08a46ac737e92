/*
 * Holds a chart folder's catalogue, SCAMIN table and feature mask in memory, so that a cell can be
 * merged in and the three files built again as bytes. Read comes first, as it discards what was
 * held before. Add then merges one cell, FillCoverage completes the coverage of the others, and
 * VouchFor records which file a cell's coverage belongs to. A damaged index does not stop the
 * work: it is noted in damaged_ and replaced by new content, while one that cannot be read at all
 * makes Read fail. Build only returns bytes and leaves putting them in place to the caller.
 */
#include "tools/enc_convert/home_indexes.h"

#include <functional>
#include <utility>

#include "chart/catalog_repair.h"
#include "core/file_bounds.h"
#include "core/file_util.h"
#include "core/log.h"
#include "core/reader.h"

namespace Velmar {

namespace {

// The version the feature mask is written with: the oldest the program
// reads.
constexpr int32_t kMaskVersion = FeatureMask::kMinVersion;

// Parses a whole index file's bytes; false with what is wrong.
using ParseIndex = std::function<bool(const std::vector<uint8_t>& bytes, std::string& found)>;

// Reads the index file at path through parse. Missing: nothing to keep.
// Damaged (parse fails, or larger than maxBytes): left in place, with what
// is wrong in found, and damaged set; the caller keeps it aside only once
// what takes its place is moved in. False, with why, when it cannot be
// read now.
bool ReadIndex(const std::string& path, uint64_t maxBytes, const ParseIndex& parse, bool& damaged, std::string& found,
               std::string& why) {
  damaged = false;
  // A missing file counts as success with damaged false, so the index simply starts empty.
  if (!FileExists(path)) return true;
  std::vector<uint8_t> bytes;
  const FileReadResult read = ReadFileBytes(path, maxBytes, bytes, found);
  // Unreadable is kept apart from damaged: the file may be sound, and going on would replace its
  // entries with an almost empty index.
  if (read == FileReadResult::kUnreadable) {
    why = "cannot read " + path + ": " + found;
    return false;
  }
  if (read == FileReadResult::kTooLarge) found = "it is " + found;
  if (read == FileReadResult::kRead && parse(bytes, found)) return true;
  // Reached by a file over the limit, which is never parsed, and by one that parse refuses. The
  // result is still true, as the caller can go on without the old content.
  damaged = true;
  return true;
}

}  // namespace

// The catalogue must be read first, because ReadCatalog takes any entry in damaged_ as its own. On
// false the object may be partly filled.
bool HomeIndexes::Read(const std::string& folder, std::string& why) {
  cells_.clear();
  scamins_.clear();
  mask_.Clear();
  damaged_.clear();
  skippedNotes_.clear();
  catalogDamaged_ = false;
  if (!ReadCatalog(folder, why) || !ReadScamins(folder, why) || !ReadMask(folder, why)) return false;
  // Damaged or missing, it vouches for nothing: the coverage is read again.
  sources_ = ReadCoverageSources(folder);
  // Only once all three are read: a catalogue made anew reads the cells.
  if (catalogDamaged_) RemakeCatalog(folder);
  return true;
}

// Wraps ReadIndex and notes a damaged file with its name, what is wrong and what takes its place.
// The result is false only when the file cannot be read.
bool HomeIndexes::ReadOne(const std::string& folder, const std::string& name, uint64_t maxBytes,
                          std::string_view takenBy,
                          const std::function<bool(const std::vector<uint8_t>&, std::string&)>& parse,
                          std::string& why) {
  bool damaged = false;
  std::string found;
  if (!ReadIndex(folder + name, maxBytes, parse, damaged, found, why)) return false;
  if (damaged) damaged_.push_back({name, found, std::string(takenBy)});
  return true;
}

void HomeIndexes::RemakeCatalog(const std::string& folder) {
  cells_.clear();
  std::vector<std::string> skipped;
  for (CellEntry& entry : CatalogRepair::EntriesOfFolder(folder, nullptr, skipped)) {
    // The name is copied before the entry is moved from, since it serves as the key. If two
    // entries share a name, emplace keeps the first.
    std::string name = entry.name;
    cells_.emplace(std::move(name), std::move(entry));
  }
  for (const std::string& s : skipped) skippedNotes_.push_back("left out of the catalogue made anew: " + s);
}

bool HomeIndexes::ReadCatalog(const std::string& folder, std::string& why) {
  // Stays 0 when the catalogue is missing or damaged, so the ellipsoid check below refuses only a
  // catalogue that was really loaded.
  uint8_t ellipsoidKind = 0;
  const ParseIndex parse = [&](const std::vector<uint8_t>& bytes, std::string& found) {
    ChartCatalog catalog;
    MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!catalog.LoadCatalogFrom(reader, &found)) return false;
    ellipsoidKind = catalog.ellipsoidKind();
    // Entries are copied, as the catalogue they come from ends with this call. They are taken only
    // after the whole file has loaded, so a damaged catalogue adds none.
    for (const auto& [name, cell] : catalog.cells()) cells_.emplace(name, *cell);
    return true;
  };
  if (!ReadOne(folder, "cells.cat", kMaxCatalogBytes, "the catalogue is made anew from the cells of the folder", parse,
               why)) {
    return false;
  }
  if (ellipsoidKind != 0) {
    why = "the catalogue " + folder + "cells.cat places its cells on a sphere (ellipsoid kind " +
          std::to_string(ellipsoidKind) + "), the converter's on the WGS-84 ellipsoid: the cell is not added to it";
    return false;
  }
  // Read empties damaged_ just before this call, so an entry here can only be the catalogue's.
  catalogDamaged_ = !damaged_.empty();
  return true;
}

bool HomeIndexes::ReadScamins(const std::string& folder, std::string& why) {
  const ParseIndex parse = [&](const std::vector<uint8_t>& bytes, std::string& found) {
    MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    return ReadScaminTable(reader, scamins_, &found);
  };
  return ReadOne(folder, "global.smc", kMaxScaminTableBytes, "it is made anew with the cell's entries", parse, why);
}

bool HomeIndexes::ReadMask(const std::string& folder, std::string& why) {
  const ParseIndex parse = [&](const std::vector<uint8_t>& bytes, std::string& found) {
    return mask_.Parse(bytes.data(), bytes.size(), &found);
  };
  return ReadOne(folder, "global.ftb", kMaxFeatureMaskBytes, "it is made anew with the cell's masked features", parse,
                 why);
}

// The new cell wins where keys clash: its entry replaces one of the same name, and a SCAMIN of
// 90000 becomes 50000 if the cell brings 50000 for that class and primitive. Masked points, lines
// and areas are only added to, so earlier ones stay. Sounding positions are replaced as a whole
// for each key, not merged.
void HomeIndexes::Add(const CellEntry& entry, const std::vector<ChartIndexWriter::ScaminEntry>& scamins,
                      const FeatureMask& mask) {
  cells_[entry.name] = entry;
  for (const ChartIndexWriter::ScaminEntry& s : scamins) scamins_[ScaminKey(s.objectClass, s.primitive)] = s.scamin;
  mask_.points.insert(mask.points.begin(), mask.points.end());
  mask_.lines.insert(mask.lines.begin(), mask.lines.end());
  mask_.areas.insert(mask.areas.begin(), mask.areas.end());
  for (const auto& [key, positions] : mask.soundings) mask_.soundings[key] = positions;
}

size_t HomeIndexes::FillCoverage(const std::string& folder, const CoverageReads& reads, const std::string& placing) {
  // The cell being placed is taken out so that the filling does not see it, then put back
  // unchanged. extract moves the map's node, so the entry is not copied, and an unknown name gives
  // an empty handle.
  auto placed = cells_.extract(placing);
  const CoverageFilled filled = FillMissingCoverage(folder, cells_, sources_, reads, nullptr);
  if (!placed.empty()) cells_.insert(std::move(placed));
  // Counts changes of all three kinds: 2 added, 1 replaced and 3 bounded give 6.
  return filled.added + filled.replaced + filled.bounded.size();
}

// Ties the cell's coverage to the identity of its file, so the file must already be in the folder
// under its final name. Without an entry, coverage or a file identity, sources_ is left as it is.
void HomeIndexes::VouchFor(const std::string& folder, const std::string& name) {
  const auto cell = cells_.find(name);
  FileIdentity id;
  if (cell == cells_.end() || cell->second.coverage == nullptr ||
      !FileIdentityOfPath(folder + cell->second.FileName(), id)) {
    return;
  }
  // The hash covers the name, box and coverage, so it must be taken after these have their final
  // values.
  sources_[name] = CoverageSource{id, CellRecordHash(name, cell->second.boxM, *cell->second.coverage)};
}

bool HomeIndexes::Build(std::vector<uint8_t>& catalog, std::vector<uint8_t>& scamins, std::vector<uint8_t>& mask,
                        std::string& why) const {
  std::vector<CellEntry> entries;
  entries.reserve(cells_.size());
  for (const auto& [name, entry] : cells_) entries.push_back(entry);
  // Only the catalogue can fail, and it is built first, so on false the other two outputs are
  // untouched.
  if (!ChartIndexWriter::BuildCatalog(0, entries, catalog, why)) return false;
  std::vector<ChartIndexWriter::ScaminEntry> table;
  table.reserve(scamins_.size());
  // The key is object class, then primitive, while the table entry has the SCAMIN between them.
  for (const auto& [key, scamin] : scamins_) table.push_back({key.first, scamin, key.second});
  ChartIndexWriter::BuildScaminTable(table, scamins);
  ChartIndexWriter::BuildFeatureMask(kMaskVersion, mask_, mask);
  return true;
}

}  // namespace Velmar
