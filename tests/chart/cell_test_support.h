#pragma once

// Helpers the chart-cell tests share: a sample library, cells written to a
// temporary folder, and byte patches that keep the group checksum right.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "chart/cell_layout.h"
#include "chart/vec_file.h"
#include "s52/pres_lib.h"
#include "tests/support/cell_samples.h"
#include "tests/support/preslib_samples.h"
#include "tests/support/temp_folder.h"

namespace Velmar::testdata {

class CellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_TRUE(LoadSamplePresLib(lib_));
    sample_ = SampleCellBytes(&lib_);
    ASSERT_FALSE(sample_.empty());
  }

  // Writes bytes to a new file of the folder and returns its path.
  std::string Save(const std::vector<uint8_t>& bytes) {
    const std::string path = folder_.File("cell" + std::to_string(next_++) + ".vec");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Opens bytes as a cell.
  bool OpenBytes(VECFile& cell, const std::vector<uint8_t>& bytes, const CellCipherKey* key = nullptr,
                 std::string* why = nullptr) {
    return cell.Open(Save(bytes), key, why);
  }

  // Rewrites the group table's checksum after a patch of a plain cell.
  static void Reseal(std::vector<uint8_t>& bytes) {
    using namespace CellLayout;
    const int32_t groups = LoadI32(bytes.data() + kGroupCount);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data() + kHeaderSize, uInt(groups * kGroupSize));
    StoreI32(bytes.data() + kGroupTableCrc, static_cast<int32_t>(crc));
  }

  static void PutI32(std::vector<uint8_t>& bytes, int64_t at, int32_t value) {
    CellLayout::StoreI32(bytes.data() + at, value);
  }

  static int64_t GroupAt(int32_t group) { return CellLayout::kHeaderSize + int64_t{CellLayout::kGroupSize} * group; }

  TempFolder folder_{"pelorin-cell"};
  PresLib lib_;
  std::vector<uint8_t> sample_;
  int next_ = 0;
};

}  // namespace Velmar::testdata
