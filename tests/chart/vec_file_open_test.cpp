/*
 * Checks what a cell must pass to be opened, and how a global feature mask is turned into one for
 * a single cell. The tests take the bytes of a sample or empty cell, change or encipher a copy and
 * hand it to OpenBytes, which gives the reason for a refusal as text. Changed bytes keep their old
 * checksum here. The mask tests open the cell first, bind the mask and then ask with the file
 * offsets that a walk over the cell gives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart/cell_cipher_key.h"
#include "chart/cell_layout.h"
#include "chart/cell_writer.h"
#include "chart/vec_file.h"
#include "tests/chart/cell_test_support.h"

namespace Velmar {
namespace {

using namespace testdata;
using CellLayout::kGroupTableCrc;
using CellLayout::kHeaderSize;

class VecFileOpenTest : public CellFixture {};

// No group is added to the writer, so the group table is empty. A failed build is reported, but
// the bytes are still returned.
std::vector<uint8_t> EmptyCell(int32_t version = 20180101) {
  CellWriter::Options o;
  o.version = version;
  std::vector<uint8_t> bytes;
  std::string why;
  EXPECT_TRUE(CellWriter(o).Build(bytes, why)) << why;
  return bytes;
}

TEST_F(VecFileOpenTest, CellWithoutGroupsNeedsAZeroChecksum) {
  std::vector<uint8_t> bytes = EmptyCell();
  VECFile cell;
  ASSERT_TRUE(OpenBytes(cell, bytes));
  EXPECT_TRUE(cell.groups().empty());
  EXPECT_FALSE(cell.LoadLookups(nullptr));  // no lookup table
  // For an empty table any checksum but 0 is wrong. The same cell object was open a moment ago,
  // and the refusal has to leave it closed.
  PutI32(bytes, kGroupTableCrc, 1);
  std::string why;
  EXPECT_FALSE(OpenBytes(cell, bytes, nullptr, &why));
  EXPECT_NE(why.find("checksum"), std::string::npos) << why;
  EXPECT_FALSE(cell.IsOpen());
}

TEST_F(VecFileOpenTest, AnyChangedGroupByteFailsTheChecksum) {
  const int32_t groups = kSampleGroupCount;
  // The step of 7 shares no factor with the 40-byte record, so successive records are hit at
  // different positions. One flipped bit must be enough.
  for (int32_t at = kHeaderSize; at < kHeaderSize + 40 * groups; at += 7) {
    std::vector<uint8_t> bytes = sample_;
    bytes[size_t(at)] ^= 0x01;
    VECFile cell;
    EXPECT_FALSE(OpenBytes(cell, bytes)) << "byte " << at;
  }
}

TEST_F(VecFileOpenTest, RefusesFilesThatAreNotCells) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> badMagic = sample_;
  badMagic[1] = 'X';
  std::vector<uint8_t> shortHeader(sample_.begin(), sample_.begin() + 119);
  // Cut exactly after the third record, so the records present are whole and only the header's
  // count tells that some are lacking.
  std::vector<uint8_t> shortTable(sample_.begin(), sample_.begin() + kHeaderSize + 40 * 3);
  std::vector<uint8_t> hugeCount = sample_;
  PutI32(hugeCount, CellLayout::kGroupCount, 0x7FFFFFFF);
  std::vector<uint8_t> negativeCount = sample_;
  PutI32(negativeCount, CellLayout::kGroupCount, -1);
  const Case cases[] = {
      {"bad magic", badMagic},         {"short header", shortHeader},           {"short group table", shortTable},
      {"huge group count", hugeCount}, {"negative group count", negativeCount}, {"empty file", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VECFile cell;
    std::string why;
    EXPECT_FALSE(OpenBytes(cell, c.bytes, nullptr, &why));
    EXPECT_FALSE(why.empty());
  }
  VECFile cell;
  EXPECT_FALSE(cell.Open(folder_.File("missing.vec"), nullptr));
  EXPECT_FALSE(cell.Open(folder_.path(), nullptr));
}

TEST_F(VecFileOpenTest, EncipheredCellOpensOnlyWithItsKey) {
  const CellCipherKey key(SampleKeyBytes(1));
  const CellCipherKey wrong(SampleKeyBytes(2));
  const std::vector<uint8_t> bytes = SampleCellBytes(&lib_, &key);
  ASSERT_FALSE(bytes.empty());
  // The group table is not stored in the clear.
  EXPECT_FALSE(
      std::equal(bytes.begin() + kHeaderSize, bytes.begin() + kHeaderSize + 40, sample_.begin() + kHeaderSize));

  VECFile plain;
  ASSERT_TRUE(OpenBytes(plain, sample_));
  VECFile cell;
  std::string why;
  ASSERT_TRUE(OpenBytes(cell, bytes, &key, &why)) << why;
  EXPECT_TRUE(cell.enciphered());
  EXPECT_EQ(cell.keyTableOffset(), plain.keyTableOffset());
  EXPECT_EQ(cell.headerByte116(), 116);
  ASSERT_EQ(cell.groups().size(), plain.groups().size());
  for (size_t g = 0; g < cell.groups().size(); ++g) {
    EXPECT_EQ(cell.groups()[g].box, plain.groups()[g].box);
    EXPECT_EQ(cell.groups()[g].offset, plain.groups()[g].offset);
  }
  VECFile::Iterator it;
  it.Init(cell, cell.groups()[kGridGroup]);
  int n = 0;
  while (it.Next()) ++n;
  // The full count shows that index nodes and leaves are deciphered too, not just the group table.
  EXPECT_EQ(n, kGridSide * kGridSide);

  EXPECT_FALSE(OpenBytes(cell, bytes, nullptr, &why));
  EXPECT_NE(why.find("key"), std::string::npos) << why;
  // A wrong key is noticed through the checksum of the group table, whereas a lacking key is named
  // as such.
  EXPECT_FALSE(OpenBytes(cell, bytes, &wrong, &why));
  EXPECT_NE(why.find("checksum"), std::string::npos) << why;
}

TEST_F(VecFileOpenTest, CellWithoutKeyTableCannotBindAMask) {
  // A cell written with this older version has no key table, and so no way from feature keys to
  // offsets.
  const std::vector<uint8_t> old = SampleCellBytes(&lib_, nullptr, 20170810);
  VECFile cell;
  ASSERT_TRUE(OpenBytes(cell, old));
  EXPECT_EQ(cell.keyTableOffset(), 0);
  FeatureMask mask;
  EXPECT_TRUE(cell.BindMask(mask));  // nothing to bind
  mask.points.insert(FeatureKey{1, 10, 1});
  EXPECT_FALSE(cell.BindMask(mask));
  EXPECT_EQ(cell.mask(), nullptr);
}

TEST_F(VecFileOpenTest, MaskBindsEveryKindOfFeatureByKey) {
  VECFile cell;
  ASSERT_TRUE(OpenBytes(cell, sample_));
  FeatureMask mask;
  mask.points.insert(FeatureKey{1, 10, 1});
  mask.lines.insert(FeatureKey{4, 10, 1});
  mask.areas.insert(FeatureKey{6, 10, 1});
  mask.soundings[FeatureKey{100, 1, 2}] = {{200, 200}, {-5000, 0}};
  mask.areas.insert(FeatureKey{99, 0, 0});  // in no cell
  ASSERT_TRUE(cell.BindMask(mask));
  const CellFeatureMask* m = cell.mask();
  ASSERT_NE(m, nullptr);

  // Points are masked by the offset of their feature record, lines and areas by that of their
  // geometry.
  const auto offsets = [&](int32_t group) {
    std::vector<int64_t> out;
    VECFile::Iterator it;
    it.Init(cell, cell.groups()[size_t(group)]);
    while (it.Next()) out.push_back(group >= kLineGroup ? it.GeometryOffset() : it.FeatureOffset());
    return out;
  };
  const std::vector<int64_t> points = offsets(kPointGroup);
  EXPECT_TRUE(m->IsMasked(1, int32_t(points[0])));
  EXPECT_FALSE(m->IsMasked(1, int32_t(points[1])));
  const std::vector<int64_t> lines = offsets(kLineGroup);
  EXPECT_FALSE(m->IsMasked(2, int32_t(lines[0])));
  EXPECT_TRUE(m->IsMasked(2, int32_t(lines[1])));
  // The first argument tells the kinds apart (1 points, 2 lines, 3 areas), so the same offset
  // under another kind is not masked.
  EXPECT_FALSE(m->IsMasked(3, int32_t(lines[1])));
  const std::vector<int64_t> areas = offsets(kAreaGroup);
  EXPECT_TRUE(m->IsMasked(3, int32_t(areas[1])));
  EXPECT_FALSE(m->IsMasked(4, int32_t(areas[1])));

  // The first sounding (key 100) is masked near (200, 200), within one metre.
  VECFile::Iterator it;
  it.Init(cell, cell.groups()[kSoundingGroup]);
  // The order of the soundings is not relied on; the one wanted is found by its stored depth,
  // 12.34 times 100.
  int32_t masked = -1;
  while (it.Next()) {
    if (it.StoredDepth() == 1234) masked = int32_t(it.FeatureOffset());
  }
  ASSERT_GE(masked, 0);
  struct Case {
    int32_t x, y;
    bool masked;
  };
  // One metre is 100 units, taken per axis with the limit included: around 200, the values 100 to
  // 300 pass, 99 and 301 do not. (100, 100) is masked although it lies 141 units away in a
  // straight line. The last case falls to the second position, (-5000, 0).
  const Case cases[] = {{200, 200, true},  {300, 300, true},  {100, 100, true},  {99, 200, false},
                        {200, 301, false}, {301, 100, false}, {-5000, 100, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(m->IsSoundingMasked(masked, c.x, c.y), c.masked) << c.x << "," << c.y;
  }
  EXPECT_FALSE(m->IsSoundingMasked(masked + 1, 200, 200));

  // An empty global mask, or one that matches nothing, leaves no mask.
  EXPECT_TRUE(cell.BindMask(FeatureMask{}));
  EXPECT_EQ(cell.mask(), nullptr);
  // A key the cell lacks is no failure: BindMask returns true and keeps no mask.
  FeatureMask other;
  other.lines.insert(FeatureKey{77, 7, 7});
  EXPECT_TRUE(cell.BindMask(other));
  EXPECT_EQ(cell.mask(), nullptr);
}

}  // namespace
}  // namespace Velmar
