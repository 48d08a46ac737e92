// Map tips and meeting cards drawn headless in the day, dusk and night
// schemes and held against reference pictures in tests/screens/info/data
// (see tests/support/image_compare.h): a pinned ship tip with two plan rows,
// a collapsed ship tip and a point tip; meeting cards of the situations 1 to
// 4 with the three status dots, the last one the picked ship.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "layers/layer_conventions.h"
#include "nav/target_registry.h"
#include "screens/info/meeting_card.h"
#include "tests/screens/info/tip_fixture.h"
#include "tests/support/image_compare.h"
#include "ui/color_scheme.h"

namespace Velmar {
namespace {

using test::Rmc;
using test::TargetReport;
using UI::MapTips;

constexpr uint32_t kShip = 416000001;
const char* const kSchemes[] = {"day", "dusk", "night"};

class TipPictureTest : public test::TipTest {
 protected:
  void Hold(int width, int height, const std::string& name) {
    root.rootGroup().frame = RectF{0, 0, float(width), float(height)};
    root.Layout();
    Image image;
    Paint(image);
    testdata::ExpectMatchesReferenceIn(image, "tests/screens/info/data", name);
  }
  testdata::ScopedEnv zone_{"TZ", "CST-8"};
};

TEST_F(TipPictureTest, ShipTipWithPlanRowsCollapsedTipAndPointTip) {
  Feed(Rmc(18000000, 72000000, 10, 0));
  Feed(TargetReport(kShip, 18012000, 72006000, 120, 2700, 268));
  {
    MutexLock lock(g_targetRegistry.mutex);
    std::snprintf(g_targetRegistry.Find(kShip)->name, 21, "%s", "OCEAN STAR");
  }
  OnPlanMessage(Plans(kShip, 1700003600, 1700010800));
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(kSchemes[scheme]);
    UI::SetColorScheme(scheme);
    root.RemoveView(0, true);
    root.rootGroup().frame = RectF{0, 0, 800, 600};
    // A chart 20 m a pixel around the own ship, so the point lies near.
    const PointD own = GeoToWorld(120, 30);
    MainChart().ChangeView([&](ChartViewParams& v) {
      v.scalePxPerM = 0.05;
      v.CenterOnWorldPoint(own.x, own.y);
    });
    MapTips* ship = NewTip(0, 200, kShip, true);
    TapIn(ship, MapTips::kPinId);
    MapTips* collapsed = NewTip(300, 200, kShip, true);
    TapIn(collapsed, MapTips::kCollapseId);
    NewTip(300, 200, kShip, false);
    root.OnMouseMove(799, 599);  // the pointer away from every button
    Hold(600, 340, std::string("map_tips_") + kSchemes[scheme]);
  }
  UI::SetColorScheme(0);
}

// A card in a root of its own (as each list row has its pack) at (left, top).
UI::MeetingCard* AddMeetingCard(std::vector<std::unique_ptr<uiRoot>>& roots, float left, float top, int situation,
                                bool statusA, bool statusB, uint32_t mmsi) {
  auto root = std::make_unique<uiRoot>();
  root->rootGroup().frame = RectF{0, 0, 310, 85};
  root->originX = left;
  root->originY = top;
  auto* card = new UI::MeetingCard();
  card->id = 20;
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 0});
  card->SetLeftAnchor(a);
  card->SetTopAnchor(a);
  card->SetSize(60, 15, 1);
  // The colours the meeting row hands over: fill, text, hover, pressed.
  card->colors[0] = Color(75, 73, 59, 232);
  card->colors[1] = Color(255, 255, 255, 255);
  card->colors[2] = Color(0, 162, 232, 200);
  card->colors[3] = Color(0, 120, 232, 200);
  card->info.mmsi = mmsi;
  card->info.label = "VESSEL " + std::to_string(situation);
  card->info.lengthM = 120 + 20 * situation;
  card->info.widthM = 20.25 + situation;
  card->info.kind = situation;
  card->info.hasMeeting = statusA;
  card->info.danger = statusB;
  card->info.ownWaits = {2, 8 * kMetresPerNm / 3600};
  card->info.ownFirst = {situation % 2 == 0 ? 2 : 0, 4 * kMetresPerNm / 3600};
  EXPECT_TRUE(root->AddView(card));
  card->Build();
  EXPECT_EQ(root->Layout(), 0u);
  roots.push_back(std::move(root));
  return card;
}

TEST_F(TipPictureTest, MeetingCardsOfEverySituation) {
  {
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.pickedMmsi = 417000004;
  }
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(kSchemes[scheme]);
    UI::SetColorScheme(scheme);
    std::vector<std::unique_ptr<uiRoot>> roots;
    AddMeetingCard(roots, 10, 10, 1, true, false, 417000001);
    AddMeetingCard(roots, 320, 10, 2, false, true, 417000002);
    AddMeetingCard(roots, 10, 95, 3, false, false, 417000003);
    AddMeetingCard(roots, 320, 95, 4, true, true, 417000004);
    Image image;
    ASSERT_TRUE(image.Create(630, 180));
    Canvas canvas;
    ASSERT_TRUE(canvas.BeginImage(image));
    canvas.BeginDraw();
    canvas.Clear(Color(120, 140, 150));
    for (auto& r : roots) r->Draw(&canvas);
    canvas.EndDraw();
    testdata::ExpectMatchesReferenceIn(image, "tests/screens/info/data",
                                       std::string("meeting_cards_") + kSchemes[scheme]);
  }
  UI::SetColorScheme(0);
}

}  // namespace
}  // namespace Velmar
