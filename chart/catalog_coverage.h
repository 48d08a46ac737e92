#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chart/cell_outlines.h"
#include "chart/chart_catalog.h"
#include "chart/coverage_sources.h"
#include "core/file_util.h"

namespace Velmar {

class CellCipherKey;

// The cells' coverage made whole in a catalogue that lacks some (one an
// earlier converter wrote, or one rebuilt from the cells): read from the
// cells on any thread, and written into "cells.cat" the one way its writers
// write it, so that later starts open no cell to find what it covers.

// The coverage read from one cell file, with the identity of that file.
struct CoverageRead {
  FileIdentity id;
  std::shared_ptr<const CellOutline> outline;
};
using CoverageReads = std::map<std::string, CoverageRead>;  // by cell name

// Reads the coverage of the ".vec" cell at path with records of its own, so
// that any thread may. A cell read so opens as the drawing opens it: every
// record must read (VECFile::CheckRecords), and the file must not change
// while it is read. False, without an outline, when the cell does not open
// so (cut short, overwritten, unreadable, gone, or written meanwhile): its
// coverage is unknown, never empty; why names the file and the reason.
// out.id is then the identity of the file opened, as it was at the open
// (unset when none opened). False when cancelled ended the read.
bool ReadCellCoverage(const std::string& path, const CellCipherKey* key, CoverageRead& out,
                      const std::function<bool()>& cancelled, std::string* why = nullptr);

// Reads the coverage of the named ".vec" cells of folder (ending in a
// separator): each cell there is in the result, a cell that does not open
// without an outline and with the identity of the file tried (so that a
// fill does not read that file again, but reads one put in its place or
// changed since); a cell not there is left out. Stops, returning what it read, once cancelled says so.
CoverageReads ReadCoverageOf(const std::string& folder, const std::vector<std::string>& names, const CellCipherKey* key,
                             const std::function<bool()>& cancelled);
// The cells whose coverage the catalogue of folder lacks, or holds without
// "cells.src" vouching for it as their file's in place (whose file is there) (read without a
// lock: FillMissingCoverage takes only what still holds once the lock is
// held); none when it cannot be read.
std::vector<std::string> CellsWithCoverageToReadIn(const std::string& folder);

// What a fill changed in the cells.
struct CoverageFilled {
  size_t added = 0;     // cells that lacked coverage and gained it
  size_t replaced = 0;  // cells whose coverage was another file's
  // Cells whose box was another file's (their coverage covers other
  // ground), by name: a catalogue loaded before chooses them wrongly.
  std::vector<std::string> bounded;
  bool sourcesChanged = false;

  bool changed() const { return added + replaced + bounded.size() > 0; }
};

// Gives each ".vec" cell of cells whose coverage is to be read (it has
// none, CellEntry::CoverageToRead, or sources does not vouch for its box
// and coverage as its file's in place, CoverageVouched) the coverage of its
// file in folder (ending in a separator), and the box of that coverage
// (CoverageBoundsM; the cell's own when the file holds no coverage area):
// the one in reads when its file is still the file read, else read now;
// and records in sources the file they were read from. The other fields
// (band, scales, flags) stay: a cell file holds none of them. A cell whose
// file is not there or does not open (ReadCellCoverage) keeps what it had,
// unvouched, so that it is read again once it opens; a record is replaced
// only by one that differs. Entries of sources for cells without coverage,
// or whose record is no longer the catalogue's, go.
CoverageFilled FillMissingCoverage(const std::string& folder, std::map<std::string, CellEntry>& cells,
                                   CoverageSources& sources, const CoverageReads& reads, const CellCipherKey* key);

// How a write of the cells' coverage into the catalogue ended.
enum class CoverageWrite : uint8_t {
  kWritten,       // the catalogue holds the coverage added or replaced
  kNothingToAdd,  // no cell's coverage changed: the catalogue was not written
  kBusy,          // another process held a lock past the wait: nothing was written
  kLeft,          // the catalogue cannot be rewritten whole (why): left as it is
  kFailed,        // a lock, the write or the move failed (why): the old one stays
};

// Writes the coverage read into the catalogue "cells.cat" of folder (ending
// in a separator) as a converter writes its catalogue: under the write lock
// of the home's settings store at storePath ("begin immediate"; none when
// storePath is empty or names no file) and under the folder's own lock
// (FolderLock), each waited for until deadline, the catalogue is read again,
// the reads merged into its cells still without coverage
// (FillMissingCoverage), and the whole written beside its place, private to
// the user from its first byte, flushed, and moved in with one rename;
// then "cells.src" the same way, when the files it vouches for changed;
// nothing of the settings store is changed. So a catalogue another writer
// changed meanwhile keeps what it changed, and one that cannot be read,
// does not parse or holds bytes this reader leaves unread
// (ChartCatalog::tail) is left as it is. filled gets what changed; the
// catalogue is written when a cell's coverage or box did.
// kNothingToAdd also when only "cells.src" was written.
CoverageWrite WriteCatalogCoverage(const std::string& folder, const std::string& storePath, const CoverageReads& reads,
                                   const CellCipherKey* key, std::chrono::steady_clock::time_point deadline,
                                   CoverageFilled& filled, std::string& why);

}  // namespace Velmar
