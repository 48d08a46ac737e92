// Crafted cells, one for each length or count a reader must check before
// using: each is refused, or loses only the bad walk or record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart/cell_layout.h"
#include "chart/vec_file.h"
#include "core/geometry_i.h"
#include "tests/chart/cell_test_support.h"

namespace Velmar {
namespace {

using namespace testdata;

// Keeps two cells: good_ is opened on the untouched sample and serves to look up offsets, cell_ on
// a patched copy. Patches overwrite values in place and move no bytes, so an offset found through
// good_ also holds in cell_.
class MalformedCellTest : public CellFixture {
 protected:
  void SetUp() override {
    CellFixture::SetUp();
    ASSERT_TRUE(OpenBytes(good_, sample_));
  }

  // The first entry of a group in the sample cell.
  struct First {
    int64_t feature = 0;
    int32_t geometry = 0;
    int32_t geometrySize = 0;
  };
  First FirstOf(int32_t group, int skip = 0) {
    VECFile::Iterator it;
    it.Init(good_, good_.groups()[size_t(group)]);
    for (int i = 0; i <= skip; ++i) EXPECT_TRUE(it.Next());
    return {it.FeatureOffset(), it.GeometryOffset(), it.GeometrySize()};
  }

  int CountEntries(VECFile& cell, int32_t group) {
    VECFile::Iterator it;
    it.Init(cell, cell.groups()[size_t(group)]);
    int n = 0;
    while (it.Next()) ++n;
    return n;
  }

  // Opens the patched bytes (the checksum rewritten) as cell_.
  void OpenPatched(std::vector<uint8_t> bytes) {
    // The group table is under a checksum, so without this step a patch there would be refused at
    // opening and the later check would not be reached.
    Reseal(bytes);
    std::string why;
    ASSERT_TRUE(OpenBytes(cell_, bytes, nullptr, &why)) << why;
  }

  VECFile good_;
  VECFile cell_;
};

// Nine lines of 24 bytes make 216, while eight would fill the buffer exactly. The whole leaf is
// dropped, even the entries that would fit.
TEST_F(MalformedCellTest, LeafLargerThanTheCursorBufferEndsTheWalk) {
  struct Case {
    int32_t group;
    uint8_t count;
  };
  // 15 points of 13 bytes and 12 soundings of 17 bytes pass 192 bytes.
  for (const Case c : {Case{kPointGroup, 15}, Case{kSoundingGroup, 12}, Case{kLineGroup, 9}}) {
    SCOPED_TRACE(c.group);
    std::vector<uint8_t> bytes = sample_;
    // Byte 37 of the 40-byte group record is its entry count; the 32-bit offset is at byte 32.
    bytes[size_t(GroupAt(c.group) + 37)] = c.count;
    OpenPatched(bytes);
    EXPECT_EQ(CountEntries(cell_, c.group), 0);
  }
}

// A count of zero leaves no last entry to start a reversed walk from, so both directions are
// tried.
TEST_F(MalformedCellTest, EmptyLeafIsPassedOver) {
  std::vector<uint8_t> bytes = sample_;
  bytes[size_t(GroupAt(kPointGroup) + 37)] = 0;
  OpenPatched(bytes);
  EXPECT_EQ(CountEntries(cell_, kPointGroup), 0);
  VECFile::Iterator it;
  it.Init(cell_, cell_.groups()[kPointGroup]);
  it.reversed = true;
  it.Rewind();
  EXPECT_FALSE(it.Next());
}

TEST_F(MalformedCellTest, IndexThatPointsAtItselfEndsItsWalk) {
  const ObjectGroup& grid = good_.groups()[kGridGroup];
  ASSERT_EQ(grid.treeFlag, 1);
  std::vector<uint8_t> bytes = sample_;
  // The root's first entry now leads back to the root.
  PutI32(bytes, grid.offset + 1 + 16, grid.offset);
  // The child's count is set to the root's own, so the entry looks like a consistent link.
  bytes[size_t(grid.offset + 1 + 20)] = grid.count;
  OpenPatched(bytes);
  // CountEntries returns only when the walk ends, so an endless loop would hang here. How many
  // entries come out is left open.
  const int n = CountEntries(cell_, kGridGroup);
  EXPECT_LT(n, 100000);
}

TEST_F(MalformedCellTest, IndexAndLeavesOutsideTheFileGiveNothing) {
  std::vector<uint8_t> bytes = sample_;
  // Inside the file, but with only 5 bytes after it: too few for the node's leading byte and one
  // index entry.
  PutI32(bytes, GroupAt(kGridGroup) + 32, int32_t(bytes.size()) - 5);
  PutI32(bytes, GroupAt(kPointGroup) + 32, -40);
  OpenPatched(bytes);
  EXPECT_EQ(CountEntries(cell_, kGridGroup), 0);
  EXPECT_EQ(CountEntries(cell_, kPointGroup), 0);
}

TEST_F(MalformedCellTest, FeatureLengthIsCheckedBeforeAnythingIsAllocated) {
  const int64_t at = FirstOf(kPointGroup).feature;
  // A record without attributes or context takes 14 bytes, so 13 is one too few. The sample's own
  // size overruns because the record starts past byte 0.
  for (int32_t length : {0x7FFFFFFF, -1, 13, int32_t(sample_.size())}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> bytes = sample_;
    PutI32(bytes, at, length);
    OpenPatched(bytes);
    EXPECT_FALSE(cell_.ReadFeature(at, g_cellRecords.feature));
    // The record is shared between reads, so a refused one has to leave it empty instead of
    // holding the previous feature.
    EXPECT_EQ(g_cellRecords.feature.length(), 0);
    EXPECT_EQ(g_cellRecords.feature.AttributeCount(), 0u);
  }
  EXPECT_FALSE(good_.ReadFeature(int64_t(sample_.size()) - 2, g_cellRecords.feature));
  EXPECT_FALSE(good_.ReadFeature(-4, g_cellRecords.feature));
  // The next record still reads.
  EXPECT_TRUE(cell_.ReadFeature(FirstOf(kPointGroup, 1).feature, g_cellRecords.feature));
}

TEST_F(MalformedCellTest, GeometryCountsAreCheckedAgainstTheRecord) {
  const First line = FirstOf(kLineGroup);
  const First twoRings = FirstOf(kAreaGroup, 1);
  // The two-ring area has 5 edges: references from byte 12, the ring count
  // at 52 and the sizes at 56 and 60.
  ASSERT_EQ(twoRings.geometrySize, 64);
  struct Case {
    const char* what;
    int64_t at;
    int32_t value;
    bool area;
    int32_t size;
  };
  // 0x10000000 edges of 8 bytes come to 2^31, which no longer fits a signed 32-bit size. The true
  // ring sizes are 3 and 2; a second size of 3 makes 6 edges where the record has 5.
  const Case cases[] = {
      {"edge count", line.geometry, 0x10000000, false, line.geometrySize},
      {"negative edge count", line.geometry, -3, false, line.geometrySize},
      {"ring count", twoRings.geometry + 52, 0x7FFFFFFF, true, twoRings.geometrySize},
      {"ring sizes not adding up", twoRings.geometry + 60, 3, true, twoRings.geometrySize},
      {"negative ring size", twoRings.geometry + 56, -1, true, twoRings.geometrySize},
      {"size below 5", line.geometry, 0, false, 4},
      {"size past the file", line.geometry, 0, false, 0x7FFFFFF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = sample_;
    // A value of 0 means no patch: the record is intact and only the size passed in is wrong.
    if (c.value != 0) PutI32(bytes, c.at, c.value);
    OpenPatched(bytes);
    const int64_t offset = c.area ? twoRings.geometry : line.geometry;
    if (c.area) {
      EXPECT_FALSE(g_cellRecords.area.Read(cell_, offset, c.size));
    } else {
      EXPECT_FALSE(g_cellRecords.area.ReadLine(cell_, offset, c.size));
    }
    EXPECT_EQ(g_cellRecords.area.edgeCount(), 0);
    EXPECT_EQ(g_cellRecords.area.ringCount(), 0);
  }
  // A record before the start of the file sizes no buffer.
  EXPECT_FALSE(g_cellRecords.area.Read(good_, -2000000000, 0x7FFFFF00));
  VECFile::PointData points;
  // Offset and size add up to 147483392, so their sum does not show that the start is negative.
  EXPECT_FALSE(points.Read(good_, -2000000000, 0x7FFFFF00));
  EXPECT_EQ(points.count(), 0);
}

// Reading the record succeeds, as its counts fit. The references are followed only in
// BuildPolygon, which has to refuse the whole outline over one bad edge.
TEST_F(MalformedCellTest, BadEdgeReferencesFailThePolygon) {
  const First line = FirstOf(kLineGroup);
  // A reference is 8 bytes, the edge's offset and then its size, so refs + 12 is the size of the
  // second edge.
  const int64_t refs = line.geometry + 8;  // two edges: references from byte 8
  struct Case {
    const char* what;
    int64_t at;
    int32_t value;
  };
  const Case cases[] = {
      {"edge past the file", refs + 4, 0x7FFFFFF0},
      {"negative edge size", refs + 4, -8},
      {"negative edge offset", refs, -100},
      {"empty edge", refs + 12, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = sample_;
    PutI32(bytes, c.at, c.value);
    OpenPatched(bytes);
    ASSERT_TRUE(g_cellRecords.area.ReadLine(cell_, line.geometry, line.geometrySize));
    EXPECT_FALSE(cell_.BuildPolygon());
  }
}

TEST_F(MalformedCellTest, LookupTableMustFitTheFileAndItsEntries) {
  const int32_t tableAt = good_.lookupOffset();
  struct Case {
    const char* what;
    int64_t at;
    int32_t value;
  };
  // An entry's size is stored at its byte 7 and ends at byte 11: with -11, a step of 11 plus the
  // size would be 0 and stay on the same entry. Opening accepts all these patches; LoadLookups has
  // to find them, and one bad entry empties the list.
  const Case cases[] = {
      {"table past the file", CellLayout::kLookupSize, int32_t(sample_.size())},
      {"table offset negative", CellLayout::kLookupOffset, -1},
      {"entry past the table", tableAt + 7, 0x7FFFFFFF},
      {"negative entry size", tableAt + 7, -11},
      {"table ending inside an entry", CellLayout::kLookupSize, good_.lookupSize() - 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = sample_;
    PutI32(bytes, c.at, c.value);
    OpenPatched(bytes);
    EXPECT_FALSE(cell_.LoadLookups(&lib_));
    EXPECT_TRUE(cell_.lookups().empty());
  }
}

TEST_F(MalformedCellTest, KeyTableCountsMustFitTheFile) {
  const int64_t counts = good_.keyTableOffset() + 8;
  FeatureMask mask;
  // The mask needs a key, since an empty one has nothing to look up. Of the counts below,
  // 0x10000000 is positive, but times a record size of 8 or more it leaves the signed 32-bit
  // range.
  mask.points.insert(FeatureKey{1, 10, 1});
  for (int32_t value : {-1, 0x7FFFFFFF, 0x10000000}) {
    SCOPED_TRACE(value);
    std::vector<uint8_t> bytes = sample_;
    PutI32(bytes, counts + 4, value);
    OpenPatched(bytes);
    EXPECT_FALSE(cell_.BindMask(mask));
    EXPECT_EQ(cell_.mask(), nullptr);
  }
}

}  // namespace
}  // namespace Velmar
