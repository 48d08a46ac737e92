/*
 * Reads a well-formed sample cell back and compares it with what was put in. The usual path is
 * that an iterator walks a group and gives offsets, ReadFeature or the area reader fills the
 * shared g_cellRecords, and BuildPolygon turns the edge references held there into
 * g_scratchGeometry. As both are shared, a new read or build replaces the earlier result, so a
 * test compares or copies before it goes on. Further tests cover walks by direction and rectangle,
 * the sharing of outlines and lookup entries, coverage polygons and closing.
 */
#include "chart/vec_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "chart/cell_cipher_key.h"
#include "chart/lookup_cache.h"
#include "chart/outline_memo.h"
#include "core/geodesy.h"
#include "core/geometry_i.h"
#include "tests/chart/cell_test_support.h"

namespace Velmar {
namespace {

using namespace testdata;

// Copies the points out, so that the result outlasts the next build into the same geometry.
std::vector<IntPoint> Points(const GeometryI& g) { return {g.points, g.points + g.pointCount}; }
// Empty for an outline of one part, which is stored with a partCount of 0 and not as one size.
std::vector<int32_t> Parts(const GeometryI& g) { return {g.partSizes, g.partSizes + g.partCount}; }

class VecFileTest : public CellFixture {
 protected:
  void SetUp() override {
    CellFixture::SetUp();
    std::string why;
    ASSERT_TRUE(OpenBytes(cell_, sample_, nullptr, &why)) << why;
  }

  const ObjectGroup& Group(int32_t g) const { return cell_.groups()[size_t(g)]; }

  // The positions of a point group's entries in walking order.
  std::vector<IntPoint> Walk(VECFile::Iterator& it) {
    // Goes on from wherever the iterator stands and uses it up: Rewind is needed before the next
    // walk.
    std::vector<IntPoint> out;
    while (it.Next()) out.push_back(it.Position());
    return out;
  }

  // Reads a line or area entry's geometry and builds it into g_scratchGeometry.
  void Build(const VECFile::Iterator& it, bool area) {
    // BuildPolygon takes no record: it works on the one last read into g_cellRecords.area, so the
    // read must come first. A failed ASSERT leaves only this helper, not the test that called it.
    CellRecords& r = g_cellRecords;
    if (area) {
      ASSERT_TRUE(r.area.Read(cell_, it.GeometryOffset(), it.GeometrySize()));
    } else {
      ASSERT_TRUE(r.area.ReadLine(cell_, it.GeometryOffset(), it.GeometrySize()));
    }
    ASSERT_TRUE(cell_.BuildPolygon());
  }

  VECFile cell_;
};

TEST_F(VecFileTest, HeaderAndGroupsReadBack) {
  EXPECT_EQ(cell_.kind(), 2);
  EXPECT_EQ(cell_.version(), 20180101);
  EXPECT_EQ(cell_.soundingDivisor(), 100);
  EXPECT_FALSE(cell_.cellBoxM().NotEqual(RectD(0, 0, 50, 40)));
  // These header fields hold their own byte offset as value, so a field read from the wrong place
  // shows at once.
  EXPECT_EQ(cell_.headerWord52(), 52);
  EXPECT_EQ(cell_.headerWord96(0), 96);
  EXPECT_EQ(cell_.headerWord96(1), 100);
  EXPECT_EQ(cell_.headerByte106(), 106);
  EXPECT_EQ(cell_.headerByte116(), 116);
  EXPECT_GT(cell_.keyTableOffset(), 0);
  EXPECT_FALSE(cell_.enciphered());
  ASSERT_EQ(cell_.groups().size(), size_t(kSampleGroupCount));

  struct Expect {
    int32_t objectClass, lookup1, lookup2, scamin;
    uint8_t primitive, treeFlag;
    RectI box;
  };
  // One row a group, in the order of the group table. Lookup numbers count from 1, and 0 means
  // none. The last row is the only one with an index tree: 8 by 8 points 100 units apart, which
  // gives a box side of 700.
  const Expect expected[] = {
      {kClassLights, 3, 0, 12000, 1, 0, {500, 500, 2000, 2000}},
      {kClassSoundg, 0, 0, 0, 1, 0, {100, 100, 3000, 3000}},
      {kClassDepcnt, 1, 0, 0, 2, 0, {0, 0, 1000, 1000}},
      {kClassAchare, 1, 2, 0, 3, 0, {0, 0, 1000, 1000}},
      {kClassMcovr, 0, 0, 0, 3, 0, {0, 0, 1000, 1000}},
      {kClassBuoy, 3, 0, 0, 1, 1, {10000, 10000, 10700, 10700}},
  };
  for (int32_t g = 0; g < kSampleGroupCount; ++g) {
    SCOPED_TRACE(g);
    const ObjectGroup& group = Group(g);
    EXPECT_EQ(group.objectClass, expected[g].objectClass);
    EXPECT_EQ(group.lookupIndex[0], expected[g].lookup1);
    EXPECT_EQ(group.lookupIndex[1], expected[g].lookup2);
    EXPECT_EQ(group.scamin, expected[g].scamin);
    EXPECT_EQ(group.primitive, expected[g].primitive);
    EXPECT_EQ(group.treeFlag, expected[g].treeFlag);
    EXPECT_EQ(group.box, expected[g].box);
  }
}

TEST_F(VecFileTest, PointFeaturesReadBackWithAttributesAndContext) {
  VECFile::Iterator it;
  it.Init(cell_, Group(kPointGroup));
  EXPECT_EQ(it.entrySize(), 13);
  CellFeature& f = g_cellRecords.feature;

  ASSERT_TRUE(it.Next());
  EXPECT_EQ(it.Position(), (IntPoint{500, 500}));
  EXPECT_EQ(it.PointFlags(), 0x13);
  ASSERT_TRUE(cell_.ReadFeature(it.FeatureOffset(), f));
  std::string name;
  ASSERT_TRUE(f.GetText(kAttrObjnam, name));
  EXPECT_EQ(name, "North light");
  // The colour attribute is stored twice: the later text counts.
  bool flags[32];
  // Exactly the flags 2 and 5 are set; the count makes sure that nothing of the earlier text is
  // left.
  ASSERT_TRUE(f.GetFlags(kAttrColour, flags));
  EXPECT_EQ(std::count(flags, flags + 32, true), 2);
  EXPECT_TRUE(flags[2] && flags[5]);
  ASSERT_EQ(f.AttributeCount(), 2u);
  ASSERT_NE(f.context(), nullptr);
  // The kind decides which type the context is, so it is asserted before the static_cast, which
  // checks nothing itself.
  ASSERT_EQ(f.context()->kind, 2);
  const auto* lights = static_cast<const CellGeometryKind2*>(f.context());
  ASSERT_EQ(lights->items.size(), 2u);
  EXPECT_EQ(lights->items[0].first, 1.5);
  EXPECT_EQ(lights->items[1].first, -3.0);
  // An absent number comes back as a marker that IsUnsetValue knows, not as 0.
  EXPECT_TRUE(IsUnsetValue(lights->items[1].second));

  ASSERT_TRUE(it.Next());
  EXPECT_EQ(it.Position(), (IntPoint{2000, 2000}));
  ASSERT_TRUE(cell_.ReadFeature(it.FeatureOffset(), f));
  // The first record left two attributes in f; neither may survive the second read.
  EXPECT_EQ(f.AttributeCount(), 0u);
  EXPECT_EQ(f.length(), 16);  // 14 bytes and the kind-1 record
  ASSERT_NE(f.context(), nullptr);
  ASSERT_EQ(f.context()->kind, 1);
  EXPECT_EQ(static_cast<const CellGeometryKind1*>(f.context())->onFloatingObject, 1);
  EXPECT_FALSE(it.Next());
}

TEST_F(VecFileTest, SoundingsReadBack) {
  VECFile::Iterator it;
  it.Init(cell_, Group(kSoundingGroup));
  EXPECT_EQ(it.entrySize(), 17);
  std::vector<int32_t> depths;
  std::vector<uint8_t> flags;
  std::vector<std::string> texts;
  while (it.Next()) {
    depths.push_back(it.StoredDepth());
    flags.push_back(it.SoundingFlags());
    ASSERT_TRUE(cell_.ReadFeature(it.FeatureOffset(), g_cellRecords.feature));
    double value = 0;
    bool empty = true;
    S57Dictionary dict;
    ASSERT_TRUE(LoadSampleDictionary(dict));
    // Finds the attribute by name through the dictionary. The entry stores the same depth times
    // the divisor of 100, so 1234 stands for 12.34.
    ASSERT_TRUE(g_cellRecords.feature.GetDouble(&dict, "VALSOU", value, empty));
    EXPECT_FALSE(empty);
    EXPECT_DOUBLE_EQ(value, it.StoredDepth() / 100.0);
  }
  std::sort(depths.begin(), depths.end());
  EXPECT_EQ(depths, (std::vector<int32_t>{1234, 1235, 1236}));
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 0x40), 1);
}

TEST_F(VecFileTest, LinesFollowSharedAndReversedEdges) {
  VECFile::Iterator it;
  it.Init(cell_, Group(kLineGroup));
  EXPECT_EQ(it.entrySize(), 24);

  ASSERT_TRUE(it.Next());
  EXPECT_EQ(it.Box(), (RectI{0, 0, 1000, 1000}));
  Build(it, false);
  const VECFile::AreaData& line = g_cellRecords.area;
  EXPECT_EQ(line.featureFlags(), 0x10);
  ASSERT_EQ(line.edgeCount(), 2);
  EXPECT_EQ(line.EdgeFlags(0), 0x01);
  EXPECT_EQ(line.EdgeFlags(1), 0x12);
  // The point where the two edges meet is given once, so the line has four points.
  EXPECT_EQ(Points(g_scratchGeometry), (std::vector<IntPoint>{{0, 0}, {1000, 0}, {1000, 1000}, {500, 1000}}));
  EXPECT_EQ(g_scratchGeometry.partCount, 0);
  ASSERT_TRUE(cell_.ReadFeature(it.FeatureOffset(), g_cellRecords.feature));
  const CellGeometry* ctx = g_cellRecords.feature.context();
  ASSERT_TRUE(ctx != nullptr && ctx->kind == 4);
  const auto* depths = static_cast<const CellGeometryKind4*>(ctx);
  // There are as many values as bits set in the nibbles: two in 3 and one in 1, which makes three.
  EXPECT_EQ(depths->nibbles, (std::vector<uint8_t>{3, 1}));
  EXPECT_EQ(depths->ValueCount(), 3u);
  EXPECT_EQ(depths->values, (std::vector<double>{5.0, 10.0, 20.0}));
  EXPECT_EQ(ctx->SerializedSize(), 8 * 3 + 1 + 5u);

  // Both edges flagged 0x20: each walked last point first; the second one
  // leaves out its last stored point, where the first one ended.
  ASSERT_TRUE(it.Next());
  Build(it, false);
  EXPECT_EQ(Points(g_scratchGeometry), (std::vector<IntPoint>{{500, 1000}, {1000, 1000}, {1000, 0}, {0, 0}}));
  EXPECT_FALSE(it.Next());
}

TEST_F(VecFileTest, AreasBuildOneRingOrOnePartPerRing) {
  VECFile::Iterator it;
  it.Init(cell_, Group(kAreaGroup));

  ASSERT_TRUE(it.Next());
  Build(it, true);
  EXPECT_EQ(g_cellRecords.area.ringCount(), 1);
  EXPECT_EQ(Points(g_scratchGeometry), (std::vector<IntPoint>{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}));
  EXPECT_EQ(g_scratchGeometry.partCount, 0);

  ASSERT_TRUE(it.Next());
  Build(it, true);
  EXPECT_EQ(g_cellRecords.area.ringCount(), 2);
  // Ring sizes count edges, 3 and 2. The part sizes below count points, with the first one
  // repeated to close the ring: 6 and 5, together the 11 points of the outline.
  EXPECT_EQ(g_cellRecords.area.RingSize(0), 3);
  EXPECT_EQ(g_cellRecords.area.RingSize(1), 2);
  EXPECT_EQ(Points(g_scratchGeometry), (std::vector<IntPoint>{{0, 0},
                                                              {1000, 0},
                                                              {1000, 1000},
                                                              {500, 1000},
                                                              {0, 1000},
                                                              {0, 0},
                                                              {200, 200},
                                                              {400, 200},
                                                              {400, 400},
                                                              {200, 400},
                                                              {200, 200}}));
  EXPECT_EQ(Parts(g_scratchGeometry), (std::vector<int32_t>{6, 5}));
  ASSERT_TRUE(cell_.ReadFeature(it.FeatureOffset(), g_cellRecords.feature));
  const CellGeometry* ctx = g_cellRecords.feature.context();
  ASSERT_TRUE(ctx != nullptr && ctx->kind == 3);
  const auto* under = static_cast<const CellGeometryKind3*>(ctx);
  EXPECT_EQ(under->flags, 1);
  ASSERT_EQ(under->depthsM.size(), 2u);
  EXPECT_EQ(under->depthsM[0], 2.5);
  EXPECT_TRUE(IsUnsetValue(under->depthsM[1]));
}

TEST_F(VecFileTest, OutlinesAreSharedWithinAScopeOnly) {
  VECFile::Iterator it;
  it.Init(cell_, Group(kAreaGroup));
  ASSERT_TRUE(it.Next());
  ASSERT_TRUE(it.Next());  // the two-ring area
  const std::vector<IntPoint> expected = {{0, 0},     {1000, 0},  {1000, 1000}, {500, 1000}, {0, 1000}, {0, 0},
                                          {200, 200}, {400, 200}, {400, 400},   {200, 400},  {200, 200}};
  Build(it, true);
  EXPECT_EQ(OutlineMemo::Active(), nullptr);
  {
    OutlineSharingScope scope;
    OutlineMemo* memo = OutlineMemo::Active();
    ASSERT_NE(memo, nullptr);
    Build(it, true);
    EXPECT_EQ(memo->size(), 1u);
    EXPECT_EQ(memo->points(), int64_t(expected.size()));
    // Served from the memo: the same rings, the same parts, and the same again
    // when read as one line (another key).
    g_scratchGeometry.Clear();
    // The geometry was cleared first, so the points compared cannot be left over from the earlier
    // build.
    Build(it, true);
    EXPECT_EQ(Points(g_scratchGeometry), expected);
    EXPECT_EQ(Parts(g_scratchGeometry), (std::vector<int32_t>{6, 5}));
    EXPECT_EQ(memo->size(), 1u);
    // Read as a line, the same bytes give no parts, so the two-ring outline must not be served
    // here: this reading gets an entry of its own.
    Build(it, false);
    EXPECT_EQ(Parts(g_scratchGeometry), std::vector<int32_t>{});
    EXPECT_EQ(memo->size(), 2u);
    {
      // A nested scope has a memo of its own, and its end brings the outer one back.
      OutlineSharingScope inner;
      EXPECT_NE(OutlineMemo::Active(), memo);
    }
    EXPECT_EQ(OutlineMemo::Active(), memo);
    // The cell opened again is another cell to the memo.
    std::string why;
    // Same object and same bytes, and still a new entry follows: an outline stored before the
    // reopening must not be served after it.
    ASSERT_TRUE(OpenBytes(cell_, sample_, nullptr, &why)) << why;
    Build(it, true);
    EXPECT_EQ(memo->size(), 3u);
    EXPECT_EQ(Points(g_scratchGeometry), expected);
  }
  EXPECT_EQ(OutlineMemo::Active(), nullptr);
  // A memo of the caller's keeps its outlines from one scope to the next.
  OutlineMemo kept;
  {
    OutlineSharingScope scope(kept);
    Build(it, true);
  }
  EXPECT_EQ(OutlineMemo::Active(), nullptr);
  EXPECT_EQ(kept.size(), 1u);
  {
    OutlineSharingScope scope(kept);
    EXPECT_EQ(OutlineMemo::Active(), &kept);
    Build(it, true);
    // The cell was not opened again in between, so the outline kept from the first scope is found
    // and nothing is added.
    EXPECT_EQ(kept.size(), 1u);
  }
}

TEST_F(VecFileTest, TwoLevelIndexWalksForwardsAndBackwards) {
  VECFile::Iterator it;
  it.Init(cell_, Group(kGridGroup));
  // 14 entries make 182 bytes, and a 15th would pass the 192 of the cursor's buffer. 64 divided by
  // 14 rounds up to 5 leaves.
  EXPECT_EQ(it.leafCount(), 5u);  // 64 entries of 13 bytes: 14 to a leaf
  std::vector<IntPoint> forwards = Walk(it);
  ASSERT_EQ(forwards.size(), size_t(kGridSide * kGridSide));

  // The direction is set before Rewind, which places the iterator at the start for that direction.
  it.reversed = true;
  it.Rewind();
  std::vector<IntPoint> backwards = Walk(it);
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, forwards);

  it.reversed = false;
  it.Rewind();
  EXPECT_EQ(Walk(it), forwards);
  // Sorting brings equal points together for std::unique, which returns the end only if no two are
  // equal. With the size checked above, that means 64 different points.
  std::sort(forwards.begin(), forwards.end(),
            [](IntPoint a, IntPoint b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  EXPECT_EQ(std::unique(forwards.begin(), forwards.end()), forwards.end());
}

TEST_F(VecFileTest, RectangleWalkIncludesPointsOnItsEdges) {
  VECFile::Iterator it;
  it.InitInRect(cell_, Group(kGridGroup), RectI{10100, 10100, 10300, 10200});
  std::vector<IntPoint> found = Walk(it);
  // The grid starts at 10000 in steps of 100, so x from 10100 to 10300 takes three columns and y
  // from 10100 to 10200 two rows: 3 * 2 = 6.
  EXPECT_EQ(found.size(), 6u);  // columns 1..3, rows 1..2
  for (const IntPoint& p : found) {
    EXPECT_TRUE(p.x >= 10100 && p.x <= 10300 && p.y >= 10100 && p.y <= 10200);
  }
  // Backwards after rewinding gives the same entries in reverse.
  it.reversed = true;
  // Rewind keeps the rectangle; only the direction changes.
  it.Rewind();
  std::vector<IntPoint> back = Walk(it);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, found);

  // A rectangle outside the group collects nothing but still filters.
  it.InitInRect(cell_, Group(kGridGroup), RectI{0, 0, 10, 10});
  EXPECT_EQ(it.leafCount(), 0u);
  EXPECT_FALSE(it.Next());
}

TEST_F(VecFileTest, RectangleWalkNeedsBoxesToOverlapStrictly) {
  VECFile::Iterator it;
  // The lines' box ends at x 1000: a rectangle from there only touches it.
  it.InitInRect(cell_, Group(kLineGroup), RectI{1000, 0, 2000, 500});
  EXPECT_FALSE(it.Next());
  // One unit further left the boxes overlap, and both lines are found.
  it.InitInRect(cell_, Group(kLineGroup), RectI{999, 0, 2000, 500});
  int n = 0;
  while (it.Next()) ++n;
  EXPECT_EQ(n, 2);
  // A point on the rectangle's corner is found, although the rectangle only
  // touches the group's box there.
  it.InitInRect(cell_, Group(kPointGroup), RectI{400, 400, 500, 500});
  // Points go by the inclusive rule. The second one, at (2000, 2000), stays outside.
  ASSERT_TRUE(it.Next());
  EXPECT_EQ(it.Position(), (IntPoint{500, 500}));
  EXPECT_FALSE(it.Next());
}

TEST_F(VecFileTest, CoverageWalkSelectsByCategoryAndDrawsTheCellBox) {
  std::vector<uint8_t> values;
  std::vector<std::vector<IntPoint>> polygons;
  const auto collect = [&](const GeometryI& g, uint8_t v) {
    values.push_back(v);
    polygons.push_back(Points(g));
    return true;
  };
  // The first argument is a set of bits matched against the category: 1 takes that one alone, 7
  // takes 1, 2 and 4.
  cell_.ForEachCoverage(1, collect, nullptr);
  EXPECT_EQ(values, (std::vector<uint8_t>{1}));
  EXPECT_EQ(polygons[0].size(), 5u);

  values.clear();
  polygons.clear();
  cell_.ForEachCoverage(7, collect, nullptr);
  EXPECT_EQ(values, (std::vector<uint8_t>{1, 2, 4}));
  // Value 4 is the cell's own box, 50 by 40 metres at 100 units a metre, given as a closed ring.
  EXPECT_EQ(polygons[2], (std::vector<IntPoint>{{0, 0}, {0, 4000}, {5000, 4000}, {5000, 0}, {0, 0}}));

  values.clear();
  // Returning false from the callback stops the walk, so only the first polygon arrives.
  cell_.ForEachCoverage(
      7,
      [&](const GeometryI&, uint8_t v) {
        values.push_back(v);
        return false;
      },
      nullptr);
  EXPECT_EQ(values, (std::vector<uint8_t>{1}));

  values.clear();
  // The last callback is asked whether to stop; a yes from the start means that no polygon is
  // delivered.
  cell_.ForEachCoverage(7, collect, [] { return true; });
  EXPECT_TRUE(values.empty());
  // Empty callbacks are allowed.
  cell_.ForEachCoverage(7, nullptr, nullptr);
}

TEST_F(VecFileTest, AnchorageLookupsGainTheNameTextOnce) {
  ASSERT_TRUE(cell_.LoadLookups(&lib_));
  ASSERT_EQ(cell_.lookups().size(), 3u);
  const LookupEntry* fill = cell_.Lookup(1);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->displayPriority, 5);
  EXPECT_EQ(fill->radarIndication, 1);
  EXPECT_EQ(fill->displayCategory, 2);
  EXPECT_EQ(fill->viewingGroup, 26220);
  // The second instruction is the name text that LoadLookups adds to the entry of the anchorage
  // group.
  ASSERT_EQ(fill->instructions.size(), 2u);
  ASSERT_EQ(fill->instructions[1]->type, InstBS::kTX);
  const auto* tx = static_cast<const InstTX*>(fill->instructions[1]);
  EXPECT_EQ(tx->text, "OBJNAM");
  EXPECT_EQ(tx->bodySize, 10);
  EXPECT_EQ(tx->hjust, 1);
  EXPECT_EQ(tx->vjust, 2);
  EXPECT_EQ(tx->space, 1);
  EXPECT_EQ(tx->yoffs, -2);
  EXPECT_EQ(tx->halo, 0);
  EXPECT_EQ(tx->colour, LookupColourIndex(&lib_, "CHBLK"));
  EXPECT_EQ(tx->displayGroup, 21);
  // The line group uses the same entry: it sees the text too.
  EXPECT_EQ(cell_.Lookup(Group(kLineGroup).lookupIndex[0]), fill);

  // The anchorage group's other entry has a text instruction already, so its count stays at two.
  const LookupEntry* withText = cell_.Lookup(2);
  ASSERT_NE(withText, nullptr);
  ASSERT_EQ(withText->instructions.size(), 2u);
  EXPECT_EQ(withText->instructions[1]->type, InstBS::kTE);
  EXPECT_EQ(cell_.Lookup(3)->instructions.size(), 1u);
  // Numbers run from 1 to 3 here; 0 and a number past the end give null.
  EXPECT_EQ(cell_.Lookup(0), nullptr);
  EXPECT_EQ(cell_.Lookup(4), nullptr);
  EXPECT_TRUE(cell_.LoadLookups(&lib_));
}

TEST_F(VecFileTest, IdenticalCellsShareLookupEntries) {
  VECFile second;
  ASSERT_TRUE(OpenBytes(second, sample_));
  ASSERT_TRUE(cell_.LoadLookups(&lib_));
  // The cache is shared by the process and may hold entries of other tests, so its size is noted
  // after the first load instead of being expected as a fixed number.
  const size_t cached = LookupCache::Instance().size();
  ASSERT_TRUE(second.LoadLookups(&lib_));
  EXPECT_EQ(LookupCache::Instance().size(), cached);
  // Pointers are compared, not contents: both cells must hold the very same entries.
  for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(second.Lookup(i), cell_.Lookup(i));
}

TEST_F(VecFileTest, CloseForgetsEverything) {
  ASSERT_TRUE(cell_.LoadLookups(&lib_));
  // Lookups were loaded first so that there is something to drop. Afterwards a new load and a
  // feature read are both refused, as no file is open.
  cell_.Close();
  EXPECT_FALSE(cell_.IsOpen());
  EXPECT_TRUE(cell_.groups().empty());
  EXPECT_TRUE(cell_.lookups().empty());
  EXPECT_FALSE(cell_.LoadLookups(&lib_));
  EXPECT_FALSE(cell_.ReadFeature(200, g_cellRecords.feature));
}

}  // namespace
}  // namespace Velmar
