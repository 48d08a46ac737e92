/*
 * Checks the rules EditObject keeps while the user edits: where AddPoint puts a vertex, when it
 * refuses, how the per-point attributes stay in step, and what selecting and clearing leave
 * behind. AddPoint depends on the enabled flag, the kind, the mode and the selected indices
 * together, so a table runs it through their combinations, each on a fresh object. The last test
 * looks at the chart window's global flags instead.
 */
#include "layers/edit_object.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "layers/chart_window_flags.h"

namespace PPU {
namespace {

using nlohmann::json;
using Velmar::PointD;

// One row: the state before AddPoint, then the expected result. A refused point has index -1, and
// its vertex count and attributes stay as they were.
struct AddCase {
  const char* name;
  bool enabled;
  uint8_t kind;
  int32_t mode;
  int32_t vertices;  // the object holds (i, i) for i < vertices
  std::set<int32_t> selected;
  const char* attributes;  // JSON text of the attributes before
  bool added;
  int32_t index;
  int32_t modeAfter;
  const char* attributesAfter;  // JSON text after
};

// An entry with both values zero, equal to those AddPoint inserts; here it only gives Clear
// something to remove.
const json kLeg = {{"maxv", 0}, {"xte", 0}};

// Append puts the point at the end; insert needs exactly one selected index that names an existing
// vertex, and puts the point before it. A point object holds one vertex: refusing a second also
// sets the mode to none, whereas the other refusals leave the mode alone.
TEST(EditObjectTest, AddPointFollowsKindModeAndSelection) {
  // Only an insert touches the attributes, and only when they are an array: it adds a zero entry
  // at the new index and first pads a short array up to it. One entry and index 3 give two padding
  // entries and the new one, four in all. Null, objects and numbers stay as they are.
  const AddCase cases[] = {
      {"disabled", false, kEditKindLine, kEditModeAppend, 2, {}, "null", false, -1, 1, "null"},
      {"append to a line", true, kEditKindLine, kEditModeAppend, 2, {}, "null", true, 2, 1, "null"},
      {"append adds no attribute", true, kEditKindLine, kEditModeAppend, 1, {}, "[]", true, 1, 1, "[]"},
      {"first point of a point", true, kEditKindPoint, kEditModeAppend, 0, {}, "null", true, 0, 1, "null"},
      {"second point of a point", true, kEditKindPoint, kEditModeAppend, 1, {}, "null", false, -1, 0, "null"},
      {"point refuses in any mode", true, kEditKindPoint, kEditModeInsert, 1, {0}, "null", false, -1, 0, "null"},
      {"insert before the selected", true, kEditKindLine, kEditModeInsert, 3, {1}, "null", true, 1, 2, "null"},
      {"insert before the first", true, kEditKindArea, kEditModeInsert, 3, {0}, "null", true, 0, 2, "null"},
      {"insert with two selected", true, kEditKindLine, kEditModeInsert, 3, {0, 1}, "null", false, -1, 2, "null"},
      {"insert with none selected", true, kEditKindLine, kEditModeInsert, 3, {}, "null", false, -1, 2, "null"},
      {"insert past the last", true, kEditKindLine, kEditModeInsert, 3, {3}, "null", false, -1, 2, "null"},
      {"insert at a negative index", true, kEditKindLine, kEditModeInsert, 3, {-1}, "null", false, -1, 2, "null"},
      {"mode none", true, kEditKindLine, kEditModeNone, 3, {}, "null", false, -1, 0, "null"},
      {"mode drag", true, kEditKindLine, kEditModeDrag, 3, {1}, "null", false, -1, 3, "null"},
      {"unknown mode", true, kEditKindLine, 7, 3, {1}, "null", false, -1, 7, "null"},
      {"insert into attributes",
       true,
       kEditKindLine,
       kEditModeInsert,
       2,
       {1},
       R"([{"maxv":5,"xte":9},{"maxv":5,"xte":9}])",
       true,
       1,
       2,
       R"([{"maxv":5,"xte":9},{"maxv":0,"xte":0},{"maxv":5,"xte":9}])"},
      // Appends add no entry: an array shorter than the index is padded.
      {"insert past a short array",
       true,
       kEditKindLine,
       kEditModeInsert,
       4,
       {3},
       R"([{"maxv":5,"xte":9}])",
       true,
       3,
       2,
       R"([{"maxv":5,"xte":9},{"maxv":0,"xte":0},{"maxv":0,"xte":0},{"maxv":0,"xte":0}])"},
      {"insert into an empty array",
       true,
       kEditKindLine,
       kEditModeInsert,
       2,
       {0},
       "[]",
       true,
       0,
       2,
       R"([{"maxv":0,"xte":0}])"},
      // Not an array: left as it is, and nothing is thrown.
      {"attributes an object",
       true,
       kEditKindLine,
       kEditModeInsert,
       2,
       {1},
       R"({"maxv":1})",
       true,
       1,
       2,
       R"({"maxv":1})"},
      {"attributes a number", true, kEditKindLine, kEditModeInsert, 2, {0}, "12", true, 0, 2, "12"},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditObject edit;
    edit.enabled = c.enabled;
    edit.kind = c.kind;
    edit.mode = c.mode;
    // Coordinates start at 0 and go up, so the negative point added below cannot be mistaken for
    // one already there.
    for (int32_t i = 0; i < c.vertices; ++i) edit.points.push_back({double(i), double(i)});
    edit.selectedIndices = c.selected;
    edit.pointAttributes() = json::parse(c.attributes);
    // Neither a valid place nor -1, so the refused rows prove that AddPoint writes the index even
    // when it adds nothing.
    int32_t index = 99;
    EXPECT_EQ(edit.AddPoint({-5, -6}, index), c.added);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(edit.mode.load(), c.modeAfter);
    EXPECT_EQ(edit.points.size(), size_t(c.vertices + (c.added ? 1 : 0)));
    if (c.added) {
      EXPECT_EQ(edit.points[size_t(c.index)].x, -5);
      EXPECT_EQ(edit.points[size_t(c.index)].y, -6);
    }
    // Compares parsed values, so spacing and key order in the table's text do not matter.
    EXPECT_EQ(edit.pointAttributes(), json::parse(c.attributesAfter));
  }
}

// Inserting before vertex 2 turns 0, 10, 20 into 0, 10, 15, 20; the selected vertex moves from
// place 2 to 3.
TEST(EditObjectTest, InsertingShiftsTheLaterVertices) {
  EditObject edit;
  edit.enabled = true;
  edit.kind = kEditKindLine;
  edit.mode = kEditModeInsert;
  edit.points = {{0, 0}, {10, 10}, {20, 20}};
  edit.selectedIndices = {2};
  int32_t index = -1;
  ASSERT_TRUE(edit.AddPoint({15, 15}, index));
  ASSERT_EQ(edit.points.size(), 4u);
  EXPECT_EQ(edit.points[1].x, 10);
  EXPECT_EQ(edit.points[2].x, 15);
  EXPECT_EQ(edit.points[3].x, 20);
}

TEST(EditObjectTest, SelectPointIndexOnlyWhileEnabled) {
  EditObject edit;
  edit.SelectPointIndex(3);
  EXPECT_TRUE(edit.selectedIndices.empty());
  edit.enabled = true;
  edit.SelectPointIndex(3);
  edit.SelectPointIndex(1);
  // A repeated index is kept once, and the set sorts them, so the order of selecting is lost.
  edit.SelectPointIndex(3);
  EXPECT_EQ(edit.selectedIndices, (std::set<int32_t>{1, 3}));
}

TEST(EditObjectTest, ClearEndsTheEditButKeepsTheCursor) {
  EditObject edit;
  edit.enabled = true;
  edit.kind = kEditKindArea;
  edit.mode = kEditModeDrag;
  edit.id = 42;
  edit.selectedPoint = 2;
  edit.points = {{1, 2}, {3, 4}};
  edit.selectedIndices = {0};
  edit.pointAttributes() = json::array({kLeg});
  // Set before Clear, so the values at the end show that it survived.
  edit.SetCursorPoint({7, 8});
  edit.Clear();
  EXPECT_FALSE(edit.enabled);
  EXPECT_EQ(edit.kind, kEditKindNone);
  EXPECT_EQ(edit.mode.load(), kEditModeNone);
  EXPECT_EQ(edit.id, 0);
  // -1 stands for no vertex, since 0 is a valid index.
  EXPECT_EQ(edit.selectedPoint, -1);
  EXPECT_TRUE(edit.points.empty());
  EXPECT_TRUE(edit.selectedIndices.empty());
  EXPECT_TRUE(edit.pointAttributes().is_null());
  EXPECT_EQ(edit.CursorPoint().x, 7);
  EXPECT_EQ(edit.CursorPoint().y, 8);
}

TEST(EditObjectTest, ChartWindowFlagsStartAsTheWindowExpects) {
  // The flags are global to the process, so an earlier test may have changed them; the reset gives
  // a known start.
  ResetChartWindowFlags();
  EXPECT_FALSE(RangeRingsSelected);
  EXPECT_FALSE(EblSelected);
  EXPECT_FALSE(CursorSnapped);
  EXPECT_TRUE(CoordinatePanelClosed);
  // As with selectedPoint, 0 would mean the first vertex.
  EXPECT_EQ(DragPointIndex.load(), -1);
}

}  // namespace
}  // namespace PPU
