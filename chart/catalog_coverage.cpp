#include "chart/catalog_coverage.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "chart/chart_index_writer.h"
#include "chart/coverage_sources.h"
#include "chart/vec_file.h"
#include "core/file_bounds.h"
#include "core/folder_lock.h"
#include "core/geometry_i.h"
#include "core/pending_file.h"
#include "core/reader.h"
#include "core/sqlite_base.h"
#include "core/store_busy_wait.h"
#include "net/db_batch.h"

namespace Velmar {

namespace {

constexpr const char* kCatalogName = "cells.cat";

// Rounded up: a wait of these milliseconds lasts until the deadline.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
}

// Reads the catalogue of folder into cells; kLeft with why when it cannot
// be read, does not parse or holds bytes that a rewrite would lose.
CoverageWrite ReadCatalog(const std::string& folder, std::map<std::string, CellEntry>& cells, uint8_t& ellipsoidKind,
                          std::string& why) {
  const std::string path = folder + kCatalogName;
  std::vector<uint8_t> bytes;
  std::string reason;
  if (ReadFileBytes(path, kMaxCatalogBytes, bytes, reason) != FileReadResult::kRead) {
    why = path + " cannot be read (" + reason + ")";
    return CoverageWrite::kLeft;
  }
  ChartCatalog catalog;
  MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (!catalog.LoadCatalogFrom(reader, &reason)) {
    why = path + " does not read whole (" + reason + ")";
    return CoverageWrite::kLeft;
  }
  if (catalog.tail() == ChartCatalog::Tail::kUnread) {
    why = path + " holds bytes after its cells that this program does not read";
    return CoverageWrite::kLeft;
  }
  ellipsoidKind = catalog.ellipsoidKind();
  for (const auto& [name, cell] : catalog.cells()) cells.emplace(name, *cell);
  return CoverageWrite::kWritten;
}

// Writes the catalogue's bytes beside it, private from the first byte, and
// moves them in; false with why.
bool ReplaceCatalog(const std::string& folder, const std::vector<uint8_t>& bytes, std::string& why) {
  PendingFile file;
  std::string reason;
  const bool written = file.Open(RunTemporaryPath(folder, kCatalogName), reason) && file.SetMode(0600) &&
                       file.Write(bytes.data(), bytes.size()) && file.Finish() && file.MoveTo(folder + kCatalogName);
  if (!written) why = "cannot write " + folder + kCatalogName + ": " + (reason.empty() ? file.why() : reason);
  return written;
}

// True when both outlines make the same coverage record.
bool SameRecord(const std::string& name, const CellOutline& a, const CellOutline& b) {
  std::vector<uint8_t> recordA, recordB;
  AppendCoverageRecord(name, a, recordA);
  AppendCoverageRecord(name, b, recordB);
  return recordA == recordB;
}

}  // namespace

bool ReadCellCoverage(const std::string& path, const CellCipherKey* key, CoverageRead& out,
                      const std::function<bool()>& cancelled, std::string* why) {
  const auto fail = [why](std::string text) {
    if (why != nullptr) *why = std::move(text);
    return false;
  };
  VECFile cell;
  if (!cell.Open(path, key, why)) return false;
  // What is read is of this file, whole or not: a fill compares it with the
  // file in place before it trusts the read or reads again.
  out.id = cell.fileIdentity();
  // A cell the drawing refuses covers nothing: its coverage is not known,
  // and an empty record would hide its outline once it is mended.
  std::string reason;
  if (!cell.CheckRecords(&reason)) return fail(path + ": " + reason);
  CellRecords records;
  GeometryI polygon;
  auto outline = std::make_shared<CellOutline>();
  bool whole = false;
  if (!ReadCellOutline(cell, *outline, cancelled, records, polygon, &whole)) return fail(path + ": cancelled");
  if (!whole) return fail(path + ": a coverage area's records do not read");
  // Written in place while read: what was read may mix two files.
  if (!cell.UnchangedSinceOpen()) return fail(path + ": changed while its coverage was read");
  out.outline = std::move(outline);
  return true;
}

CoverageReads ReadCoverageOf(const std::string& folder, const std::vector<std::string>& names, const CellCipherKey* key,
                             const std::function<bool()>& cancelled) {
  CoverageReads reads;
  for (const std::string& name : names) {
    if (cancelled && cancelled()) break;
    const std::string path = folder + name + ".vec";
    CoverageRead read;
    if (ReadCellCoverage(path, key, read, cancelled)) {
      reads[name] = std::move(read);
    } else if (cancelled && cancelled()) {
      break;
    } else if (read.id.sizeBytes >= 0 || FileIdentityOfPath(path, read.id)) {
      // Without an outline, with the identity of what was read: the write
      // reads this file no more, but one put or written in its place since.
      reads[name] = std::move(read);
    }
  }
  return reads;
}

std::vector<std::string> CellsWithCoverageToReadIn(const std::string& folder) {
  std::map<std::string, CellEntry> cells;
  uint8_t ellipsoidKind = 0;
  std::string why;
  ReadCatalog(folder, cells, ellipsoidKind, why);
  const CoverageSources sources = ReadCoverageSources(folder);
  std::vector<std::string> names;
  for (const auto& [name, cell] : cells) {
    FileIdentity id;
    if (cell.CoverageToRead() || (cell.dataKind == 0 && FileIdentityOfPath(folder + cell.FileName(), id) &&
                                  !CoverageVouched(sources, name, cell.boxM, *cell.coverage, id))) {
      names.push_back(name);
    }
  }
  return names;
}

CoverageFilled FillMissingCoverage(const std::string& folder, std::map<std::string, CellEntry>& cells,
                                   CoverageSources& sources, const CoverageReads& reads, const CellCipherKey* key) {
  CoverageFilled filled;
  for (auto& [name, cell] : cells) {
    if (cell.dataKind != 0) continue;
    const std::string path = folder + cell.FileName();
    FileIdentity id;
    if (!FileIdentityOfPath(path, id)) continue;
    const bool lacking = cell.CoverageToRead();
    if (!lacking && CoverageVouched(sources, name, cell.boxM, *cell.coverage, id)) continue;
    // A read of this very file counts, also one that found no cell there.
    std::shared_ptr<const CellOutline> outline;
    FileIdentity readFrom = id;
    const auto read = reads.find(name);
    if (read != reads.end() && read->second.id == id) {
      outline = read->second.outline;
    } else if (CoverageRead now; ReadCellCoverage(path, key, now, nullptr)) {
      outline = std::move(now.outline);
      readFrom = now.id;
    }
    if (outline == nullptr) continue;
    // The bounds follow the file with its coverage, so that frames choose
    // the cell by the ground its file covers; a file without coverage areas
    // keeps the catalogue's.
    RectD box = cell.boxM;
    CoverageBoundsM(*outline, box);
    const CoverageSource source{readFrom, CellRecordHash(name, box, *outline)};
    CoverageSource& kept = sources[name];
    if (!SameCellFile(kept.file, source.file) || kept.recordHash != source.recordHash) {
      kept = source;
      filled.sourcesChanged = true;
    }
    const bool sameBox = box.left == cell.boxM.left && box.top == cell.boxM.top && box.right == cell.boxM.right &&
                         box.bottom == cell.boxM.bottom;
    const bool sameCoverage = cell.coverage != nullptr && SameRecord(name, *cell.coverage, *outline);
    if (!sameBox) {
      filled.bounded.push_back(name);
      cell.boxM = box;
    }
    if (sameCoverage) continue;
    ++(lacking ? filled.added : filled.replaced);
    cell.coverage = std::move(outline);
  }
  // What no record of the catalogue answers to is not kept.
  for (auto it = sources.begin(); it != sources.end();) {
    const auto cell = cells.find(it->first);
    const bool answers = cell != cells.end() && cell->second.coverage != nullptr &&
                         it->second.recordHash == CellRecordHash(it->first, cell->second.boxM, *cell->second.coverage);
    if (answers) {
      ++it;
    } else {
      it = sources.erase(it);
      filled.sourcesChanged = true;
    }
  }
  return filled;
}

CoverageWrite WriteCatalogCoverage(const std::string& folder, const std::string& storePath, const CoverageReads& reads,
                                   const CellCipherKey* key, std::chrono::steady_clock::time_point deadline,
                                   CoverageFilled& filled, std::string& why) {
  filled = CoverageFilled{};
  // The settings store's write lock first, as the converter and the
  // program's storage sync take it before they change the data folder.
  SqliteBase store;
  std::unique_ptr<DbTransaction> held;
  if (!storePath.empty() && FileExists(storePath)) {
    if (!store.Open(storePath)) {
      why = "cannot open the settings store " + storePath + ": " + SqliteBase::LastFailure();
      return CoverageWrite::kFailed;
    }
    store.SetBusyTimeout(std::max(MillisecondsLeft(deadline), 1));
    if (!store.Exec("begin immediate")) {
      const int code = store.LastCode();
      if (StoreHeldByAnother(code)) {
        why = HeldInPlainWords(code) + " (the settings store " + storePath + ")";
        return CoverageWrite::kBusy;
      }
      why = "cannot lock the settings store " + storePath + ": " + SqliteBase::LastFailure();
      return CoverageWrite::kFailed;
    }
    // Nothing of the store changes: the scope rolls back.
    held = std::make_unique<DbTransaction>(store);
  }
  FolderLock lock;
  std::string reason;
  switch (lock.Take(folder, deadline, reason)) {
    case FolderLock::Result::kHeld:
    case FolderLock::Result::kUnsupported: break;
    case FolderLock::Result::kBusy: why = "a converter holds " + folder; return CoverageWrite::kBusy;
    case FolderLock::Result::kFailed: why = reason; return CoverageWrite::kFailed;
  }
  std::map<std::string, CellEntry> cells;
  uint8_t ellipsoidKind = 0;
  if (const CoverageWrite read = ReadCatalog(folder, cells, ellipsoidKind, why); read != CoverageWrite::kWritten) {
    return read;
  }
  CoverageSources sources = ReadCoverageSources(folder);
  filled = FillMissingCoverage(folder, cells, sources, reads, key);
  CoverageWrite result = CoverageWrite::kNothingToAdd;
  if (filled.changed()) {
    std::vector<CellEntry> entries;
    entries.reserve(cells.size());
    for (auto& [name, cell] : cells) entries.push_back(std::move(cell));
    std::vector<uint8_t> bytes;
    if (!ChartIndexWriter::BuildCatalog(ellipsoidKind, entries, bytes, why) || !ReplaceCatalog(folder, bytes, why)) {
      return CoverageWrite::kFailed;
    }
    result = CoverageWrite::kWritten;
  }
  // After the catalogue: a record that names coverage the catalogue lacks
  // vouches for nothing (its hash), so a cut between the two costs a read.
  std::string sourcesWhy;
  if (filled.sourcesChanged && !WriteCoverageSources(folder, sources, sourcesWhy)) {
    why = sourcesWhy + " (the coverage is read from the cells again at the next start)";
    if (result == CoverageWrite::kNothingToAdd) return CoverageWrite::kFailed;
  }
  return result;
}

}  // namespace Velmar
