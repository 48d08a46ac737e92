/*
 * Checks the parts shared by the view and tile passes: the map of edges with one mark per edge,
 * the draw items and their order, the interned instruction lists and Reset. Every case runs twice,
 * once with small blocks from a pool and once with all blocks from the heap, and must give the
 * same result. The heap functions are replaced by logging ones, which lets a test see which sizes
 * went past the pool. Edge tests first load a record into the global g_cellRecords, because
 * AddFeatureEdges takes the edges from there.
 */
#include "chart/s57_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "chart/lookup_cache.h"
#include "chart/s57_draw_c.h"
#include "chart/s57_draw_t.h"
#include "chart/small_object_pool.h"
#include "chart/vec_file.h"
#include "s52/inst.h"
#include "tests/chart/draw_test_support.h"

namespace Velmar {
namespace {

using testdata::CellFiles;
using testdata::GroupFeatures;

// Heap calls, to see which blocks bypass the pool.
std::vector<size_t> g_heapSizes;
void* LoggingAllocate(size_t size) {
  g_heapSizes.push_back(size);
  // malloc(0) may return null, which would look like a failed allocation, so at least one byte is
  // asked for.
  return std::malloc(size == 0 ? 1 : size);
}
void LoggingRelease(void* block) { std::free(block); }

// Makes a list with one default instruction per type, in the given order. The procedure number
// goes to CS instructions and is ignored for the others.
std::unique_ptr<InstList> ListOf(std::initializer_list<uint8_t> types, uint8_t procedure = 0) {
  auto list = std::make_unique<InstList>();
  for (uint8_t type : types) {
    std::unique_ptr<InstBS> inst = InstBS::Create(type);
    if (type == InstBS::kCS) static_cast<InstCS*>(inst.get())->procedure = procedure;
    list->Append(std::move(inst));
  }
  return list;
}

// Every case runs with the pool and with every block on the heap.
class S57DrawTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    previousHeap_ = SmallObjectPool::SetHeap({&LoggingAllocate, &LoggingRelease});
    previousPool_ = smallObjectPool;
    // A null pool pointer sends every block to the heap functions set above.
    smallObjectPool = GetParam() ? &pool_ : nullptr;
    // Drops what setting up may have logged, so the counts start from nothing.
    g_heapSizes.clear();
  }
  // The order matters. The passes give up their blocks while the pool and heap that supplied them
  // are still in force, and the heap functions are put back last, so releases up to that point go
  // to LoggingRelease.
  void TearDown() override {
    pass_.Reset();
    passC_.Reset();
    passT_.Reset();
    smallObjectPool = previousPool_;
    pool_.Reset();
    SmallObjectPool::SetHeap(previousHeap_);
  }

  // A cell with one line and one area over the same four edges, flagged
  // plain, 0x10, 0x80 and reversed; loads the line (area false) or the area
  // record into g_cellRecords and returns the four block offsets.
  std::vector<int32_t> LoadFlaggedRecord(bool area) {
    CellWriter w(testdata::PlainCellOptions());
    std::vector<int32_t> edges;
    for (int i = 0; i < 4; ++i) edges.push_back(w.AddEdge(std::vector<IntPoint>{{i * 10, 0}, {i * 10 + 10, 0}}));
    const uint8_t flags[4] = {0x00, 0x10, 0x80, 0x21};
    for (uint8_t primitive : {uint8_t(2), uint8_t(3)}) {
      const int32_t group = w.AddGroup(43, primitive);
      CellWriter::Feature f;
      for (int i = 0; i < 4; ++i) f.edges.push_back({edges[size_t(i)], flags[i]});
      w.AddFeature(group, std::move(f));
    }
    if (!files_.Open(w, cell_)) return {};
    const testdata::FeatureRef ref = GroupFeatures(cell_, area ? 1 : 0).at(0);
    EXPECT_TRUE(area ? g_cellRecords.area.Read(cell_, ref.geometryOffset, ref.geometrySize)
                     : g_cellRecords.area.ReadLine(cell_, ref.geometryOffset, ref.geometrySize));
    std::vector<int32_t> offsets;
    for (int32_t i = 0; i < g_cellRecords.area.edgeCount(); ++i) offsets.push_back(g_cellRecords.area.EdgeOffset(i));
    return offsets;
  }

  // Gives the offsets in the map's own order. Tests compare this with a sorted vector, so the map
  // has to run by ascending offset.
  static std::vector<int32_t> Keys(const S57Draw& pass) {
    std::vector<int32_t> keys;
    for (const auto& [offset, mark] : pass.edgeMap) keys.push_back(offset);
    return keys;
  }

  SmallObjectPool pool_;
  SmallObjectPool* previousPool_ = nullptr;
  SmallObjectHeap previousHeap_{};
  CellFiles files_;
  VECFile cell_;
  S57Draw pass_;
  S57DrawC passC_;
  S57DrawT passT_;
};

TEST_P(S57DrawTest, SharedEdgeKeepsTheHigherPriorityOrTheLaterOfEqualOnes) {
  const auto listA = ListOf({InstBS::kLS});
  const auto listB = ListOf({InstBS::kLC});
  struct Case {
    uint8_t first, second;
    bool secondTaken;
    // The rows cover a higher second, a lower second and a tie, where the later feature wins.
    int32_t winner;  // feature offset left in the mark
  } cases[] = {{3, 5, true, 200}, {5, 3, false, 100}, {4, 4, true, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.first) << " then " << int(c.second));
    EXPECT_TRUE(pass_.AddEdge(64, 24, 0, 0, c.first, listA.get(), 100));
    EXPECT_EQ(pass_.AddEdge(64, 32, 1, 1, c.second, listB.get(), 200), c.secondTaken);
    ASSERT_EQ(pass_.edgeMap.size(), 1u);
    const S57Draw::EdgeMark& mark = *pass_.edgeMap.at(64);
    EXPECT_EQ(mark.featureOffset, c.winner);
    EXPECT_EQ(mark.priority, std::max(c.first, c.second));
    // Compares addresses: a mark points at the caller's list and does not hold a copy.
    EXPECT_EQ(mark.instructions, c.winner == 200 ? listB.get() : listA.get());
    EXPECT_EQ(mark.blockSize, 24);  // the size stays with the first mark
    // Without this the mark of one case would compete with the edges of the next.
    pass_.Reset();
  }
}

TEST_P(S57DrawTest, FlaggedEdgeReferencesAreLeftOut) {
  const auto list = ListOf({InstBS::kLS});
  const std::vector<int32_t> line = LoadFlaggedRecord(false);
  ASSERT_EQ(line.size(), 4u);
  EXPECT_TRUE(passT_.AddFeatureEdges(2, 1, 5, list.get(), 0));
  // Only the second edge, flagged 0x10, is missing.
  std::vector<int32_t> expected = {line[0], line[2], line[3]};  // 0x80 alone does not hide a line's edge
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Keys(passT_), expected);
  // Its flags are 0x21: the low bit shows up as reversed, and the edge is still taken.
  EXPECT_EQ(passT_.edgeMap.at(line[3])->reversed, 1);
  EXPECT_EQ(passT_.edgeMap.at(line[0])->reversed, 0);
  passT_.Reset();

  const std::vector<int32_t> area = LoadFlaggedRecord(true);
  ASSERT_EQ(area.size(), 4u);
  EXPECT_TRUE(passT_.AddFeatureEdges(3, 1, 5, list.get(), 0));
  // For an area both 0x10 and 0x80 hide an edge, so the second and third are gone.
  expected = {area[0], area[3]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Keys(passT_), expected);
  // The area record is still loaded at this point; it is the primitive 1 that makes the call fail.
  EXPECT_FALSE(passT_.AddFeatureEdges(1, 1, 5, list.get(), 0));  // points have no edges
}

TEST_P(S57DrawTest, EachPassTakesTheEdgesWhoseListItDraws) {
  // Loaded once for all cases, since the calls below read the global record and do not change it.
  ASSERT_EQ(LoadFlaggedRecord(false).size(), 4u);
  struct Case {
    std::unique_ptr<InstList> list;
    uint8_t tileOnly;
    bool viewTakes, tileTakes;
  };
  Case cases[] = {
      {ListOf({InstBS::kLS, InstBS::kLC}), 0, false, true},
      {ListOf({InstBS::kTX}), 0, true, false},
      // The view pass checks the list of a feature's edges and records them
      // as its own; a single tileOnly edge it refuses.
      {ListOf({InstBS::kTX}), 1, true, true},
      {ListOf({InstBS::kSYA}), 0, true, false},
      {ListOf({InstBS::kCS}, 19), 0, false, true},  // SLCONS draws lines only
      {ListOf({InstBS::kCS}, 12), 0, false, true},  // QUAPOS too
      {ListOf({InstBS::kCS}, 4), 0, true, true},    // DEPCNT places labels
      {ListOf({InstBS::kAC}), 0, false, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    // AddEdge and AddFeatureEdges differ for the view pass only when tileOnly is 1: the third case
    // is refused here and accepted on the next line.
    EXPECT_EQ(passC_.AddEdge(8, 16, c.tileOnly, 0, 1, c.list.get(), 0), c.viewTakes && c.tileOnly == 0);
    EXPECT_EQ(passC_.AddFeatureEdges(2, c.tileOnly, 1, c.list.get(), 0), c.viewTakes);
    EXPECT_EQ(passT_.AddEdge(8, 16, c.tileOnly, 0, 1, c.list.get(), 0), c.tileTakes);
    EXPECT_EQ(passT_.AddFeatureEdges(2, c.tileOnly, 1, c.list.get(), 0), c.tileTakes);
    // Whatever the caller passed, marks in the view pass end up with tileOnly 0.
    for (const auto& [offset, mark] : passC_.edgeMap) EXPECT_EQ(mark->tileOnly, 0);
    passC_.Reset();
    passT_.Reset();
  }
}

TEST_P(S57DrawTest, ItemsOfEqualPriorityDrawInKindOrderThenInCollectionOrder) {
  ObjectGroup group;
  group.primitive = 3;
  LookupEntry lookup;
  lookup.displayPriority = 4;
  std::vector<S57Draw::DrawItem*>& items = pass_.pointItems;
  items.push_back(new (std::nothrow) S57Draw::DrawItemSYSA(1, 1, 4, {1}));
  items.push_back(new (std::nothrow) S57Draw::DrawItemSYS(2, 2, 4, {1}));
  items.push_back(new (std::nothrow) S57Draw::DrawItemP(3, 3, ListOf({InstBS::kSY}), 4));
  items.push_back(new (std::nothrow) S57Draw::DrawItemA(4, 4, ListOf({InstBS::kAC}), 4));
  items.push_back(new (std::nothrow) S57Draw::DrawItemL(&group, &lookup));
  items.push_back(new (std::nothrow) S57Draw::DrawItemSYS(6, 6, 4, {1}));
  items.push_back(new (std::nothrow) S57Draw::DrawItemSYS(7, 7, 2, {1}));
  // The nothrow form of new returns null on failure, and the sort below would follow such a
  // pointer.
  ASSERT_TRUE(std::none_of(items.begin(), items.end(), [](auto* i) { return i == nullptr; }));
  std::stable_sort(items.begin(), items.end(), DrawItemBefore);
  std::vector<int> kinds;
  for (auto* i : items) kinds.push_back(i->Kind());
  // The item of priority 2 comes first whatever its kind. The six of priority 4 follow by kind:
  // the lookup's item (0), A (1), P (2), two SYS (3) and SYSA (4).
  EXPECT_EQ(kinds, (std::vector<int>{3, 0, 1, 2, 3, 3, 4}));
  // The two SYS items tie in priority and kind. They keep their order of collection, 2 before 6,
  // because the sort is stable.
  EXPECT_EQ(static_cast<S57Draw::DrawItemSYS*>(items[4])->x, 2);
  EXPECT_EQ(static_cast<S57Draw::DrawItemSYS*>(items[5])->x, 6);
  EXPECT_EQ(items[1]->GeometryType(), 3);
  // The item points into the lookup entry and makes no copy of its instructions, so the entry has
  // to outlive any use of the list.
  EXPECT_EQ(items[1]->Instructions(), &lookup.instructions);
  EXPECT_EQ(items[6]->Instructions(), nullptr);

  S57Draw::EdgeMark a, b, c;
  a.priority = 2;
  a.featureOffset = 50;
  b.priority = 2;
  b.featureOffset = 10;
  c.priority = 1;
  c.featureOffset = 90;
  std::vector<const S57Draw::EdgeMark*> marks = {&a, &b, &c};
  std::stable_sort(marks.begin(), marks.end(), EdgeMarkBefore);
  // Priority decides first, so c leads despite its large offset. The tie between a and b goes to
  // the smaller feature offset, 10 before 50.
  EXPECT_EQ(marks, (std::vector<const S57Draw::EdgeMark*>{&c, &b, &a}));
}

TEST_P(S57DrawTest, LargeSymbolSetsKeepTheirArraysOnTheHeap) {
  std::vector<uint16_t> seventy(70), sixtyFour(64);
  for (size_t i = 0; i < seventy.size(); ++i) seventy[i] = uint16_t(i * 3);
  for (size_t i = 0; i < sixtyFour.size(); ++i) sixtyFour[i] = uint16_t(i + 1);

  g_heapSizes.clear();
  auto* large = new (std::nothrow) S57Draw::DrawItemSYS(0, 0, 1, seventy);
  ASSERT_NE(large, nullptr);
  // 70 symbols of 2 bytes make 140 bytes, too large for a pool block, so one heap call of that
  // size is expected in both modes. Other sizes may be logged as well and are not counted.
  EXPECT_EQ(std::count(g_heapSizes.begin(), g_heapSizes.end(), 140u), 1);
  ASSERT_EQ(large->count, 70);
  EXPECT_TRUE(std::equal(seventy.begin(), seventy.end(), large->symbols));

  g_heapSizes.clear();
  auto* small = new (std::nothrow) S57Draw::DrawItemSYS(0, 0, 1, sixtyFour);
  ASSERT_NE(small, nullptr);
  // With the pool the 128-byte array is a pool block; without, a heap call.
  EXPECT_EQ(std::count(g_heapSizes.begin(), g_heapSizes.end(), 128u), GetParam() ? 0 : 1);
  ASSERT_EQ(small->count, 64);
  EXPECT_TRUE(std::equal(sixtyFour.begin(), sixtyFour.end(), small->symbols));

  // 33 entries of 4 bytes are 132 bytes. Reading the last one shows that the whole array was
  // copied.
  auto* rotated = new (std::nothrow) S57Draw::DrawItemSYSA(0, 0, 1, std::vector<uint32_t>(33, 0x00050010u));
  ASSERT_NE(rotated, nullptr);
  EXPECT_EQ(rotated->count, 33);
  EXPECT_EQ(rotated->entries[32], 0x00050010u);
  auto* empty = new (std::nothrow) S57Draw::DrawItemSYS(0, 0, 1, {});
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0);
  // An empty set gets no array at all, so code that walks the symbols must go by count.
  EXPECT_EQ(empty->symbols, nullptr);
  // Hands the items over to the pass, whose Reset releases them together with their arrays.
  pass_.pointItems = {large, small, rotated, empty};
  pass_.Reset();
  EXPECT_TRUE(pass_.pointItems.empty());
}

TEST_P(S57DrawTest, EqualComputedListsAreInternedOnce) {
  ASSERT_EQ(LoadFlaggedRecord(false).size(), 4u);
  // Builds a new list at each call, equal in content but at another address, so a match can only
  // come from comparing contents.
  auto text = [] {
    auto list = std::make_unique<InstList>();
    auto tx = std::make_unique<InstTX>();
    tx->text = "OBJNAM";
    list->Append(std::move(tx));
    return list;
  };
  EXPECT_TRUE(passC_.AddFeatureEdgesInterned(text(), 2, 0, 3, 10));
  EXPECT_EQ(passC_.InternedCount(), 1u);
  const InstList* shared = passC_.FindInstList(*text());
  ASSERT_NE(shared, nullptr);
  // The higher priority 4 replaces all the marks from the first call, yet they still point at the
  // first list, and the count stays at 1.
  EXPECT_TRUE(passC_.AddFeatureEdgesInterned(text(), 2, 0, 4, 20));
  EXPECT_EQ(passC_.InternedCount(), 1u);
  for (const auto& [offset, mark] : passC_.edgeMap) EXPECT_EQ(mark->instructions, shared);
  // A list no edge takes is not kept.
  EXPECT_FALSE(passC_.AddFeatureEdgesInterned(ListOf({InstBS::kLS}), 2, 0, 9, 30));
  EXPECT_EQ(passC_.InternedCount(), 1u);
  EXPECT_EQ(passC_.FindInstList(*ListOf({InstBS::kLS})), nullptr);
}

TEST_P(S57DrawTest, ResetEmptiesEverythingAndForgetsTheCell) {
  // Reset has to work on a pass that was never filled, since TearDown calls it on all three
  // whether a test used them or not.
  pass_.Reset();  // holds nothing
  EXPECT_EQ(pass_.cell, nullptr);
  EXPECT_TRUE(pass_.edgeMap.empty());

  ASSERT_EQ(LoadFlaggedRecord(false).size(), 4u);
  passC_.cell = &cell_;
  passC_.areaItems.push_back(new (std::nothrow) S57Draw::DrawItemA(1, 2, ListOf({InstBS::kAC}), 1));
  passC_.lineItems.push_back(new (std::nothrow) S57Draw::DrawItemP(1, 2, ListOf({InstBS::kLS}), 1));
  passC_.AddFeatureEdgesInterned(ListOf({InstBS::kTX}), 2, 0, 3, 10);
  // release() leaves the test without ownership of the instruction, and true is passed along with
  // it; tests that keep the instruction themselves pass false.
  passC_.AddTextItem(1, 2, 3, static_cast<InstTX*>(InstBS::Create(InstBS::kTE).release()), true, 5);
  passC_.Reset();
  EXPECT_EQ(passC_.cell, nullptr);
  EXPECT_TRUE(passC_.areaItems.empty());
  EXPECT_TRUE(passC_.lineItems.empty());
  EXPECT_TRUE(passC_.edgeMap.empty());
  EXPECT_TRUE(passC_.textItems.empty());
  EXPECT_EQ(passC_.InternedCount(), 0u);
}

// Bool() yields false and true; the lambda turns them into readable endings for the test names.
INSTANTIATE_TEST_SUITE_P(Pool, S57DrawTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithPool" : "WithoutPool"; });

}  // namespace
}  // namespace Velmar
