// Arbitrary bytes as a base S-57 cell with its first update beside it, read
// as the cell converter reads them: the update set checked through GDAL's
// S-57 driver, the update applied when it is good, the positions checked.
// The input is the base's length in four bytes (little-endian), the base,
// then the update. Reading may refuse the files, but nothing may crash and
// a refusal always says why.
#include <cpl_error.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_home.h"
#include "tools/enc_convert/s57_cell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small files only: GDAL reads each of them whole, twice.
  if (size < 4 || size > (64u << 10)) return 0;
  const size_t baseSize = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
  if (baseSize > size - 4) return 0;
  const std::string base = Velmar::fuzzing::WriteFuzzFile("FUZZCELL.000", data + 4, baseSize);
  Velmar::fuzzing::WriteFuzzFile("FUZZCELL.001", data + 4 + baseSize, size - 4 - baseSize);
  Velmar::S57Cell cell;
  std::string why;
  // GDAL's complaints about the damaged records would drown the fuzzer's own.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  const bool read = Velmar::ReadS57Cell(base, cell, why, Velmar::S57UpdateGap::kStopAtLastGoodUpdate);
  CPLPopErrorHandler();
  if (!read && why.empty()) std::abort();
  return 0;
}
