/*
 * Checks the texts that plan rows and meeting cards show, the overlay of a picked ship's card, and
 * the hook through which meeting rows get their cards. The text functions are static and work from
 * plain records, so tables of cases are enough for them. The overlay is checked by drawing a root
 * into an image and reading one pixel. The last two tests change global state, namely the picked
 * ship, the card maker and the chart screens, and put it back at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/geodesy.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "app/chart_screens.h"
#include "panels/bk_meeting_item.h"
#include "screens/info/info_screens.h"
#include "screens/info/meeting_card.h"
#include "screens/info/pilot_view.h"
#include "tests/support/temp_folder.h"
#include "ui/color_scheme.h"
#include "ui/root.h"

namespace UI {
namespace {

using Velmar::ShipPlan;

TEST(PilotViewTest, CellTexts) {
  // A POSIX zone counts westward, so CST-8 is eight hours ahead of UTC. Time 1700000000 is 22:13
  // UTC on 14 November and shows as 06:13 on the 15th. Without a fixed zone the expected texts
  // would depend on the machine.
  Velmar::testdata::ScopedEnv zone("TZ", "CST-8");
  struct Case {
    const char* what;
    std::vector<std::string> pilots;
    std::string startPos, endPos;
    int64_t planTime;
    const char16_t *pilotsText, *berths, *time;
  };
  // An empty end berth drops the dash as well, but an empty start berth keeps it, as in -B2. One
  // pilot with an empty name counts as no pilots.
  const Case cases[] = {
      {"two pilots and both berths", {"A", "B"}, "A1", "B2", 1700000000, u"A,B", u"A1-B2", u"2023-11-15 06:13"},
      {"no pilots", {}, "A1", "B2", 0, u"---", u"A1-B2", u"1970-01-01 08:00"},
      {"one empty pilot name", {""}, "A1", "", 0, u"---", u"A1", u"1970-01-01 08:00"},
      {"no end berth", {"张三"}, "外锚地", "", 1700000000, u"张三", u"外锚地", u"2023-11-15 06:13"},
      {"a time the C library cannot convert", {"A"}, "", "B2", std::numeric_limits<int64_t>::max(), u"A", u"-B2", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShipPlan plan;
    plan.pilots = c.pilots;
    plan.startPos = c.startPos;
    plan.endPos = c.endPos;
    plan.planTime = c.planTime;
    EXPECT_EQ(PilotView::PilotsText(plan), c.pilotsText);
    EXPECT_EQ(PilotView::BerthsText(plan), c.berths);
    EXPECT_EQ(PilotView::TimeText(plan), c.time);
  }
}

TEST(MeetingCardTest, LimitAndSizeTexts) {
  // The cases are written in knots and the record holds metres a second: 8 kn is about 4.12 m/s.
  constexpr double kKn = Velmar::kMetresPerNm / 3600;  // m/s
  struct Case {
    int32_t maxKind;
    double maxKn;
    int32_t minKind;
    double minKn;
    const char16_t* text;
  };
  // Kind 2 gives a limit with a number and kind 0 gives none. Kind 1 on either side makes the
  // whole text unrestricted, even beside a numbered limit. A kind outside 0 to 2 leaves just the
  // label, whatever the other side holds. A lower limit of 120 kn is left out as if there were
  // none.
  const Case cases[] = {
      {2, 8, 2, 4, u"安全速度：<8.0kn,>4.0kn"}, {2, 8, 0, 4, u"安全速度：<8.0kn"}, {2, 8, 2, 120, u"安全速度：<8.0kn"},
      {0, 0, 2, 120, u"安全速度：-.-"},         {0, 0, 2, 4, u"安全速度：>4.0kn"}, {0, 0, 0, 0, u"安全速度：-.-"},
      {0, 0, 1, 0, u"安全速度：不限制"},        {1, 0, 0, 0, u"安全速度：不限制"}, {1, 0, 2, 4, u"安全速度：不限制"},
      {2, 8, 1, 0, u"安全速度：不限制"},        {3, 8, 2, 4, u"安全速度："},       {2, 8, -1, 4, u"安全速度："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maxKind << "/" << c.minKind << " " << c.minKn);
    Velmar::ShipMeeting::ShipInfo ship;
    // The upper limit comes from ownWaits and the lower one from ownFirst.
    ship.ownWaits = {c.maxKind, c.maxKn * kKn};
    ship.ownFirst = {c.minKind, c.minKn * kKn};
    EXPECT_EQ(MeetingCard::LimitsText(ship), c.text);
  }
  // Sizes are rounded to one decimal, so 32.26 shows as 32.3. Two unknown sizes share a single
  // dash group.
  struct Size {
    double lengthM, widthM;
    const char16_t* text;
  };
  // AIS reports 0 for a dimension it does not know.
  const Size sizes[] = {{189.9, 32.26, u"船舶尺寸：189.9 x 32.3"},
                        {0, 0, u"船舶尺寸：---"},
                        {189.9, 0, u"船舶尺寸：189.9 x ---"},
                        {0, 32.26, u"船舶尺寸：--- x 32.3"}};
  for (const Size& c : sizes) {
    Velmar::ShipMeeting::ShipInfo ship;
    ship.lengthM = c.lengthM;
    ship.widthM = c.widthM;
    EXPECT_EQ(MeetingCard::SizeText(ship), c.text);
  }
}

// The colour at a pixel of a picture.
Velmar::Color PixelAt(Velmar::Image& image, int x, int y) {
  Velmar::ImageLock lock;
  EXPECT_TRUE(lock.Lock(&image));
  // A pixel is four bytes in the order blue, green, red, alpha, so the indexes are turned round
  // for Color. Rows are stepped by the stride, which may be more than four times the width.
  const uint8_t* p = lock.data + size_t(y) * lock.stride + size_t(x) * 4;
  return Velmar::Color(p[2], p[1], p[0], p[3]);
}

TEST(MeetingCardTest, APickedShipShowsTheHoverOverlayWithoutThePointer) {
  constexpr uint32_t kShip = 415000001;
  SetColorScheme(0);
  Velmar::uiRoot root;
  root.rootGroup().frame = Velmar::RectF{0, 0, 300, 100};
  auto* card = new MeetingCard();
  card->id = 7;
  Velmar::uiAnchor a;
  Velmar::uiAnchor::MakeWithOffset(a, 0, Velmar::uiEdgeRef::Of(Velmar::kUiRootGroupId, 0), Velmar::uiLength{0, 10});
  card->SetLeftAnchor(a);
  card->SetTopAnchor(a);
  // The size is in units, not pixels: at 50 by 15 pixels the card would end at 60, 25 and never
  // reach the pixel sampled below.
  card->SetSize(50, 15, 1);
  card->colors[2] = Velmar::Color(255, 0, 0, 255);  // hover: opaque red
  card->info.mmsi = kShip;
  ASSERT_TRUE(root.AddView(card));
  card->Build();
  ASSERT_EQ(root.Layout(), 0u);
  // Each call draws into a fresh image cleared to black, so nothing of an earlier paint can be
  // left at the sampled pixel.
  auto paint = [&] {
    Velmar::Image image;
    EXPECT_TRUE(image.Create(300, 100));
    Velmar::Canvas canvas;
    EXPECT_TRUE(canvas.BeginImage(image));
    canvas.BeginDraw();
    canvas.Clear(Velmar::Color(0, 0, 0));
    root.Draw(&canvas);
    canvas.EndDraw();
    return PixelAt(image, 240, 70);  // inside the card, below its texts
  };
  {
    // The block ends the lock before painting, which leaves the mutex free for the drawing.
    Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
    Velmar::g_targetRegistry.pickedMmsi = Velmar::kNoMmsi;
  }
  // Black here shows that the card paints nothing at this pixel by itself, so the red below can
  // only come from the pick.
  EXPECT_EQ(paint(), Velmar::Color(0, 0, 0));
  {
    Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
    Velmar::g_targetRegistry.pickedMmsi = kShip;
  }
  EXPECT_EQ(paint(), Velmar::Color(255, 0, 0));
  Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
  Velmar::g_targetRegistry.pickedMmsi = Velmar::kNoMmsi;
}

}  // namespace
}  // namespace UI

namespace UI {
namespace {

TEST(MeetingCardTest, TheMeetingRowsMakeTheseCardsOnceRegistered) {
  RegisterInfoScreens();
  BkMeetingItem row;
  row.record.mmsi = 415000009;
  row.record.label = "OCEAN STAR";
  row.record.kind = 2;
  row.Build();
  // The cast tells a MeetingCard from any other view that might stand under the card's id.
  auto* card = dynamic_cast<MeetingCard*>(row.pack.FindView(BkMeetingItem::kCardId));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->info.mmsi, 415000009u);
  EXPECT_NE(row.pack.FindView(MeetingCard::kGlyphId), nullptr);
  EXPECT_NE(row.pack.FindView(MeetingCard::kNameId), nullptr);
  EXPECT_NE(row.pack.FindView(MeetingCard::kRowsId), nullptr);
  // The maker and the screens are global, so they are cleared for the tests that run after this
  // one.
  SetMeetingCardMaker(nullptr);
  Velmar::TheChartScreens() = Velmar::ChartScreens{};
}

}  // namespace
}  // namespace UI
