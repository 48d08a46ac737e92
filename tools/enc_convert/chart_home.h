#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chart/chart_catalog.h"
#include "chart/chart_index_writer.h"
#include "chart/feature_mask.h"
#include "tools/enc_convert/s57_cell.h"

namespace Velmar {

class S57Dictionary;

// The files that go with a converted cell into an engine's data folder: the
// catalogue "cells.cat" with the cell's entry beside those of the cells it
// lists already, each with its coverage (the cells the catalogue listed
// without it, as an earlier converter wrote it, are read for theirs:
// catalog_coverage.h), "global.smc" and "global.ftb" with the optional
// lists' entries beside theirs (HomeIndexes), and the engine's stored
// storage-space list that names them as present so that the engine opens
// them without the service.
class ChartHome {
 public:
  // The space named in an engine folder that had none.
  static constexpr const char* kLocalSpace = "local";

  // Returns the catalogue entry of the cell: a ".vec" cell, the intended
  // usage as band, the box of its coverage areas (M_COVR) in Mercator metres,
  // its compilation scale, no display scales, no draw order.
  static CellEntry EntryOf(const S57Cell& cell);

  // Reads a SCAMIN list: per line an object class acronym, a primitive
  // (1 point, 2 line, 3 area) and the SCAMIN; "#" starts a comment. False
  // with the line on a malformed one or an unknown class.
  static bool ReadScaminList(const std::string& text, const S57Dictionary& dictionary,
                             std::vector<ChartIndexWriter::ScaminEntry>& out, std::string& why);
  // Reads a mask list: per line "point", "sounding", "line" or "area", then
  // the feature's FIDN, AGEN and FIDS; soundings then the masked positions as
  // x y pairs in world centimetres. False with the line on a malformed one.
  static bool ReadMaskList(const std::string& text, FeatureMask& out, std::string& why);

  // How long the converter waits for the settings store (to open it and
  // for its write lock, together) and for a data folder's lock: the running
  // program holds the store's for one write of the list with the files it
  // moves or deletes, another converter the folder's for one merge.
  static constexpr int kStoreLockWaitMs = 30000;

  // Writes the cell bytes as <name>.vec and the three index files, the cell
  // added to those the folder holds (HomeIndexes), into the folder (made
  // when missing): each written beside its place under a name of this run's
  // own (RunTemporaryPath), the index files read, merged, written and all
  // four moved in under the folder's own lock (an advisory lock on the
  // folder, waited for at most kStoreLockWaitMs), so that converters into
  // one folder take turns and a program reading it never sees a file half
  // written. Nothing in the folder changes before every file is written (a
  // damaged index file is kept aside as its new one moves in); what runs
  // that ended left is deleted first (RemoveTemporariesOfEndedRuns).
  // Returns the file names placed, in that order; false with the reason
  // when a file cannot be read, written or placed.
  static bool WriteDataFolder(const std::string& folder, const CellEntry& entry, const std::vector<uint8_t>& cell,
                              const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                              std::vector<std::string>& written, std::string& why);

  // Puts the same files into the engine folder's "data" folder (which must
  // exist) as the user's own, beside whatever else it holds. Each is
  // written beside its place under a name of this run's own
  // (".<name>.<run>.converting"; the cell before the lock, the index files
  // under it), then, in one write transaction of the engine's settings
  // store ("begin immediate", which the running program's storage sync and
  // other converters take too for their writes of the list and their moves
  // and deletions in data/), the index files are merged with those in
  // place, and each file is moved into place and listed with the hash of
  // the bytes moved in as kept whatever the storage space lists. So two
  // runs on one home never take each other's files, a program running on
  // the folder neither replaces nor deletes them and keeps the marks, and
  // every cell converted stays catalogued. The folder's own lock (as
  // WriteDataFolder) is taken inside the store's, and nothing in the folder
  // changes before every file is written. What runs that ended left beside
  // the files is deleted first, each said (RemoveTemporariesOfEndedRuns). A stored list that is damaged or too large is
  // set aside first (SetStoredFileListAside); the files are not added when the list would then count more than
  // kMaxStoredListFiles. Names a local space when none is stored; other listed files stay. Returns the file names
  // placed, in the order above; false with the reason when one cannot be read, written or placed, or the store cannot
  // be opened and locked within kStoreLockWaitMs (a store another process holds all that time, with "begin exclusive"
  // or "begin immediate", is said as busy; files placed before a failure stay listed).
  static bool PlaceInHome(const std::string& home, const CellEntry& entry, const std::vector<uint8_t>& cell,
                          const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                          std::vector<std::string>& placed, std::string& why);
};

}  // namespace Velmar
