// The mark and route coordinate editors as scripts of clicks through the
// root (no display) over real list files of temporary folders: what each
// button stores, what it refuses, what the fields show and what the files
// hold afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "panels/bk_coor.h"
#include "panels/bk_route_coor.h"
#include "tests/panels/coord_editor_fixture.h"
#include "tests/support/fail_switch_vfs.h"

namespace Velmar::test {
namespace {

using Json = nlohmann::json;
using Checks = std::set<int32_t>;
using Lines = std::vector<std::string>;

// Each point lies 0.01 degrees north and west of the one before. They are world metres, while the
// files hold whole centimetres, so the tests convert with Cm before they compare.
const std::vector<PointD> kThree = {World(38.95, -76.45), World(38.96, -76.46), World(38.97, -76.47)};

// ---- Mark editor ---------------------------------------------------------------

class BkCoorTest : public CoordEditorTest {
 protected:
  // A stored mark of that kind and points (a circle with its radius, world
  // centimetres) opened in the editor.
  UI::BkCoor* OpenMark(uint8_t kind, const std::vector<PointD>& points, double radiusCm = 0) {
    UserMark mark;
    mark.kind = kind;
    // The mark goes in with its kind and name, and the store hands back the id through the last
    // argument. Radius and points follow with Update.
    UserMarks().Insert(mark, kind == 4 ? "圆" : "线", id_);
    EXPECT_GE(id_, 0);
    EXPECT_TRUE(UserMarks().Update(radiusCm, id_, Cm(points)));
    edit().id = id_;
    edit().kind = kind;
    edit().enabled = true;
    // The points go through centimetres and back, so the edited object holds just what the file
    // holds and a later difference can come only from the editor.
    edit().points = Metres(Cm(points));
    editor_ = Open(new UI::BkCoor());
    editor_->SelectPoint(0);
    return editor_;
  }
  std::vector<IntPoint> StoredPoints() {
    // The mark is read from its file by a fresh store, so this sees what was really written and
    // not what the running store has in memory. A mark that is not found gives no points.
    auto m = StoredMark(id_);
    return m ? m->points : std::vector<IntPoint>{};
  }
  void Type(uint32_t id, const std::u16string& text) {
    // This replaces the whole text at once, without focus or key strokes.
    static_cast<uiEditView*>(editor_->pack.FindView(id))->SetText(text);
  }

  int32_t id_ = -1;
  UI::BkCoor* editor_ = nullptr;
};

TEST_F(BkCoorTest, DeletingEveryPointStoresAMarkWithoutPoints) {
  OpenMark(2, kThree);
  // Opening the editor stops objects from being dragged on the chart; closing it allows that
  // again.
  EXPECT_FALSE(TheChartUiState().objectsDraggable);
  ClickRow(*editor_->list(), 0);
  // The Shift click extends the check from row 0 through row 2, so row 1 is checked without a
  // click of its own.
  ClickRow(*editor_->list(), 2, false, true);
  EXPECT_EQ(edit().selectedIndices, (Checks{0, 1, 2}));
  ClickView(*editor_, UI::BkCoor::kDeleteId);
  EXPECT_TRUE(StoredPoints().empty());
  EXPECT_TRUE(edit().points.empty());
  EXPECT_TRUE(edit().selectedIndices.empty());
  EXPECT_TRUE(editor_->list()->items.empty());
}

TEST_F(BkCoorTest, ModifyStoresTheTypedPositionClampedAndKeepsTheChecks) {
  OpenMark(2, kThree);
  ClickRow(*editor_->list(), 1);
  // 38.96 degrees is 38 degrees and 0.96 x 60 = 57.6 minutes. The minus sign of the longitude
  // turns into the W.
  EXPECT_EQ(ToNarrow(editor_->latField()->text), "38°57.600N");
  EXPECT_EQ(ToNarrow(editor_->lonField()->text), "76°27.600W");
  Type(UI::BkCoor::kLatId, u"89");
  Type(UI::BkCoor::kLonId, u"76 30W");
  ClickView(*editor_, UI::BkCoor::kModifyId);
  std::vector<IntPoint> expected = Cm(kThree);
  // Latitude 89 is a legal entry, so it is not refused but stored at the chart's northern limit.
  // 76 30W is 76 + 30 / 60 = 76.5 degrees west.
  expected[1] = Cm(World(85.08405905, -76.5));
  EXPECT_EQ(StoredPoints(), expected);
  EXPECT_EQ(Cm(edit().points), expected);
  EXPECT_EQ(edit().selectedIndices, (Checks{1}));
  EXPECT_EQ(edit().mode, PPU::kEditModeAppend);  // the next chart tap appends
  // The same row again at once; then a text the parser rejects changes
  // nothing and says why.
  Type(UI::BkCoor::kLatId, u"39");
  // No row is clicked again: the check on row 1 outlived the first store, and the longitude field
  // still holds the earlier entry.
  ClickView(*editor_, UI::BkCoor::kModifyId);
  expected[1] = Cm(World(39, -76.5));
  EXPECT_EQ(StoredPoints(), expected);
  Type(UI::BkCoor::kLatId, u"abc");
  ClickView(*editor_, UI::BkCoor::kModifyId);
  EXPECT_EQ(StoredPoints(), expected);
  EXPECT_EQ(Toast(), "请输入合法纬度（-90 到 90 度）");
  // The rejected text stays in the field so that the user can correct it.
  EXPECT_EQ(ToNarrow(editor_->latField()->text), "abc");
}

TEST_F(BkCoorTest, PositionsOutOfRangeAreRefusedWithTheirMessage) {
  OpenMark(2, kThree);
  ClickRow(*editor_->list(), 2);
  struct Case {
    const char16_t *lat, *lon;
    const char* refusal;  // "" when taken
  };
  // The bounds themselves are taken, so -90 and -180 pass while 90.001 and 181 do not. A
  // hemisphere letter of the other axis is refused even if its number is in range, as with 45W for
  // a latitude.
  const Case cases[] = {
      {u"90.001", u"76.5W", "请输入合法纬度（-90 到 90 度）"},
      {u"31°30'45\"", u"76.5W", ""},
      {u"45W", u"76.5W", "请输入合法纬度（-90 到 90 度）"},
      {u"39", u"181", "请输入合法经度（-180 到 180 度）"},
      {u"39", u"-180.5", "请输入合法经度（-180 到 180 度）"},
      {u"39", u"121 30.0S", "请输入合法经度（-180 到 180 度）"},
      {u"-90", u"-180", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToNarrow(c.lat) + " " + ToNarrow(c.lon));
    // The file is read again for each case, since an accepted case moves the point and sets a new
    // starting state for the next.
    const std::vector<IntPoint> before = StoredPoints();
    ForgetToast();
    Type(UI::BkCoor::kLatId, c.lat);
    Type(UI::BkCoor::kLonId, c.lon);
    ClickView(*editor_, UI::BkCoor::kModifyId);
    EXPECT_EQ(Toast(), c.refusal);
    if (*c.refusal != 0) {
      EXPECT_EQ(StoredPoints(), before);
      EXPECT_EQ(Cm(edit().points), before);
    } else {
      // Each accepted position differs from the one stored before it, so an unchanged file would
      // mean that the button did nothing.
      EXPECT_NE(StoredPoints(), before);
      EXPECT_EQ(Cm(edit().points), StoredPoints());
    }
  }
}

TEST_F(BkCoorTest, ButtonsRefuseWhatTheirConditionsDoNotAllow) {
  OpenMark(2, kThree);
  ClickRow(*editor_->list(), 0);
  ClickRow(*editor_->list(), 1, true);
  ClickView(*editor_, UI::BkCoor::kInsertId);  // two checks
  EXPECT_EQ(edit().mode, PPU::kEditModeNone);
  // Modify needs a single checked row too, as it would not be clear which point the fields belong
  // to.
  ClickView(*editor_, UI::BkCoor::kModifyId);
  EXPECT_EQ(StoredPoints(), Cm(kThree));
  // The two checks are still set, so Delete has points it could remove; it is the active tool that
  // holds it back.
  TheChartUiState().eblTool = true;
  ClickView(*editor_, UI::BkCoor::kAddId);
  ClickView(*editor_, UI::BkCoor::kDeleteId);
  EXPECT_EQ(edit().mode, PPU::kEditModeNone);
  EXPECT_EQ(StoredPoints(), Cm(kThree));
  TheChartUiState().eblTool = false;
  // A plain click replaces the two checks with one, which is what Insert needs.
  ClickRow(*editor_->list(), 1);
  ClickView(*editor_, UI::BkCoor::kInsertId);
  EXPECT_EQ(edit().mode, PPU::kEditModeInsert);
  // A row click ends the adding mode and centres the chart on the point.
  MainChart().ChangeView([](ChartViewParams& v) { v.scalePxPerM = 0.05; });
  ClickRow(*editor_->list(), 2);
  EXPECT_EQ(edit().mode, PPU::kEditModeNone);
  const ChartViewParams view = MainChart().Snapshot();
  const PointD centre = view.ScreenToWorld(view.ViewportCenter().x, view.ViewportCenter().y);
  // At 0.05 pixels a metre one pixel covers 20 m, so a tolerance of 1 m is a twentieth of a pixel.
  EXPECT_NEAR(centre.x, edit().points[2].x, 1);
  EXPECT_NEAR(centre.y, edit().points[2].y, 1);
  // Editing disabled: no mode.
  edit().enabled = false;
  ClickView(*editor_, UI::BkCoor::kAddId);
  EXPECT_EQ(edit().mode, PPU::kEditModeNone);
}

TEST_F(BkCoorTest, APointMarkWithItsPointAddsNothing) {
  // A mark of kind 1 has a single point, so with that point present there is nothing left to add.
  OpenMark(1, {kThree[0]});
  ClickView(*editor_, UI::BkCoor::kAddId);
  EXPECT_EQ(edit().mode, PPU::kEditModeNone);
}

TEST_F(BkCoorTest, MovingACircleKeepsItsRadius) {
  OpenMark(4, {kThree[0]}, 150000);
  ClickRow(*editor_->list(), 0);
  Type(UI::BkCoor::kLatId, u"38°58.000N");
  ClickView(*editor_, UI::BkCoor::kModifyId);
  auto stored = StoredMark(id_);
  ASSERT_TRUE(stored);
  // Update takes the radius together with the points, so a move that failed to pass the old one on
  // would show here. 150000 cm is 1500 m.
  EXPECT_DOUBLE_EQ(stored->radius, 150000);
  EXPECT_EQ(stored->points, (std::vector<IntPoint>{Cm(World(38 + 58.0 / 60, -76.45))}));
}

TEST_F(BkCoorTest, AFailedStoreToastsAndChangesNothing) {
  OpenMark(2, kThree);
  ClickRow(*editor_->list(), 0);
  // The failing file layer comes in after the mark is stored and the row is checked, so the write
  // that fails is the one made by the button.
  testdata::FailSwitchVfs vfs;
  vfs.FailNextDatabaseWrite(SQLITE_READONLY);
  ClickView(*editor_, UI::BkCoor::kDeleteId);
  // Without this check, unchanged points could also mean that no write was tried.
  EXPECT_TRUE(vfs.tripped());
  EXPECT_EQ(Toast(), "保存失败");
  EXPECT_EQ(StoredPoints(), Cm(kThree));
  EXPECT_EQ(Cm(edit().points), Cm(kThree));
  // The edited object and its checks must not change before the store succeeds; otherwise the
  // editor would show a deletion that the file does not have.
  EXPECT_EQ(edit().selectedIndices, (Checks{0}));
}

TEST_F(BkCoorTest, ClosingPutsTheMarkListInItsPlaceOnce) {
  for (bool listThere : {false, true}) {
    SCOPED_TRACE(listThere);
    OpenMark(2, kThree);
    // In the second round the mark list is already in the shelf, and closing must use it instead
    // of making another.
    if (listThere) shelf_->shelfModel()->Insert(0, new StandInPanel(kObjectListPanel));
    editor_->onClose = [this] { log.push_back("closed"); };
    log.clear();
    ClickView(*editor_, UI::FormTitle::kCloseId);
    EXPECT_EQ(ShelfKeys(), (std::vector<int32_t>{kObjectListPanel}));
    // The editor's own close callback runs before the list panel is made.
    EXPECT_EQ(log, listThere ? Lines{"closed"} : (Lines{"closed", "make 11"}));
    EXPECT_TRUE(TheChartUiState().objectsDraggable);
    EXPECT_TRUE(edit().points.empty());
    EXPECT_FALSE(edit().enabled);
    // The panel left by this round would otherwise still be in the shelf when the next round
    // counts the keys.
    EmptyShelf();
  }
}

// ---- Route editor --------------------------------------------------------------

class BkRouteCoorTest : public CoordEditorTest {
 protected:
  // Stores the route with the attributes, selects "另一条" (which is not
  // edited) and opens "航线一" in the editor.
  UI::BkRouteCoor* OpenRoute(const std::vector<PointD>& points, Json attributes) {
    RouteStore& store = LocalRouteStore();
    EXPECT_GE(store.CreateRoute("航线一"), 0);
    EXPECT_GE(store.CreateRoute("另一条"), 0);
    Json other = Json::array({{{"maxv", 1}, {"xte", 2}}});
    EXPECT_TRUE(store.SaveRoute("另一条", {Cm(World(38.9, -76.4))}, other));
    // The selected route is deliberately not the edited one, so a save that went by the selection
    // would damage this route and be noticed.
    EXPECT_TRUE(store.Select("另一条"));
    // SaveRoute gets a copy, so the attributes put into the edited object below are the ones the
    // test passed in.
    Json saved = attributes;
    EXPECT_TRUE(store.SaveRoute("航线一", Cm(points), saved));
    // This target names the route that the editor saves to, independently of the store's
    // selection.
    TheChartEditTarget() = ChartEditTarget{1, "航线一"};
    edit().kind = PPU::kEditKindLine;
    edit().enabled = true;
    edit().points = Metres(Cm(points));
    edit().pointAttributes() = attributes;
    editor_ = Open(new UI::BkRouteCoor());
    EXPECT_TRUE(RouteEditorOpen);
    return editor_;
  }
  std::string Field(uint32_t id) { return ToNarrow(editor_->field(id)->text); }
  void Type(uint32_t id, const std::u16string& text) { editor_->field(id)->SetText(text); }
  // The file holds what the edited object holds.
  void ExpectStoredAsEdited() {
    const StoredRoute r = ReadRoute("航线一");
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.points, Cm(edit().points));
    EXPECT_EQ(r.props, edit().pointAttributes()) << r.props.dump();
  }
  void ExpectOtherUntouched() {
    const StoredRoute r = ReadRoute("另一条");
    EXPECT_EQ(r.points, (std::vector<IntPoint>{Cm(World(38.9, -76.4))}));
    EXPECT_EQ(r.props, Json::array({{{"maxv", 1}, {"xte", 2}}}));
  }

  UI::BkRouteCoor* editor_ = nullptr;
};

TEST_F(BkRouteCoorTest, FieldsReadMissingOrMistypedAttributesAsEmpty) {
  OpenRoute(kThree, Json::array({{{"maxv", 12.5}, {"xte", 30}, {"tgname", "入口"}},
                                 {{"maxv", "abc"}, {"xte", nullptr}, {"tgname", 5}},
                                 7}));
  struct Case {
    int32_t row;
    const char *name, *speed, *xtd;
  };
  // Row 1 has values of the wrong type and row 2 is a number instead of an object. Both read as an
  // empty name and 0.0, as missing values do.
  const Case cases[] = {{0, "入口", "12.5", "30.0"}, {1, "", "0.0", "0.0"}, {2, "", "0.0", "0.0"}};
  for (const Case& c : cases) {
    ClickRow(*editor_->list(), c.row);
    EXPECT_EQ(Field(UI::BkRouteCoor::kNameId), c.name) << c.row;
    EXPECT_EQ(Field(UI::BkRouteCoor::kSpeedId), c.speed) << c.row;
    EXPECT_EQ(Field(UI::BkRouteCoor::kXtdId), c.xtd) << c.row;
  }
  // A short array grows with null elements up to the selected waypoint.
  edit().pointAttributes() = Json::array({{{"tgname", "A"}}});
  ClickRow(*editor_->list(), 2);
  EXPECT_EQ(edit().pointAttributes(), Json::array({{{"tgname", "A"}}, nullptr, nullptr}));
  EXPECT_EQ(Field(UI::BkRouteCoor::kSpeedId), "0.0");
}

TEST_F(BkRouteCoorTest, ModifyAndDeleteSaveUnderTheEditedRoute) {
  OpenRoute(kThree, Json::array({{{"maxv", 8}, {"xte", 40}, {"tgname", "A"}, {"note", "x"}},
                                 {{"tgname", "B"}, {"extra", true}},
                                 {{"maxv", 3}}}));
  ClickRow(*editor_->list(), 1);
  Type(UI::BkRouteCoor::kLatId, u"38°58.000N");
  Type(UI::BkRouteCoor::kLonId, u"76°28.000W");
  Type(UI::BkRouteCoor::kNameId, u"中点");
  Type(UI::BkRouteCoor::kSpeedId, u"");
  Type(UI::BkRouteCoor::kXtdId, u"25");
  // The mode is kept for comparison because this editor leaves it alone after Modify, whereas the
  // mark editor switches to appending.
  const int32_t modeBefore = edit().mode;
  ClickView(*editor_, UI::BkRouteCoor::kModifyId);
  EXPECT_EQ(Cm(edit().points[1]), Cm(World(38 + 58.0 / 60, -(76 + 28.0 / 60))));
  const Json& modified = edit().pointAttributes()[1];
  // The waypoint's attributes are rebuilt from the fields, so its key extra is gone, and the empty
  // speed is stored as 0.0.
  EXPECT_EQ(modified, (Json{{"maxv", 0.0}, {"xte", 25.0}, {"tgname", "中点"}}));
  // The JSON comparison treats 0 and 0.0 as equal, so the number's type needs a check of its own.
  EXPECT_TRUE(modified["maxv"].is_number_float());
  EXPECT_EQ(edit().pointAttributes()[0]["note"], "x");  // other waypoints keep theirs
  EXPECT_EQ(edit().selectedIndices, (Checks{1}));
  EXPECT_EQ(edit().mode, modeBefore);
  ExpectStoredAsEdited();
  ExpectOtherUntouched();

  // Delete the first: the rest keep maxv, xte and tgname, missing ones
  // become integer 0 and other keys go.
  ClickRow(*editor_->list(), 0);
  ClickView(*editor_, UI::BkRouteCoor::kDeleteId);
  EXPECT_EQ(edit().points.size(), 2u);
  // The former third waypoint had just maxv, so it gains xte but no tgname. The one modified above
  // keeps its floating-point values.
  EXPECT_EQ(edit().pointAttributes(),
            Json::array({{{"maxv", 0.0}, {"xte", 25.0}, {"tgname", "中点"}}, {{"maxv", 3}, {"xte", 0}}}));
  EXPECT_TRUE(edit().pointAttributes()[1]["xte"].is_number_integer());
  EXPECT_TRUE(edit().selectedIndices.empty());
  ExpectStoredAsEdited();
  ExpectOtherUntouched();
  // Saving by name twice has not moved the selection to the edited route.
  EXPECT_EQ(LocalRouteStore().GetSelectedName(), "另一条");
}

TEST_F(BkRouteCoorTest, TypedValuesOutOfRangeAreRefusedWithTheirMessage) {
  OpenRoute(kThree, Json::array({{{"maxv", 8}, {"xte", 40}, {"tgname", "A"}}, {{"maxv", 3}}, {{"xte", 9}}}));
  ClickRow(*editor_->list(), 1);
  constexpr const char* kLat = "请输入合法纬度（-90 到 90 度）";
  constexpr const char* kLon = "请输入合法经度（-180 到 180 度）";
  struct Case {
    const char16_t *lat, *lon, *xtd, *speed;
    const char* refusal;  // "" when taken
  };
  // Each refused row has one bad value, so its message can have just one cause. 1852 and 50 are
  // still taken, 1e999 is too large for a double and is refused, and an empty distance or speed is
  // allowed.
  const Case cases[] = {
      {u"91", u"76 28W", u"25", u"8", kLat},
      {u"-90.5", u"76 28W", u"25", u"8", kLat},
      {u"38 58E", u"76 28W", u"25", u"8", kLat},
      {u"", u"76 28W", u"25", u"8", kLat},
      {u"38°58.000N", u"180.01", u"25", u"8", kLon},
      {u"38°58.000N", u"200°00.000W", u"25", u"8", kLon},
      {u"38°58.000N", u"76 28N", u"25", u"8", kLon},
      {u"38°58.000N", u"-", u"25", u"8", kLon},
      {u"38°58.000N", u"76 28W", u"1853", u"8", "偏离航线应在 0-1852 米之间"},
      {u"38°58.000N", u"76 28W", u"1e999", u"8", "偏离航线应在 0-1852 米之间"},
      {u"38°58.000N", u"76 28W", u"25", u"51", "限速应在 0-50 节之间"},
      {u"38°58.000N", u"76 28W", u"25", u"-1", "限速应在 0-50 节之间"},
      {u"90S", u"180E", u"1852", u"50", ""},
      {u"38°58.000N", u"76 28W", u"", u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToNarrow(c.lat) + " " + ToNarrow(c.lon) + " " + ToNarrow(c.xtd) + " " + ToNarrow(c.speed));
    const StoredRoute before = ReadRoute("航线一");
    const std::vector<PointD> pointsBefore = edit().points;
    const Json attributesBefore = edit().pointAttributes();
    ForgetToast();
    Type(UI::BkRouteCoor::kLatId, c.lat);
    Type(UI::BkRouteCoor::kLonId, c.lon);
    Type(UI::BkRouteCoor::kXtdId, c.xtd);
    Type(UI::BkRouteCoor::kSpeedId, c.speed);
    ClickView(*editor_, UI::BkRouteCoor::kModifyId);
    EXPECT_EQ(Toast(), c.refusal);
    if (*c.refusal != 0) {
      EXPECT_EQ(ReadRoute("航线一").points, before.points);
      EXPECT_EQ(ReadRoute("航线一").props, before.props);
      EXPECT_EQ(Cm(edit().points), Cm(pointsBefore));
      EXPECT_EQ(edit().pointAttributes(), attributesBefore);
      // The typed texts stay to be mended.
      EXPECT_EQ(Field(UI::BkRouteCoor::kLatId), ToNarrow(c.lat));
    } else {
      ExpectStoredAsEdited();
    }
  }
  // The last case left distance and speed empty, which are stored as 0.0. The waypoint never had a
  // name, so it gets an empty one.
  EXPECT_EQ(edit().pointAttributes()[1], (Json{{"maxv", 0.0}, {"xte", 0.0}, {"tgname", ""}}));
  ExpectOtherUntouched();
}

TEST_F(BkRouteCoorTest, AddAndInsertSetTheModeOnlyWhenAllowed) {
  OpenRoute(kThree, Json::array());
  // No row is checked yet, so there is no place to insert at and the mode stays as it was.
  ClickView(*editor_, UI::BkRouteCoor::kInsertId);
  EXPECT_EQ(edit().mode, PPU::kEditModeNone);
  ClickRow(*editor_->list(), 1);
  ClickView(*editor_, UI::BkRouteCoor::kInsertId);
  EXPECT_EQ(edit().mode, PPU::kEditModeInsert);
  // Add replaces a pending insert without a row click in between.
  ClickView(*editor_, UI::BkRouteCoor::kAddId);
  EXPECT_EQ(edit().mode, PPU::kEditModeAppend);
  ClickRow(*editor_->list(), 0);
  EXPECT_EQ(edit().mode, PPU::kEditModeNone);
}

TEST_F(BkRouteCoorTest, AFailedSaveToastsAndChangesNothing) {
  OpenRoute(kThree, Json::array({{{"maxv", 8}, {"xte", 40}}}));
  ClickRow(*editor_->list(), 0);
  // The copy is made after the click, because selecting a waypoint can lengthen the attribute
  // array.
  const Json before = edit().pointAttributes();
  testdata::FailSwitchVfs vfs;
  vfs.FailNextDatabaseWrite(SQLITE_READONLY);
  ClickView(*editor_, UI::BkRouteCoor::kDeleteId);
  EXPECT_TRUE(vfs.tripped());
  EXPECT_EQ(Toast(), "保存失败");
  EXPECT_EQ(Cm(edit().points), Cm(kThree));
  EXPECT_EQ(edit().pointAttributes(), before);
  EXPECT_EQ(edit().selectedIndices, (Checks{0}));
  EXPECT_EQ(ReadRoute("航线一").points, Cm(kThree));
}

TEST_F(BkRouteCoorTest, ClosingPutsTheRoutePanelBackAndShowsTheSelectedRoute) {
  OpenRoute(kThree, Json::array());
  // Without a selected route, closing has nothing to fit the chart to, so it shows a message and
  // leaves the view where it is.
  LocalRouteStore().Deselect();
  MainChart().ChangeView([](ChartViewParams& v) { v.scalePxPerM = 0.05; });
  const ChartViewParams before = MainChart().Snapshot();
  ClickView(*editor_, UI::FormTitle::kCloseId);
  EXPECT_EQ(ShelfKeys(), (std::vector<int32_t>{kRoutePanel}));
  // The panel has to exist before its list can be reloaded, hence this order.
  EXPECT_EQ(log, (Lines{"make 12", "reload 12"}));
  EXPECT_EQ(Toast(), "还没有选择航线");
  EXPECT_EQ(MainChart().Snapshot().offsetXPx, before.offsetXPx);
  EXPECT_FALSE(RouteEditorOpen);
  EXPECT_TRUE(TheChartUiState().objectsDraggable);

  // Again over the panel already there, with a route selected: the panel
  // moves into the editor's place and the chart fits the route.
  EmptyShelf();
  edit().points = Metres(Cm(kThree));
  edit().enabled = true;
  editor_ = Open(new UI::BkRouteCoor());
  // The panel stands behind the editor this time. One key left afterwards means that it was
  // reused, and no make entry in the log confirms it.
  shelf_->shelfModel()->Append(new StandInPanel(kRoutePanel));
  shelf_->Reload();
  ASSERT_TRUE(LocalRouteStore().Select("航线一"));
  log.clear();
  ClickView(*editor_, UI::FormTitle::kCloseId);
  EXPECT_EQ(ShelfKeys(), (std::vector<int32_t>{kRoutePanel}));
  EXPECT_EQ(log, (Lines{"reload 12"}));
  // The first close left the offset as it was, so a different value now comes from fitting the
  // selected route.
  EXPECT_NE(MainChart().Snapshot().offsetXPx, before.offsetXPx);
}

}  // namespace
}  // namespace Velmar::test
