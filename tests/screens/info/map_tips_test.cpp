/*
 * Makes map tips at given picks, taps the views inside them and checks where they stand, what they
 * show and what they leave behind. A tip's effects show in three places: its own frame and fields,
 * the plan rows found from the root under ids of their own, and the global CPA requests keyed by
 * ship. One tip is turned from ship to ship or into a point tip through UpdateShipTip and
 * UpdatePointTip, so several tests check what carries over and what is dropped. Work that is put
 * off, such as centring, needs a tick before its result can be read.
 */
#include "screens/info/map_tips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "layers/cpa_layer.h"
#include "layers/layer_conventions.h"
#include "nav/target_registry.h"
#include "screens/info/item_group.h"
#include "screens/info/item_view.h"
#include "screens/info/pilot_view.h"
#include "tests/screens/info/tip_fixture.h"
#include "ui/toast.h"

namespace Velmar {
namespace {

using test::TargetReport;
using test::TipTest;
using UI::MapTips;

constexpr uint32_t kShip = 414000001;
constexpr uint32_t kOtherShip = 414000002;
// Tip sizes and gaps are written in units and multiplied by this, since the frames are compared in
// pixels: a 30-unit tip is 150 pixels high.
constexpr float kU = 5;  // pixels a unit at the root's scale

// A missing toast and a hidden one both give the empty text, so a test can check for no message
// without knowing which of the two it has.
std::u16string ToastText(uiRoot& root) {
  auto* t = static_cast<uiToast*>(root.FindView(kUiToastId));
  return t && t->visibility == 0 ? t->text : u"";
}

TEST_F(TipTest, PlacedBesideThePickOrLeftOfTheColumnAndBelowTheTop) {
  struct Case {
    const char* what;
    bool ship;
    float x, y;
    float columnLeft;  // 0: no information column
    float left, top, width, height;
  };
  // The gap to the pick is 5 units, 25 pixels, both ways. For the first case the left edge is 100
  // + 25 = 125, and the top is 300 less the height of 150 and the gap of 25, also 125. With a pick
  // at x 400 the tip would run from 425 to 689, over the column at 600, so it ends 25 pixels
  // before the column: 600 - 264 - 25 = 311. A pick at y 50 would put the top at -125, and the
  // tip's own height is used as the top instead. A pick at y 700 is placed as if it were at 600.
  const Case cases[] = {
      {"ship tip right of the pick", true, 100, 300, 0, 125, 300 - 35 * kU, 52.8f * kU, 30 * kU},
      {"ship tip left of the column", true, 400, 300, 600, 600 - 57.8f * kU, 300 - 35 * kU, 52.8f * kU, 30 * kU},
      {"ship tip clear of the column", true, 100, 300, 600, 125, 300 - 35 * kU, 52.8f * kU, 30 * kU},
      {"ship tip at the top", true, 100, 50, 0, 125, 30 * kU, 52.8f * kU, 30 * kU},
      {"ship tip below the chart", true, 100, 700, 0, 125, 600 - 35 * kU, 52.8f * kU, 30 * kU},
      {"point tip right of the pick", false, 100, 300, 0, 125, 300 - 27 * kU, 40 * kU, 22 * kU},
      {"point tip left of the column", false, 450, 300, 600, 600 - 45 * kU, 300 - 27 * kU, 40 * kU, 22 * kU},
      {"point tip at the top", false, 100, 50, 0, 125, 22 * kU, 40 * kU, 22 * kU},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root.RemoveView(0, true);
    if (c.columnLeft > 0) {
      // The column goes in and is laid out before the tip is made, because the tip's place depends
      // on the column's left edge.
      auto* column = new uiView();
      column->id = 111;
      uiAnchor a;
      uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, c.columnLeft});
      column->SetLeftAnchor(a);
      uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 0});
      column->SetTopAnchor(a);
      column->SetSize(150, 600, 0);
      ASSERT_TRUE(root.AddView(column));
      root.Layout();
    }
    MapTips* tip = NewTip(c.x, c.y, kShip, c.ship);
    EXPECT_NEAR(tip->frame.left, c.left, 0.01);
    EXPECT_NEAR(tip->frame.top, c.top, 0.01);
    EXPECT_NEAR(tip->frame.right - tip->frame.left, c.width, 0.01);
    EXPECT_NEAR(tip->frame.bottom - tip->frame.top, c.height, 0.01);
    EXPECT_EQ(tip->Fields().shown, true);
    EXPECT_EQ(tip->Fields().justShown, 1);
    // The card fills the tip under its 5.5-unit title bar.
    const RectF card = InTip(tip, MapTips::kCardId);
    EXPECT_NEAR(card.top - tip->frame.top, 5.5f * kU, 0.01);
    EXPECT_NEAR(card.bottom, tip->frame.bottom, 0.01);
    // Visibility 0 is shown. A point tip has 2 here, which also gives the button's room back to
    // the title bar.
    EXPECT_EQ(tip->innerPack().FindView(MapTips::kCollapseId)->visibility, c.ship ? 0 : 2);
  }
}

// These three choices belong to the tip and not to the ship, so a new target must leave them alone
// while both MMSI fields change.
TEST_F(TipTest, PinCollapseAndPageSurviveReTargeting) {
  MapTips* tip = NewTip(100, 300, kShip, true);
  TapIn(tip, MapTips::kPinId);
  EXPECT_TRUE(tip->Pinned());
  TapIn(tip, MapTips::kCollapseId);
  EXPECT_TRUE(tip->collapsed);
  // Collapsing leaves the title bar alone, 5.5 units or 27.5 pixels, and the card shrinks to no
  // height.
  EXPECT_NEAR(tip->frame.bottom - tip->frame.top, 5.5f * kU, 0.01);
  EXPECT_NEAR(InTip(tip, MapTips::kTitleId).bottom, tip->frame.bottom, 0.01);
  EXPECT_NEAR(InTip(tip, MapTips::kCardId).bottom - InTip(tip, MapTips::kCardId).top, 0, 0.01);
  // The page is set directly on the card to a value the test can recognise after the change of
  // ship.
  tip->card->page = 1;

  tip->UpdateShipTip(200, 300, kOtherShip);
  root.Layout();
  EXPECT_TRUE(tip->Pinned());
  EXPECT_TRUE(tip->collapsed);
  EXPECT_EQ(tip->card->page, 1);
  EXPECT_EQ(tip->ShownMmsi(), kOtherShip);
  EXPECT_EQ(tip->card->mmsi, kOtherShip);
  EXPECT_NEAR(tip->frame.bottom - tip->frame.top, 5.5f * kU, 0.01);

  // The second tap must bring back the full ship height of 30 units, although the ship changed
  // while the tip was collapsed.
  TapIn(tip, MapTips::kCollapseId);
  EXPECT_FALSE(tip->collapsed);
  EXPECT_NEAR(tip->frame.bottom - tip->frame.top, 30 * kU, 0.01);
  EXPECT_NEAR(InTip(tip, MapTips::kCardId).top - tip->frame.top, 5.5f * kU, 0.01);
  TapIn(tip, MapTips::kPinId);
  EXPECT_FALSE(tip->Pinned());
}

TEST_F(TipTest, ShipAndPointTipsTurnIntoEachOther) {
  MapTips* tip = NewTip(100, 300, kShip, true);
  // Turning the CPA switch on first gives the change to a point tip something to clear: both the
  // card's flag and the ship's request must be gone afterwards.
  TapIn(tip, UI::ItemGroup::kCpaSwitchId);
  // Collapsed, since a point tip has no button to open itself again.
  TapIn(tip, MapTips::kCollapseId);
  ASSERT_TRUE(tip->collapsed);
  tip->UpdatePointTip(150, 350);
  root.Layout();
  EXPECT_EQ(tip->ShownMmsi(), MapTips::kNone);
  EXPECT_EQ(tip->title, u"目标点");
  EXPECT_TRUE(tip->card->pointMode);
  EXPECT_EQ(tip->card->mmsi, UI::ItemView::kNone);
  EXPECT_FALSE(tip->card->showCpa);
  CpaRequest r;
  EXPECT_FALSE(GlobalCpaRequests()->GetRequest(kShip, r));
  EXPECT_EQ(tip->innerPack().FindView(MapTips::kCollapseId)->visibility, 2);
  EXPECT_NEAR(tip->frame.right - tip->frame.left, 40 * kU, 0.01);
  EXPECT_FALSE(tip->collapsed);
  EXPECT_NEAR(tip->frame.bottom - tip->frame.top, 22 * kU, 0.01);
  EXPECT_NEAR(InTip(tip, MapTips::kCardId).bottom, tip->frame.bottom, 0.01);
  // The title ends at the pin now that the collapse button is gone.
  EXPECT_NEAR(InTip(tip, MapTips::kTitleId).right, InTip(tip, MapTips::kPinId).left, 0.01);

  // Going back to a ship posts a request for the new ship at once, without another tap on the
  // switch.
  tip->UpdateShipTip(100, 300, kOtherShip);
  root.Layout();
  EXPECT_FALSE(tip->card->pointMode);
  EXPECT_NE(root.FindView(0), nullptr);
  EXPECT_NE(tip->innerPack().FindView(UI::ItemGroup::kId), nullptr);
  EXPECT_TRUE(GlobalCpaRequests()->GetRequest(kOtherShip, r));
  EXPECT_NEAR(tip->frame.bottom - tip->frame.top, 30 * kU, 0.01);
}

TEST_F(TipTest, ThePointUnderTheTapComesBackThroughARotatedView) {
  const PointD centre = GeoToWorld(121.5, 31.2);
  // At 0.05 pixels a metre one pixel covers 20 metres, so the 0.01 metre tolerance below is far
  // finer than a pixel. The 100 metres asked for at the end are 5 pixels, enough to tell a turned
  // view from an unturned one.
  MainChart().ChangeView([&](ChartViewParams& v) {
    v.scalePxPerM = 0.05;
    v.CenterOnWorldPoint(centre.x, centre.y);
    v.SetRotation(3000);
  });
  // The tap is in screen pixels, while the tip and its card keep the point in world metres.
  MapTips* tip = NewTip(530, 170, kShip, false);
  const ChartViewParams view = MainChart().Snapshot();
  const PointD expected = view.ScreenToWorld(530, 170);
  EXPECT_NEAR(tip->pointX, expected.x, 0.01);
  EXPECT_NEAR(tip->pointY, expected.y, 0.01);
  EXPECT_NEAR(tip->card->pointX, expected.x, 0.01);
  EXPECT_DOUBLE_EQ(tip->Fields().pointM.x, tip->pointX);
  // The turn matters: an unturned view puts the tap elsewhere.
  ChartViewParams unturned = view;
  unturned.SetRotation(0);
  const PointD flat = unturned.ScreenToWorld(530, 170);
  EXPECT_GT(std::hypot(flat.x - expected.x, flat.y - expected.y), 100);
}

TEST_F(TipTest, PlanRowsStackUnderTheTipAndLeaveWithTheShip) {
  OnPlanMessage(Plans(kShip, 1700003600, 1700010800));
  MapTips* tip = NewTip(100, 300, kShip, true);
  ASSERT_EQ(tip->pilotRows.size(), 2u);
  // A row's view id is the ship's MMSI plus the plan time in 32 bits unsigned, here 414000001 +
  // 1700003600 = 2114003601. Finding a view by that sum therefore finds the row of one plan.
  auto* first = dynamic_cast<UI::PilotView*>(root.FindView(kShip + 1700003600u));
  auto* second = dynamic_cast<UI::PilotView*>(root.FindView(kShip + 1700010800u));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Each row hangs 0.3 units, 1.5 pixels, under the view above it: the first under the tip, the
  // second under the first.
  EXPECT_NEAR(first->frame.top - tip->frame.bottom, 0.3f * kU, 0.01);
  EXPECT_NEAR(first->frame.bottom - first->frame.top, 15 * kU, 0.01);
  EXPECT_NEAR(second->frame.top - first->frame.bottom, 0.3f * kU, 0.01);
  EXPECT_NEAR(second->frame.left, tip->frame.left, 0.01);
  EXPECT_NEAR(second->frame.right, tip->frame.right, 0.01);
  EXPECT_EQ(second->plan.dynamic, "移泊");

  // Showing the same ship again refreshes the rows in place.
  OnPlanMessage(Plans(kShip, 1700003600, 1700010800));
  tip->ShowPilotPlans(kShip);
  // The same pointer shows that the row was kept and refreshed, not deleted and made again.
  EXPECT_EQ(root.FindView(kShip + 1700003600u), first);

  tip->UpdateShipTip(100, 300, kOtherShip);
  EXPECT_TRUE(tip->pilotRows.empty());
  EXPECT_EQ(root.FindView(kShip + 1700003600u), nullptr);
  EXPECT_EQ(root.FindView(kShip + 1700010800u), nullptr);
}

TEST_F(TipTest, PlanRowIdsWrapAndATakenIdIsLeftToItsView) {
  // 414000001 + 1800000000 is past 2^31; the id wraps nowhere in 32 bits
  // unsigned and the row is made.
  constexpr int64_t kLate = 1800000000;
  // A view that is not a plan row holds the second plan's id.
  auto* stranger = new uiView();
  // This takes id 414000001 + 1700000000 = 2114000001 before the plans arrive, so only the other
  // plan can get a row.
  stranger->id = kShip + 1700000000u;
  ASSERT_TRUE(root.AddView(stranger));
  OnPlanMessage(Plans(kShip, kLate, 1700000000));
  MapTips* tip = NewTip(100, 300, kShip, true);
  ASSERT_EQ(tip->pilotRows.size(), 1u);
  EXPECT_NE(dynamic_cast<UI::PilotView*>(root.FindView(uint32_t(kShip + kLate))), nullptr);
  EXPECT_EQ(root.FindView(kShip + 1700000000u), stranger);
  tip->ShowPilotPlans(kShip);  // refreshing leaves the stranger as it is
  // Clearing must remove just the rows the tip made. Removing by computed id alone would take the
  // stranger too.
  tip->ClearPilotViews();
  EXPECT_EQ(root.FindView(kShip + 1700000000u), stranger);
  EXPECT_EQ(root.FindView(uint32_t(kShip + kLate)), nullptr);
  // A plan time that wraps the sum past 2^32.
  OnPlanMessage(Plans(kShip, 4294967296LL + 5, 6));
  tip->ShowPilotPlans(kShip);
  EXPECT_EQ(tip->pilotRows.size(), 2u);
  // 414000001 + 4294967301 less 2^32 is 414000006, which is the MMSI plus 5. The other plan, at
  // time 6, gets the next id, so the two rows do not clash.
  EXPECT_NE(root.FindView(kShip + 5u), nullptr);
}

TEST_F(TipTest, ADestroyedTipTakesItsPlanRowsAlong) {
  OnPlanMessage(Plans(kShip, 1700003600, 1700010800));
  MapTips* tip = NewTip(100, 300, kShip, true);
  ASSERT_EQ(tip->pilotRows.size(), 2u);
  // The rows are found from the root and not in the tip's inner pack, so the tip has to remove
  // them itself when it is destroyed, along with its CPA request.
  root.RemoveView(tip->id, true);
  EXPECT_EQ(root.FindView(kShip + 1700003600u), nullptr);
  EXPECT_EQ(root.FindView(kShip + 1700010800u), nullptr);
  CpaRequest r;
  EXPECT_FALSE(GlobalCpaRequests()->GetRequest(kShip, r));
}

TEST_F(TipTest, CloseHidesDropsTheRequestAndShowingAgainPostsIt) {
  OnPlanMessage(Plans(kShip, 1700003600, 1700010800));
  MapTips* tip = NewTip(100, 300, kShip, true);
  TapIn(tip, UI::ItemGroup::kCpaSwitchId);
  CpaRequest r;
  ASSERT_TRUE(GlobalCpaRequests()->GetRequest(kShip, r));
  EXPECT_EQ(r.showCpa, 1);
  TapIn(tip, MapTips::kCloseId);
  // Closing only hides the tip. The object stays alive, so the pointer can still be used below.
  EXPECT_EQ(tip->visibility, 1);
  EXPECT_FALSE(tip->Fields().shown);
  EXPECT_FALSE(GlobalCpaRequests()->GetRequest(kShip, r));
  EXPECT_TRUE(tip->pilotRows.empty());
  EXPECT_EQ(root.FindView(kShip + 1700003600u), nullptr);
  // The window reuses the hidden tip for the next pick of the ship.
  tip->UpdateShipTip(100, 300, kShip);
  tip->visibility = 0;
  root.Layout();
  ASSERT_TRUE(GlobalCpaRequests()->GetRequest(kShip, r));
  // The switch was not tapped again, so the 1 shows that the choice outlived the close, unlike a
  // turn into a point tip, which clears it.
  EXPECT_EQ(r.showCpa, 1);
  EXPECT_EQ(tip->pilotRows.size(), 2u);
}

TEST_F(TipTest, AnUnnamedShipShowsItsMmsiUntilTheSearchNamesIt) {
  // Positions are in 1/600000 degree: 18000000 is latitude 30 and 72000000 is longitude 120.
  Feed(TargetReport(kShip, 18000000, 72000000));
  ships_.SetQuery(kShip, R"([[1,414000001,0,0,0,0,"OCEAN STAR","BPAB7"]])");
  MapTips* tip = NewTip(100, 300, kShip, true);
  EXPECT_EQ(tip->title, u"MMSI：414000001");
  ASSERT_TRUE(FinishSearches());
  const std::vector<std::string> paths = ships_.Paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), test::FakeShipsServer::QueryPath(kShip)), 1) << "one search";
  // The answer arrives while no one is drawing, so the title is read only after a paint.
  Paint();
  EXPECT_EQ(tip->title, u"OCEAN STAR");
  // A named ship gets its name at once, without a search.
  tip->UpdateShipTip(100, 300, kShip);
  EXPECT_EQ(tip->title, u"OCEAN STAR");
  ASSERT_TRUE(FinishSearches());
  // The total is compared this time, so a request of any kind would fail the test.
  EXPECT_EQ(ships_.Paths().size(), paths.size());
}

TEST_F(TipTest, ACollapsedTipsTitleTapCentresTheShipOnce) {
  Feed(TargetReport(kShip, 18000000, 72000000));
  MapTips* tip = NewTip(100, 300, kShip, true);
  // Expanded, the title does nothing.
  TapIn(tip, MapTips::kTitleId);
  // True means that no centring is waiting. A tap on a collapsed title sets it to false, and the
  // next tick does the work.
  EXPECT_TRUE(tip->centreDone);
  TapIn(tip, MapTips::kCollapseId);
  TapIn(tip, MapTips::kTitleId);
  EXPECT_FALSE(tip->centreDone);
  EXPECT_FALSE(TheChartUiState().followOwnShip);
  // Moving the chart away first makes sure that the centre found below comes from the tick and not
  // from the earlier view.
  MainChart().CenterOnWorld(0, 0);
  TickAfter(10);
  EXPECT_TRUE(tip->centreDone);
  const PointD world = GeoToWorld(120, 30);
  const ChartViewParams v = MainChart().Snapshot();
  const PointD c = v.ScreenToWorld(v.ViewportCenter().x, v.ViewportCenter().y);
  EXPECT_NEAR(c.x, world.x, 1);
  TickAfter(10);
  EXPECT_EQ(ToastText(root), u"");
}

TEST_F(TipTest, AFailedCentringFromTheTitleToastsOnce) {
  {
    MutexLock lock(g_targetRegistry.mutex);
    // The ship has to be in the registry but without a position, so that the centring is tried and
    // fails.
    g_targetRegistry.GetOrCreate(kShip);  // known, without a position
  }
  MapTips* tip = NewTip(100, 300, kShip, true);
  TapIn(tip, MapTips::kCollapseId);
  TapIn(tip, MapTips::kTitleId);
  TickAfter(10);
  TickAfter(10);
  EXPECT_EQ(ToastText(root), u"定位失败");
  // These ticks add up to 3200, long enough for the toast to go. A tip that tried again on each
  // tick would keep raising it.
  for (int i = 0; i < 320; ++i) TickAfter(10);
  EXPECT_EQ(ToastText(root), u"");
}

TEST_F(TipTest, DraggingShowsInTheLayersFields) {
  MapTips* tip = NewTip(100, 300, kShip, true);
  const RectF before = tip->Fields().frame;
  const PointF body = InTip(tip, MapTips::kCardId).Center();
  // Pressed on the card's top band and moved: the tip follows the drag.
  root.OnMouseDown(body.x, before.top + 8 * kU);
  for (int i = 1; i <= 10; ++i) {
    clock_.AdvanceMs(10);
    root.OnMouseMove(body.x + float(i) * 4, before.top + 8 * kU);
  }
  EXPECT_EQ(tip->Fields().dragging, 1);
  root.OnMouseUp(body.x + 40, before.top + 8 * kU);
  EXPECT_EQ(tip->Fields().dragging, 0);
  // The pointer moves 40 pixels in all. Asking for more than 20 leaves room for travel spent
  // before the drag takes hold.
  EXPECT_GT(tip->Fields().frame.left, before.left + 20);
}

}  // namespace
}  // namespace Velmar
