#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "chart/catalog_coverage.h"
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
// reads and writes (the folder's lock, and in a home the settings store's
// write lock too).
class HomeIndexes {
 public:
  // A file of the folder that did not read whole: its name ("cells.cat"),
  // what is wrong with it and what takes its place.
  struct Damaged {
    std::string name;
    std::string found;
    std::string takenBy;
  };

  // Reads the three files of the folder (ending in a separator), changing
  // nothing there. A missing one is empty. A damaged one (does not parse,
  // or is larger than its bound) is listed in damaged() and its content
  // taken as: the catalogue's the cells of the folder
  // (CatalogRepair::EntriesOfFolder, read once all three are), an index's
  // nothing; the caller keeps it aside when it moves the new one in. False,
  // with why naming the file and the reason, for a file that cannot be read
  // now (a folder or a pipe in its place, no permission) and a catalogue of
  // another ellipsoid than the WGS-84 one the converter's cells are placed
  // on.
  bool Read(const std::string& folder, std::string& why);

  const std::vector<Damaged>& damaged() const { return damaged_; }
  // The cells a catalogue made anew left out, each with why, to be said
  // once it is moved in.
  const std::vector<std::string>& skippedNotes() const { return skippedNotes_; }

  // Adds the cell: its entry in place of one of its name; its SCAMIN entries
  // and its masked features over those of the same key.
  void Add(const CellEntry& entry, const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask);
  // Gives every cell listed without coverage (a catalogue an earlier
  // converter wrote, or one made anew), or with a box and coverage
  // "cells.src" does not vouch for as its file's, the coverage of its file
  // in the folder and that coverage's box: read before (reads), or now
  // (FillMissingCoverage), so that the catalogue written is whole and true.
  // The cell placing, whose new file is not in place yet, is left as added.
  // Returns how many changed.
  size_t FillCoverage(const std::string& folder, const CoverageReads& reads, const std::string& placing);
  // Records in sources() the file of the cell name now in place in folder
  // as the one its coverage was read from; nothing for a cell without
  // coverage or a file that is not there.
  void VouchFor(const std::string& folder, const std::string& name);
  // "cells.src" as read, filled and vouched for.
  const CoverageSources& sources() const { return sources_; }

  // The three files' bytes, in the order catalogue, SCAMIN table, mask.
  // False, with why, for an entry the catalogue cannot hold.
  bool Build(std::vector<uint8_t>& catalog, std::vector<uint8_t>& scamins, std::vector<uint8_t>& mask,
             std::string& why) const;

  const std::map<std::string, CellEntry>& cells() const { return cells_; }

 private:
  // Reads the index file name of folder through parse, listing it damaged
  // when it does not read whole; false with why when it cannot be read.
  bool ReadOne(const std::string& folder, const std::string& name, uint64_t maxBytes, std::string_view takenBy,
               const std::function<bool(const std::vector<uint8_t>&, std::string&)>& parse, std::string& why);
  // Takes the cells of the folder for a damaged catalogue's.
  void RemakeCatalog(const std::string& folder);
  // Reads the catalogue of the folder into cells_.
  bool ReadCatalog(const std::string& folder, std::string& why);
  bool ReadScamins(const std::string& folder, std::string& why);
  bool ReadMask(const std::string& folder, std::string& why);

  std::map<std::string, CellEntry> cells_;  // by cell name
  CoverageSources sources_;
  ScaminOverrides scamins_;
  FeatureMask mask_;
  std::vector<Damaged> damaged_;
  std::vector<std::string> skippedNotes_;
  bool catalogDamaged_ = false;
};

}  // namespace Velmar
