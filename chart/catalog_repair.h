#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chart/chart_catalog.h"

namespace Velmar {

class CellCipherKey;

// Loads the data folder's catalogue "cells.cat" so that a damaged one does
// not leave the chart blank without a word. A file that reads whole but does
// not parse (cut short, emptied, overwritten) is damaged: it is moved aside
// to "cells.cat.damaged-YYYYMMDD-HHMMSS" (never deleted), a catalogue is
// rebuilt from the cell files of the folder and written in its place, and
// the catalogue's load note and a log line say what was found and done; so
// is a file larger than kMaxCatalogBytes (core/file_bounds.h), set aside
// unread. A file that cannot be read now (a folder or a pipe in its place,
// no permission, an I/O error) proves no damage and is left as it is: the
// catalogue is built from
// the cells in memory for this run, and the note and the log say so. The
// rebuilt entries carry what the cell files hold:
// the name, the data kind and the box of the coverage; the usage band comes
// from the cell name (an ENC name "CCPXXXXX" gives band P) and the
// compilation scale is assumed from the band, since no cell file holds it.
// UI thread only, with the renderer paused (the catalogue's own rule).
class CatalogRepair {
 public:
  // Loads "cells.cat" of the catalogue's data folder, mending a damaged one
  // and standing in for one that cannot be read as above, and sets the
  // catalogue's load note (empty when the file loaded as it was). Returns
  // whether the file was read: false when it cannot be, the catalogue then
  // holding the cells of the folder; false, with nothing read or written,
  // when the catalogue has no data folder.
  static bool Load(ChartCatalog& catalog);

  // The catalogue entries of the ".vec" and ".vde" cell files in the folder,
  // in name order. A file that does not open as a cell, holds nothing to
  // place or whose name a catalogue cannot hold is left out: skipped gets
  // its path and the reason.
  static std::vector<CellEntry> EntriesOfFolder(const std::string& folder, const CellCipherKey* key,
                                                std::vector<std::string>& skipped);
  // The entry of one ".vec" cell: its box is the union of its coverage
  // groups (M_COVR), or the header's box without them. False when the cell
  // does not open, with why naming the file and the reason.
  static bool EntryOfVecCell(const std::string& path, const CellCipherKey* key, CellEntry& out, std::string& why);
  // The entry of one ".vde" feature store: its box is the union of its
  // geometry tables' boxes. False when it does not open or holds no placed
  // feature, with why naming the file and the reason.
  static bool EntryOfVdeCell(const std::string& path, CellEntry& out, std::string& why);

  // The navigational purpose an ENC cell name carries ("US4MD81M": 4); 0 for
  // a name of another form.
  static uint8_t UsageBandOfName(std::string_view name);
  // The compilation scale a rebuilt entry of that band assumes: the least
  // detailed scale customary for the band, so that the assumption never
  // hides a cell sooner than its real scale would; 0 for band 0 (unknown).
  static uint32_t AssumedCompilationScale(uint8_t usageBand);
};

}  // namespace Velmar
