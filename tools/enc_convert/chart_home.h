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

  // Writes the cell bytes as <name>.vec and the three index files into the
  // folder (made when missing). Returns the file names written, in that
  // order; false with the reason when a file cannot be written.
  static bool WriteDataFolder(const std::string& folder, const CellEntry& entry, const std::vector<uint8_t>& cell,
                              const std::vector<ChartIndexWriter::ScaminEntry>& scamins, const FeatureMask& mask,
                              std::vector<std::string>& written, std::string& why);

  // Lists the files of the engine folder's "data" folder, with their content
  // hashes, in the stored list of its settings store as the user's own
  // copies: kept whatever the storage space lists, so that no sync deletes
  // or replaces them. Names a local space when none is stored. Other listed
  // files stay.
  static bool ListAsPresent(const std::string& home, const std::vector<std::string>& names, std::string& why);
};

}  // namespace Velmar
