#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/geo_types.h"
#include "tools/enc_convert/s57_cell.h"

namespace Velmar {

class PresLib;
class S52LookupTable;
class S57Dictionary;

// Turns one S-57 cell, as read by ReadS57Cell, into a ".vec" cell: shared
// edges in WGS-84 Mercator centimetres, one object group per object class,
// primitive, SCAMIN and pair of look-up entries, feature records with their
// attributes by code and symbology context records, the look-up entries that
// portray the groups and the feature-key table.
class EncConverter {
 public:
  // Everything is borrowed and must outlive the converter.
  EncConverter(const S57Dictionary& dictionary, const PresLib& lib, const S52LookupTable& lookups)
      : dictionary_(dictionary), lib_(lib), lookups_(lookups) {}

  // Builds the cell file's bytes. explain, when given, receives one line per
  // feature: its class, record id and the record ids of the chosen entries.
  // False with the reason when the cell cannot be written.
  bool Convert(const S57Cell& cell, std::vector<uint8_t>& out, std::string& why, std::string* explain) const;

  // The world position (centimetres) of WGS-84 degrees.
  static IntPoint ToWorld(double lonDeg, double latDeg);

 private:
  const S57Dictionary& dictionary_;
  const PresLib& lib_;
  const S52LookupTable& lookups_;
};

// Loads the tables a converter is made of as the program and the converter
// carry them compiled in: the presentation library, the object dictionary
// and the S-52 look-up tables (resources "IDR_VELMAR_PSLB",
// "IDR_VELMAR_DICT", "IDR_S52_LOOKUPS"). False with why when one is missing
// or does not read.
bool LoadCompiledInTables(PresLib& lib, S57Dictionary& dictionary, S52LookupTable& lookups, std::string& why);

}  // namespace Velmar
