// Ship and point cards drawn headless in the day, dusk and night schemes and
// held against reference pictures in tests/screens/info/data (see
// tests/support/image_compare.h for the tolerance and how to accept a new
// picture): a ship card with known values on both pages (both switches on,
// its arrows shown), the same ship card of an unknown target on both pages,
// and point cards with and without an own fix.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/chart_view_params.h"
#include "layers/layer_conventions.h"
#include "layers/overlay_sink.h"
#include "nav/target_registry.h"
#include "screens/info/item_group.h"
#include "tests/screens/info/card_fixture.h"
#include "tests/support/image_compare.h"
#include "ui/color_scheme.h"

namespace Velmar {
namespace {

using test::Rmc;
using test::TargetReport;
using UI::ItemView;

constexpr uint32_t kKnown = 413990001;
constexpr uint32_t kUnknown = 413990002;
const char* const kSchemes[] = {"day", "dusk", "night"};
constexpr float kCellW = 280;
constexpr float kCellH = 135;

class CardPictureTest : public test::CardTest {
 protected:
  // A card in a root of its own at column, row of the sheet.
  ItemView* Place(int column, int row, bool ship, uint32_t mmsi) {
    auto r = std::make_unique<uiRoot>();
    r->rootGroup().frame = RectF{0, 0, kCellW, kCellH};
    r->originX = float(column) * kCellW;
    r->originY = float(row) * kCellH;
    auto* card = new ItemView();
    card->id = 11;
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 8});
    card->SetLeftAnchor(a);
    card->SetTopAnchor(a);
    card->SetSize(ship ? test::kShipCardWidthUnits : test::kPointCardWidthUnits,
                  ship ? test::kShipCardHeightUnits : test::kPointCardHeightUnits, 1);
    EXPECT_TRUE(r->AddView(card));
    if (ship) {
      card->SetShip(mmsi);
    } else {
      card->SetPoint();
    }
    EXPECT_EQ(r->Layout(), 0u);
    sheet_.push_back(std::move(r));
    return card;
  }

  void Hold(const std::string& name) {
    Image image;
    ASSERT_TRUE(image.Create(int(3 * kCellW), int(2 * kCellH)));
    Canvas canvas;
    ASSERT_TRUE(canvas.BeginImage(image));
    canvas.BeginDraw();
    canvas.Clear(Color(120, 140, 150));
    for (auto& r : sheet_) r->Draw(&canvas);
    EXPECT_EQ(canvas.SavedStateCount(), 0u);
    canvas.EndDraw();
    testdata::ExpectMatchesReferenceIn(image, "tests/screens/info/data", name);
  }

  void TearDown() override {
    for (auto& r : sheet_) r->RemoveView(0, true);
    sheet_.clear();
    CardTest::TearDown();
  }

  std::vector<std::unique_ptr<uiRoot>> sheet_;
};

TEST_F(CardPictureTest, ShipAndPointCards) {
  // Own ship at 30 N 120 E, 10 kn north; the target 2 nm ahead crossing
  // westwards at 12 kn.
  Feed(Rmc(18000000, 72000000, 10, 0));
  Feed(TargetReport(kKnown, 18012000, 72006000, 120, 2700, 268));
  {
    MutexLock lock(g_targetRegistry.mutex);
    Target* t = g_targetRegistry.Find(kKnown);
    t->length = 1899;
    t->width = 323;
    t->draught = 10400;
    t->time = Now() - 95;
    std::snprintf(t->callSign, sizeof t->callSign, "%s", "BPAB7");
  }
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(kSchemes[scheme]);
    UI::SetColorScheme(scheme);
    ItemView* motion = Place(0, 0, true, kKnown);
    motion->arrowState = 0;
    for (uint32_t id : {UI::ItemGroup::kCpaSwitchId, UI::ItemGroup::kBcrSwitchId}) {
      uiView* s = sheet_.back()->FindView(id);
      s->OnClick(s, 0, 0);
    }
    ChartViewParams view;
    view.viewportWidth = 1000;
    view.viewportHeight = 1000;
    OverlayRecorder sink;
    GlobalCpaRequests()->DrawRequests(g_targetRegistry, sink, view, LayerMetrics{0.2f, 1.0f});

    ItemView* particulars = Place(1, 0, true, kKnown);
    particulars->page = 1;
    particulars->ShowGroups(false);
    particulars->arrowState = 2;
    Place(2, 0, true, kUnknown);
    ItemView* unknownParticulars = Place(2, 1, true, kUnknown);
    unknownParticulars->page = 1;
    unknownParticulars->ShowGroups(false);

    const PointD ahead = GeoToWorld(120.01, 30.02);
    ItemView* point = Place(0, 1, false, ItemView::kNone);
    point->pointX = ahead.x;
    point->pointY = ahead.y;
    Hold(std::string("ship_cards_") + kSchemes[scheme]);
    sheet_.clear();  // the cards drop their requests as their roots go
  }
  UI::SetColorScheme(0);
}

TEST_F(CardPictureTest, PointCardWithoutOwnFix) {
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(kSchemes[scheme]);
    UI::SetColorScheme(scheme);
    ItemView* point = Place(0, 0, false, ItemView::kNone);
    point->arrowState = 0;
    Hold(std::string("point_card_unknown_") + kSchemes[scheme]);
    sheet_.clear();
  }
  UI::SetColorScheme(0);
}

}  // namespace
}  // namespace Velmar
