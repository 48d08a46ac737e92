/*
 * Checks that the cells CellWriter builds are the cells VECFile reads back. A test adds groups,
 * edges and features to a writer, Build turns them into bytes, and the fixture saves these to a
 * temporary file and opens it; iterators then walk a group and hand out the offsets that
 * ReadFeature takes. The expected answers come from the inputs, by linear search or known counts,
 * and not from the index under test. The key table and thread tests start from the fixture's
 * sample_ cell instead.
 */
#include "chart/cell_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "chart/vec_file.h"
#include "tests/chart/cell_test_support.h"

namespace Velmar {
namespace {

using namespace testdata;

class CellWriterTest : public CellFixture {
 protected:
  // Builds the writer's cell and opens it as cell_.
  void Open(const CellWriter& w) {
    std::vector<uint8_t> bytes;
    std::string why;
    // A failed ASSERT returns from this helper alone and the calling test goes on, so the reason
    // is printed here, where it is known.
    ASSERT_TRUE(w.Build(bytes, why)) << why;
    ASSERT_TRUE(OpenBytes(cell_, bytes, nullptr, &why)) << why;
  }

  VECFile cell_;
};

using Key = std::tuple<int32_t, int32_t, int32_t>;  // x, y, feature number

TEST_F(CellWriterTest, EveryIndexShapeFindsWhatABruteForceSearchFinds) {
  // With a given standard library the fixed seed repeats the same positions and rectangles in each
  // run, so a failure can be reproduced.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> coordinate(0, 5000);
  for (int32_t fanout : {2, 3, 16, 255}) {
    for (int32_t count : {1, 14, 15, 300}) {
      SCOPED_TRACE(std::to_string(fanout) + " fan-out, " + std::to_string(count) + " features");
      CellWriter::Options o;
      o.indexFanout = fanout;
      CellWriter w(o);
      const int32_t points = w.AddGroup(kClassLights, 1);
      const int32_t soundings = w.AddGroup(kClassSoundg, 1);
      const int32_t lines = w.AddGroup(kClassDepcnt, 2);
      std::vector<IntPoint> at;
      for (int32_t i = 0; i < count; ++i) {
        // Doubling makes the coordinates even, from 0 to 10000, so that the odd query edges below
        // fall between them.
        const IntPoint p{2 * coordinate(rng), 2 * coordinate(rng)};
        at.push_back(p);
        CellWriter::Feature f;
        f.position = p;
        f.storedDepth = i;
        f.attributes = {{116, std::to_string(i)}};
        w.AddFeature(points, f);
        w.AddFeature(soundings, f);
        // The edge goes in after f was handed to the two point groups: they get a bare position,
        // the line group a short diagonal whose box starts at p. That shared corner lets one pair
        // of numbers identify a feature in all three groups.
        f.edges = {{w.AddEdge(std::vector<IntPoint>{p, {p.x + 2, p.y + 2}}), 0}};
        w.AddFeature(lines, std::move(f));
      }
      Open(w);
      for (int q = 0; q < 20; ++q) {
        const int32_t x = 2 * coordinate(rng) + 1, y = 2 * coordinate(rng) + 1;
        // Odd left and top edges never touch a point, even right and bottom
        // edges may: points on them count.
        const RectI rect{x, y, x + 2001, y + 1501};
        // Multisets, because two features can land on one position and a set would hide one that
        // is missing or found twice.
        std::multiset<std::pair<int32_t, int32_t>> expected, expectedLines;
        for (const IntPoint& p : at) {
          if (p.x >= rect.left && p.x <= rect.right && p.y >= rect.top && p.y <= rect.bottom) {
            expected.insert({p.x, p.y});
          }
          // Lines need their own answer: with a left edge at 101, a point at x = 100 is outside,
          // while its line's box from 100 to 102 crosses the edge.
          if (CellLayout::BoxesOverlapStrictly(RectI{p.x, p.y, p.x + 2, p.y + 2}, rect)) {
            expectedLines.insert({p.x, p.y});
          }
        }
        for (int32_t group : {points, soundings, lines}) {
          VECFile::Iterator it;
          it.InitInRect(cell_, cell_.groups()[size_t(group)], rect);
          std::multiset<std::pair<int32_t, int32_t>> found;
          while (it.Next()) {
            const RectI box = it.Box();
            found.insert({box.left, box.top});
            // A matching box is not enough; the offset handed out with it must lead to a readable
            // feature.
            ASSERT_TRUE(cell_.ReadFeature(it.FeatureOffset(), g_cellRecords.feature));
          }
          EXPECT_EQ(found, group == lines ? expectedLines : expected) << "group " << group;
        }
      }
      VECFile::Iterator all;
      all.Init(cell_, cell_.groups()[size_t(lines)]);
      // Adding 7 before the division rounds up: 300 lines make 38 leaves, and 300 soundings, at 11
      // to a leaf, make 28. The fan-out plays no part in either count.
      EXPECT_EQ(all.leafCount(), size_t((count + 7) / 8));  // at most 8 lines to a leaf
      all.Init(cell_, cell_.groups()[size_t(soundings)]);
      EXPECT_EQ(all.leafCount(), size_t((count + 10) / 11));
    }
  }
}

TEST_F(CellWriterTest, RefusesFeaturesItCannotStore) {
  struct Case {
    const char* what;
    uint8_t primitive;
    CellWriter::Feature feature;
  };
  CellWriter::Feature unknownEdge;
  unknownEdge.edges = {{7, 0}};
  CellWriter::Feature badRings;
  // Both edges exist, so the sizes alone are wrong: 1 + 2 makes three edges where the feature has
  // two.
  badRings.edges = {{0, 0}, {0, 0}};
  badRings.ringSizes = {1, 2};
  CellWriter::Feature longText;
  longText.attributes = {{116, std::string(70000, 'x')}};
  CellWriter::Feature manyItems;
  manyItems.opaqueArrays[1].resize(70000);
  const Case cases[] = {{"unknown edge", 2, unknownEdge},
                        {"ring sizes", 3, badRings},
                        {"long text", 1, longText},
                        {"many items", 1, manyItems}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CellWriter w(CellWriter::Options{});
    w.AddEdge(std::vector<IntPoint>{{0, 0}, {1, 1}});
    // AddFeature accepts the feature; the refusal has to come from Build, which sees the finished
    // cell.
    ASSERT_TRUE(w.AddFeature(w.AddGroup(1, c.primitive), c.feature));
    // Stale content, to show that a refused Build empties its output.
    std::vector<uint8_t> bytes{1, 2, 3};
    std::string why;
    EXPECT_FALSE(w.Build(bytes, why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(bytes.empty());
  }
  CellWriter w(CellWriter::Options{});
  // No group was added, so group 0 does not exist.
  EXPECT_FALSE(w.AddFeature(0, CellWriter::Feature{}));
  std::string why;
  EXPECT_FALSE(w.WriteFile(folder_.File("no/such/folder/x.vec"), why));
  EXPECT_NE(why.find("cannot create"), std::string::npos);
}

TEST_F(CellWriterTest, KeyTableListsEveryKeyedFeatureByItsLocalOffset) {
  VECFile cell;
  ASSERT_TRUE(OpenBytes(cell, sample_));
  VECFile::KeyTable table;
  ASSERT_TRUE(cell.ReadKeyTable(table));
  EXPECT_EQ(table.sections[0].size(), 2u);
  EXPECT_EQ(table.sections[1].size(), 3u);
  EXPECT_EQ(table.sections[2].size(), 2u);
  EXPECT_EQ(table.sections[3].size(), 2u);
  VECFile::Iterator it;
  it.Init(cell, cell.groups()[kAreaGroup]);
  ASSERT_TRUE(it.Next());
  EXPECT_EQ(table.sections[3][0].offset, it.GeometryOffset());
  EXPECT_EQ(table.sections[3][0].key, (FeatureKey{5, 10, 1}));

  // Old cells carry no table.
  VECFile old;
  ASSERT_TRUE(OpenBytes(old, SampleCellBytes(&lib_, nullptr, 20170810)));
  EXPECT_FALSE(old.ReadKeyTable(table));
}

// Readers on two threads share one open cell: reads by offset never move a
// shared position, so both see the same features.
TEST_F(CellWriterTest, TwoThreadsReadOneCellWithTheirOwnRecords) {
  VECFile cell;
  ASSERT_TRUE(OpenBytes(cell, sample_));
  const auto readAll = [&cell](std::vector<std::string>& names) {
    CellFeature feature;
    for (int round = 0; round < 20; ++round) {
      VECFile::Iterator it;
      it.Init(cell, cell.groups()[kGridGroup]);
      while (it.Next()) {
        std::string name;
        // A failed read adds no name and so shows up in the count below.
        if (cell.ReadFeature(it.FeatureOffset(), feature) && feature.GetText(kAttrObjnam, name)) {
          names.push_back(name);
        }
      }
    }
  };
  std::vector<std::string> a, b;
  std::thread other([&] { readAll(b); });
  readAll(a);
  // The join has to come before b is read, as the other thread writes to it until then.
  other.join();
  EXPECT_EQ(a.size(), size_t(20 * kGridSide * kGridSide));
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace Velmar
