#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chart/chart_catalog.h"
#include "chart/feature_mask.h"

namespace Velmar {

// Writes the three index files of the data folder that go with the cells:
// the catalogue "cells.cat", the SCAMIN table "global.smc" and the feature
// mask "global.ftb". Each writer writes what it is given in the given order
// (repeated names or keys included, the readers decide about them) and
// refuses only what the format cannot hold.
class ChartIndexWriter {
 public:
  // One "global.smc" entry.
  struct ScaminEntry {
    int32_t objectClass = 0;
    int32_t scamin = 0;
    uint8_t primitive = 0;  // 1 point, 2 line, 3 area
  };

  // Builds "cells.cat" with the ellipsoid kind (0 WGS-84, else the sphere)
  // and one record per cell; paddingBytes are added to each record after its
  // fields. The cells' coverage, where given, follows the records in one
  // coverage section (readers that know none stop at the records). False,
  // with the reason, for a record longer than 256 bytes.
  static bool BuildCatalog(uint8_t ellipsoidKind, const std::vector<CellEntry>& cells, std::vector<uint8_t>& out,
                           std::string& why, uint32_t paddingBytes = 0);
  // Appends the coverage section of the cells that carry coverage (nothing
  // when none does): "CCV", version 1, the record count, then each record
  // (AppendCoverageRecord) after its u32 size.
  static void AppendCoverageSection(const std::vector<CellEntry>& cells, std::vector<uint8_t>& out);
  // Builds "global.smc".
  static void BuildScaminTable(const std::vector<ScaminEntry>& entries, std::vector<uint8_t>& out);
  // Builds "global.ftb" of that version; a sounding key with no positions is
  // written with n = 0.
  static void BuildFeatureMask(int32_t version, const FeatureMask& mask, std::vector<uint8_t>& out);

  // Writes bytes to the UTF-8 path: beside it first, then put in place whole
  // and flushed (PendingFile), replacing a file or link there. False, with
  // the reason, when it cannot (a folder in its place is refused).
  static bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& why);
};

}  // namespace Velmar
