// Editing on the chart as scripts of pointer input through the main window's
// event pump, over the user-tool, user-mark and local route list files of a
// temporary folder.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/home.h"
#include "core/geodesy.h"
#include "layers/select_layers.h"
#include "nav/list_file.h"
#include "nav/route_store.h"
#include "nav/user_mark.h"
#include "tests/app/chart_window_fixture.h"
#include "ui/toast.h"

namespace Velmar::test {
namespace {

namespace In = SyntheticInput;

// The path ends with a slash because file names are appended to it directly. It is worked out at
// each call, after the suite has set the home folder.
std::string UserFolder() { return InAppFolder("userdb/"); }

class ChartObjectEditingTest : public ChartWindowTest {
 public:
  void TearDown() override {
    // The rectangle is static and would outlive the test: a later click on the same spot could
    // then count as a press on the delete button.
    PPU::SelectEBLLyr::deleteButton = RectF{};
    ChartWindowTest::TearDown();
  }

  // Leaves the button down and the clock where it is, so a drag can follow without the hold
  // growing into a long press.
  void Press(float x, float y) {
    In::MouseButton(host(), 1, true, x, y);
    Pump();
  }
  void Release(float x, float y) {
    In::MouseButton(host(), 1, false, x, y);
    Pump();
    // Runs past the double-click time, so the next press starts a click of its own.
    Run(600);
  }
  void RightClick(float x, float y) {
    In::MouseButton(host(), 3, true, x, y);
    In::MouseButton(host(), 3, false, x, y);
    Pump();
  }
  // Points the pointer at the window point and clicks there.
  void ClickAt(float x, float y) {
    // Click sends button events only. The move before it brings the cursor point, which placing
    // and snapping work from, to the same place.
    Move(x, y);
    Click(x, y);
  }
  // Puts the shared edit object into the state for adding points to an object that already exists
  // in its store. Clear comes first so nothing of the last edit remains.
  void StartEdit(int32_t id, uint8_t kind) {
    PPU::EditObject& e = edit();
    e.Clear();
    e.id = id;
    e.kind = kind;
    e.enabled = true;
    e.mode = PPU::kEditModeAppend;
  }
  // An empty result means that there is no toast, or that it is hidden.
  std::u16string ToastText() {
    auto* toast = dynamic_cast<uiToast*>(root().FindView(0x30000));
    return toast && toast->visibility == 0 ? toast->text : std::u16string();
  }
  // Opens a second store on the same folder, so the answer is what was saved and not what the
  // program holds in memory. Null means that the file has no such line.
  std::unique_ptr<EBL> StoredLine(int32_t id) {
    FRMs rings(UserFolder());
    EBLs lines(UserFolder(), rings);
    lines.Open(false);
    MutexLock lock(lines.mutex);
    for (auto& l : lines.lines) {
      // The line is moved out of a local store that ends with this call, so the emptied slot is
      // not read again.
      if (l->id == id) return std::move(l);
    }
    return nullptr;
  }
  float StoredSpacing(int32_t id) {
    FRMs rings(UserFolder());
    rings.Open();
    MutexLock lock(rings.mutex);
    FRM* set = rings.Find(id);
    // A missing set gives -1, which no spacing in these tests equals, so it fails the comparison.
    return set ? set->spacingNm : -1;
  }
  int32_t AddMark(uint8_t kind) {
    UserMark mark;
    mark.kind = kind;
    // Insert hands the new id back through this variable. It starts at -1 so that the callers'
    // check for a positive id catches an insert that left it alone.
    int32_t id = -1;
    UserMarks().Insert(mark, kind == 4 ? "圆" : "线", id);
    return id;
  }
  // The mark as the file has it.
  std::unique_ptr<UserMark> StoredMark(int32_t id) {
    UserMarkStore store(UserFolder());
    store.Load();
    MutexLock lock(store.mutex);
    for (auto& m : store.marks) {
      if (m->id == id) return std::move(m);
    }
    return nullptr;
  }
};

TEST_F(ChartObjectEditingTest, AnEblIsPlacedBoundSelectedAndDeleted) {
  PlaceOwnShip(800, 300);
  const int32_t id = BearingLines().Add();
  ASSERT_GT(id, 0);
  StartEdit(id, PPU::kEditKindLine);
  state().eblTool = true;

  ClickAt(600, 400);
  EXPECT_EQ(edit().points.size(), 1u);
  ClickAt(800, 300);  // on the own ship: the end snaps to it and is bound on release
  EXPECT_EQ(edit().mode, PPU::kEditModeNone);
  std::unique_ptr<EBL> stored = StoredLine(id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->origin, WorldCm(600, 400));
  EXPECT_EQ(stored->end, WorldCm(800, 300));
  {
    MutexLock lock(BearingLines().mutex);
    EXPECT_TRUE(BearingLines().lines.back()->endFollowsOwnShip);
    EXPECT_FALSE(BearingLines().lines.back()->originFollowsOwnShip);
  }

  // A click on the line selects it and closes the editing panels.
  edit().Clear();
  log.clear();
  // The point is the middle of the line from 600, 400 to 800, 300, well away from both ends.
  ClickAt(700, 350);
  EXPECT_EQ(log, (Lines{"remove 11", "remove 14", "remove 12", "remove 13"}));
  EXPECT_EQ(edit().id, id);
  EXPECT_EQ(edit().points.size(), 2u);
  EXPECT_TRUE(state().eblTool);

  // Its delete mark: 3 units square above and right of the upper end.
  Move(807, 275);
  // The editing code is called directly below, past the dispatcher that normally keeps the click
  // point, so the point is set here by hand.
  state().lastClickX = 807;
  state().lastClickY = 275;
  EXPECT_FALSE(editing().ClickEbl(807, 275));
  EXPECT_EQ(edit().points.size(), 2u) << "a click on the mark keeps the selection";
  EXPECT_TRUE(state().eblTool);

  // The release on the button the selection layer drew deletes it.
  PPU::SelectEBLLyr::deleteButton = RectF{800, 267.5f, 815, 282.5f};
  // The button set above is 15 pixels square, 3 units at 5 pixels a unit, and 807, 275 lies inside
  // it.
  ClickAt(807, 275);
  EXPECT_FALSE(StoredLine(id));
  EXPECT_FALSE(state().eblTool);
  EXPECT_EQ(edit().kind, PPU::kEditKindNone);
}

TEST_F(ChartObjectEditingTest, AClickBesideTheSelectedEblDismissesIt) {
  const int32_t id = BearingLines().Add();
  ASSERT_TRUE(BearingLines().Move(id, {WorldCm(600, 400), WorldCm(800, 300)}));
  state().eblTool = true;
  ClickAt(700, 350);
  ASSERT_EQ(edit().id, id);
  Move(1000, 600);
  // The result is false here just as it is for a click on the delete mark. What differs is the
  // state: this click ends the tool and empties the selection.
  EXPECT_FALSE(editing().ClickEbl(1000, 600));
  EXPECT_FALSE(state().eblTool);
  EXPECT_TRUE(edit().points.empty());
}

TEST_F(ChartObjectEditingTest, ARingIsDraggedButNotOutsideTheWorldNorUnderAnEditor) {
  const int32_t id = RangeRings().Add(0.1f, 3);
  ASSERT_TRUE(RangeRings().MoveCentre(id, WorldCm(700, 400)));
  state().rangeRingTool = true;
  // The ring starts 0.1 miles out, 185.2 metres or 46.3 pixels, so the pointer takes hold of it at
  // x 746.3.
  const float ringX = float(700 + 0.1f * kMetresPerNm * kPxPerM);
  Move(ringX, 400);
  Press(ringX, 400);
  EXPECT_TRUE(state().rangeRingDrag);
  Move(760, 400);
  EXPECT_FLOAT_EQ(StoredSpacing(id), 0.1f) << "nothing is saved while the ring is held";
  Release(760, 400);
  EXPECT_FALSE(state().rangeRingDrag);
  // The ring was let go 60 pixels from the centre. That is 240 metres, or about 0.13 nautical
  // miles.
  EXPECT_NEAR(StoredSpacing(id), 60 / kPxPerM / kMetresPerNm, 1e-3);

  // A coordinate editor is open: the press does not take the ring.
  const float spacing = StoredSpacing(id);
  const float ring = float(700 + spacing * kMetresPerNm * kPxPerM);
  // From here on the same press on the ring, now at its new radius, must do nothing, so the file
  // has to keep the spacing of the first drag.
  state().objectsDraggable = false;
  Move(ring, 400);
  Press(ring, 400);
  EXPECT_FALSE(state().rangeRingDrag);
  Move(780, 400);
  Release(780, 400);
  EXPECT_FLOAT_EQ(StoredSpacing(id), spacing);
  state().objectsDraggable = true;

  // A world 100 pixels wide: the pointer leaves it on the right.
  MainChart().ChangeView([](ChartViewParams& v) {
    // The world now spans 50 pixels to either side of kCx, from 590 to 690, so the later move to
    // 1000 is far outside it.
    v.scalePxPerM = 100 / (2 * kWorldHalfSideM);
    v.offsetXPx = kCx;
    v.offsetYPx = kCy;
  });
  const float wide = 400;
  FRM* set = nullptr;
  {
    MutexLock lock(RangeRings().mutex);
    set = RangeRings().Find(id);
  }
  ASSERT_TRUE(set);
  set->spacingNm = wide;
  // The spacing is saved before the drag, so the last check can tell a drag that was refused from
  // one that wrote a new value.
  ASSERT_TRUE(set->SaveSpacing());
  ASSERT_TRUE(RangeRings().MoveCentre(id, IntPoint{0, 0}));
  const float edge = float(kCx + wide * kMetresPerNm * 100 / (2 * kWorldHalfSideM));
  Move(edge, kCy);
  Press(edge, kCy);
  ASSERT_TRUE(state().rangeRingDrag);
  Move(1000, kCy);
  Release(1000, kCy);
  EXPECT_FLOAT_EQ(StoredSpacing(id), wide);
}

TEST_F(ChartObjectEditingTest, ARingSetIsPlacedByAClickAndItsCentreBoundToTheOwnShip) {
  PlaceOwnShip(700, 400);
  const int32_t id = RangeRings().Add(0.5f, 3);
  ASSERT_GT(id, 0);
  StartEdit(id, PPU::kEditKindPoint);
  state().rangeRingTool = true;
  // The click is about 5.4 pixels from the ship, just over one unit. The checks below expect the
  // ship's own point as the centre, not the point clicked.
  ClickAt(705, 402);  // within 3 units of the own ship: snapped to it
  EXPECT_TRUE(edit().points.empty()) << "placing is complete";
  MutexLock lock(RangeRings().mutex);
  FRM* set = RangeRings().Find(id);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->centre, WorldCm(700, 400));
  EXPECT_TRUE(set->followsOwnShip);
}

TEST_F(ChartObjectEditingTest, InRulerModeNoEblOrRingIsSelected) {
  const int32_t line = BearingLines().Add();
  ASSERT_TRUE(BearingLines().Move(line, {WorldCm(600, 400), WorldCm(800, 300)}));
  const int32_t rings = RangeRings().Add(0.1f, 3);
  ASSERT_TRUE(RangeRings().MoveCentre(rings, WorldCm(700, 500)));
  // The tools are switched on as well, so that ruler mode is the one reason left for the calls
  // below to find nothing. Their points lie on the line, on the centre and on the first ring.
  state().rulerMode = true;
  state().eblTool = true;
  state().rangeRingTool = true;
  EXPECT_FALSE(editing().ClickEbl(700, 350));
  EXPECT_FALSE(editing().ClickFrm(700, 500));
  EXPECT_TRUE(edit().points.empty());
  EXPECT_EQ(editing().HitTestFrm(float(700 + 0.1f * kMetresPerNm * kPxPerM), 500), -1);
}

TEST_F(ChartObjectEditingTest, RoutePointsAreAddedAndDraggedAndSavedAtOnce) {
  const std::string path = UserFolder() + kLocalRouteFile;
  ASSERT_TRUE(LocalRouteStore().OpenFile(path));
  const int32_t id = LocalRouteStore().CreateRoute("航线一");
  // Route ids may be 0, unlike the ids of lines, ring sets and marks, which these tests require to
  // be positive.
  ASSERT_GE(id, 0);
  StartEdit(id, PPU::kEditKindLine);
  // The attributes run parallel to the points. They start as an empty array, and the saved route
  // must have one element for each point.
  edit().pointAttributes() = nlohmann::json::array();
  TheChartEditTarget() = ChartEditTarget{ChartEditTarget::kLocalRoute, "航线一"};

  ClickAt(600, 400);
  ClickAt(700, 400);
  // Each click clears the editor's selection and then selects the point just added, so the index
  // goes from 0 to 1. One editor serves both clicks, as the shelf keys show.
  EXPECT_EQ(log, (Lines{"editor 13 reset", "editor 13 select 0", "editor 13 reset", "editor 13 select 1"}));
  EXPECT_EQ(EditShelfKeys(), (std::vector<int32_t>{kRouteEditorPanel}));

  // Adding ends with a right press; then the second point is dragged.
  RightClick(900, 600);
  EXPECT_EQ(edit().mode, PPU::kEditModeNone);
  log.clear();
  Move(700, 400);
  Press(700, 400);
  Move(700, 420);
  Move(700, 450);
  EXPECT_EQ(edit().mode, PPU::kEditModeDrag);
  Release(700, 450);
  EXPECT_EQ(edit().mode, PPU::kEditModeNone);
  // Guards the read of the second entry below, which would otherwise run past the end of a short
  // log.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1], "editor 13 select 1");

  // A fresh store reads the file again, so the checks see what the release of the drag saved.
  RouteStore reread;
  ASSERT_TRUE(reread.OpenFile(path));
  MutexLock lock(reread.mutex);
  const auto it = reread.byName.find("航线一");
  ASSERT_NE(it, reread.byName.end());
  const Route& route = *it->second;
  ASSERT_EQ(route.points.size(), 2u);
  ASSERT_TRUE(route.props && route.props->is_array());
  ASSERT_EQ(route.props->size(), 2u);
  for (const auto& element : *route.props) {
    for (const char* key : {"maxv", "xte", "tgname"}) EXPECT_TRUE(element.contains(key)) << key;
  }
  double lon = 0, lat = 0;
  const PointD moved = World(700, 450);
  Mercator::Wgs84().Inverse(moved.x, moved.y, lon, lat);
  EXPECT_NEAR(route.points[1].lat, lat, 1e-6);
  EXPECT_NEAR(route.points[1].lon, lon, 1e-6);
}

TEST_F(ChartObjectEditingTest, ACircleTakesItsRadiusFromTwoPointsAndNoThird) {
  const int32_t id = AddMark(4);
  ASSERT_GT(id, 0);
  StartEdit(id, PPU::kEditKindCircle);
  ClickAt(600, 400);
  EXPECT_EQ(log, (Lines{"editor 14 reset", "editor 14 select 0", "pending mark"}));
  // The second click gives only the radius: 50 pixels at 4 metres each, kept in the file as 20000
  // centimetres. The edit object goes back to the centre alone.
  ClickAt(650, 400);  // 50 pixels: 200 metres
  EXPECT_EQ(edit().points.size(), 1u);
  EXPECT_EQ(edit().mode, PPU::kEditModeNone);
  std::unique_ptr<UserMark> mark = StoredMark(id);
  ASSERT_TRUE(mark);
  EXPECT_NEAR(mark->radius, 200 * 100, 1);
  EXPECT_EQ(mark->points, (std::vector<IntPoint>{WorldCm(600, 400)}));

  // With two points held, a third is neither saved nor kept.
  edit().points.push_back(World(650, 400));
  // Append mode ended with the second point, so it is set again to let a further click reach the
  // adding code.
  edit().mode = PPU::kEditModeAppend;
  ClickAt(700, 400);
  EXPECT_EQ(edit().points.size(), 2u);
  mark = StoredMark(id);
  ASSERT_TRUE(mark);
  EXPECT_NEAR(mark->radius, 200 * 100, 1);
  EXPECT_EQ(mark->points.size(), 1u);
}

TEST_F(ChartObjectEditingTest, AFileThatRefusesTheSaveRestoresThePointsAndSaysSo) {
  const int32_t id = AddMark(2);
  ASSERT_GT(id, 0);
  {
    ListFile list;
    ASSERT_TRUE(list.Open(UserFolder() + kUserMarkFile));
    // The trigger belongs to the file, so it also stops the program's own connection. Each UPDATE
    // of the table is aborted, while the mark inserted before stays readable.
    ASSERT_TRUE(
        list.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON `Default` BEGIN SELECT RAISE(ABORT,'read-only'); END"));
  }
  StartEdit(id, PPU::kEditKindLine);
  ClickAt(600, 400);
  // The point had been added before the save was refused, so an empty list shows that it was taken
  // back.
  EXPECT_TRUE(edit().points.empty());
  EXPECT_EQ(ToastText(), u"保存失败");
  std::unique_ptr<UserMark> mark = StoredMark(id);
  ASSERT_TRUE(mark);
  EXPECT_TRUE(mark->points.empty());
  EXPECT_EQ(log, Lines{}) << "no editor opens";
  ListFile list;
  ASSERT_TRUE(list.Open(UserFolder() + kUserMarkFile));
  // The file lives on for the other tests of the process, and with the trigger still in it their
  // saves would be refused too.
  ASSERT_TRUE(list.Exec("DROP TRIGGER refuse"));
}

}  // namespace
}  // namespace Velmar::test
