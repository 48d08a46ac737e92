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
// catalogue "cells.cat" with the cell's entry, "global.smc" and "global.ftb"
// from optional lists, and the engine's stored storage-space list that names
// them as present so that the engine opens them without the service.
class ChartHome {
 public:
  // The index-file version the global mask is written with.
  static constexpr int32_t kGlobalVersion = 20170819;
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

  // How long the converter waits for the settings store's write lock: the
  // running program holds it for one write of the list with the files it
  // moves or deletes.
  static constexpr int kStoreLockWaitMs = 30000;

  // Writes the cell bytes as <name>.vec and the three index files into the
  // folder (made when missing). Returns the file names written, in that
  // order; false with the reason when a file cannot be written.
  static bool WriteDataFolder(const std::string& folder, const CellEntry& entry, const std::vector<uint8_t>& cell,
                              const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                              std::vector<std::string>& written, std::string& why);

  // Puts the same files into the engine folder's "data" folder (which must
  // exist) as the user's own: each is written beside its place first
  // (".<name>.converting"), then, in one write transaction of the engine's
  // settings store ("begin immediate", which the running program's storage
  // sync takes too for its writes of the list and its moves and deletions
  // in data/), moved into place and listed with its content hash in the
  // stored list as kept whatever the storage space lists. So a program
  // running on the folder neither replaces nor deletes them and keeps the
  // marks. Names a local space when none is stored; other listed files
  // stay. Returns the file names placed, in the order above; false with the
  // reason when one cannot be written or placed, or the store cannot be
  // locked within kStoreLockWaitMs (files placed before a failure stay
  // listed).
  static bool PlaceInHome(const std::string& home, const CellEntry& entry, const std::vector<uint8_t>& cell,
                          const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                          std::vector<std::string>& placed, std::string& why);
};

}  // namespace Velmar
