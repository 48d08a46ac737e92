#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "chart/cell_store.h"
#include "chart/chart_catalog.h"
#include "chart/chart_index_writer.h"
#include "chart/feature_mask.h"

namespace Velmar {

// The index files of a data folder that a converted cell joins: the
// catalogue "cells.cat" with every cell it lists, the SCAMIN table
// "global.smc" and the feature mask "global.ftb". Each is read from the
// folder and the cell added to it, so that a home built one cell at a time
// draws them all: the cell's entry replaces one of its name, the other cells
// stay, and the cell's SCAMIN entries and masked features replace those of
// the same key and keep the rest (both files serve every cell of the
// folder). A value object; the caller keeps others off the folder while it
// reads and writes (the settings store's write lock in a home).
class HomeIndexes {
 public:
  // Reads the three files of the folder (ending in a separator). A missing
  // one is empty. A damaged one (does not parse, or is larger than its
  // bound) is set aside ("....damaged-YYYYMMDD-HHMMSS", never deleted) with
  // a log line, and its place taken: the catalogue's by the cells of the
  // folder (CatalogRepair::EntriesOfFolder), an index's by nothing. False,
  // with why naming the file and the reason, for a file that cannot be read
  // now (a folder or a pipe in its place, no permission), one that cannot
  // be set aside, and a catalogue of another ellipsoid than the WGS-84 one
  // the converter's cells are placed on: nothing is changed then.
  bool Read(const std::string& folder, std::string& why);

  // Adds the cell: its entry in place of one of its name; its SCAMIN entries
  // and its masked features over those of the same key.
  void Add(const CellEntry& entry, const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask);

  // The three files' bytes, in the order catalogue, SCAMIN table, mask.
  // False, with why, for an entry the catalogue cannot hold.
  bool Build(std::vector<uint8_t>& catalog, std::vector<uint8_t>& scamins, std::vector<uint8_t>& mask,
             std::string& why) const;

  const std::map<std::string, CellEntry>& cells() const { return cells_; }

 private:
  // Reads the catalogue of the folder into cells_.
  bool ReadCatalog(const std::string& folder, std::string& why);
  bool ReadScamins(const std::string& folder, std::string& why);
  bool ReadMask(const std::string& folder, std::string& why);

  std::map<std::string, CellEntry> cells_;  // by cell name
  ScaminOverrides scamins_;
  FeatureMask mask_;
};

}  // namespace Velmar
