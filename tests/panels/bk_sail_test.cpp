// The two-value panel's signed values, arrows and units, and the sailing-data
// block's hooks over the real own ship and playback mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "panels/bk_parallel.h"
#include "panels/bk_sail.h"
#include "tests/panels/panel_fixture.h"
#include "tests/support/tree_picture.h"

namespace Velmar::test {
namespace {

// The fixture adds a colour counter to the panel tests. A test sets the row's fields or the own
// ship first and draws second, because the sailing block fills its rows while drawing. Then it
// reads the row's fields, its drawn texts or the image.
class BkSailTest : public PanelTest {
 protected:
  // Counts the reddish or greenish pixels (the arrows, drawn over the
  // panel's background) in the right half of the row.
  static int CountColour(Image& image, UI::BkParallel& row, bool red) {
    // The frame is relative to the pack, so the pack's origin is added to get image rows.
    const RectF f = row.pack.rootGroup().frame;
    int n = 0;
    for (int y = int(row.pack.originY + f.top); y < int(row.pack.originY + f.bottom); ++y) {
      for (int x = int(kWidth / 2); x < int(kWidth); ++x) {
        const Pixel p = At(image, x, y);
        const int own = red ? p.r : p.g;
        const int other = red ? p.g : p.r;
        // Grey and white text has nearly equal channels and fails both margins. A pixel of 40,
        // 200, 60 counts as green, since 200 exceeds 40 + 60 and 60 + 40.
        if (own > other + 60 && own > p.b + 40) ++n;
      }
    }
    return n;
  }
};

TEST_F(BkSailTest, SignedValuesShowOneDecimalAndTheirArrow) {
  auto* row = Add(new UI::BkParallel(0));
  row->signed2 = true;
  struct Case {
    const char* text;
    const char* shown;
    int arrow;  // 0 none, 2 right, 3 left
  };
  // Dashes and zero all read as 0.0 without an arrow. Otherwise the sign picks the arrow: -12.34
  // is cut to -12.3 and points left, 5 gains a decimal and points right.
  const Case cases[] = {{"-.-", "0.0", 0},      {"--.--", "0.0", 0}, {"0.00", "0.0", 0},
                        {"-12.34", "-12.3", 3}, {"5", "5.0", 2},     {"150.0", "150.0", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    row->value2 = c.text;
    Image image;
    Draw(image);
    EXPECT_TRUE(Has(Texts(*row), c.shown));
    // Both colours are counted for each case, so an arrow of the wrong direction fails as well as
    // a missing one. Up to 20 stray pixels are tolerated.
    EXPECT_EQ(CountColour(image, *row, false) > 20, c.arrow == 2);
    EXPECT_EQ(CountColour(image, *row, true) > 20, c.arrow == 3);
  }
}

TEST_F(BkSailTest, UnitsOnlyWithATextAndAKnownPlacement) {
  auto* row = Add(new UI::BkParallel(0));
  row->value1 = "12.0";
  struct Case {
    const char* unit;
    int32_t placement;
    bool drawn;
  };
  // Placements 0 to 2 draw the unit. The values just outside, 3 and -1, leave it out even though
  // the text is there.
  for (const Case& c : {Case{"", 1, false}, Case{"kn", 0, true}, Case{"kn", 1, true}, Case{"kn", 2, true},
                        Case{"kn", 3, false}, Case{"kn", -1, false}}) {
    SCOPED_TRACE(std::string(c.unit) + std::to_string(c.placement));
    row->unit1 = c.unit;
    row->unit1Placement = c.placement;
    Image image;
    Draw(image);
    EXPECT_EQ(Has(Texts(*row), "kn"), c.drawn);
  }
}

TEST_F(BkSailTest, AnEmptyPanelDrawsNothing) {
  UI::BkParallel row;
  row.pack.rootGroup().frame = RectF{0, 0, 100, 0};
  Image image;
  ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(row.pack, 100, 100, image));
  EXPECT_TRUE(row.drawnTexts.empty());
  // Alpha 0 on the top edge shows that not even a background was painted for a row of zero height.
  EXPECT_EQ(At(image, 50, 0).a, 0);
}

TEST_F(BkSailTest, HeadingAndRateOfTurnRow) {
  auto* sail = Add(new UI::BkSail());
  UI::BkParallel& row = *sail->headingRow();
  struct Case {
    uint16_t heading;
    int16_t rot;
    uint8_t source;
    const char* value1;
    const char* unit1;
    const char* shown2;
    const char16_t* label1;
  };
  // Headings are hundredths of a degree and are shown up to 35900; 35901 already gives dashes. The
  // rate of turn is the reading times 0.6, so 250 gives 150.0 and -6500 gives -3900.0.
  const Case cases[] = {
      {500, 250, 1, "05.0", "°", "150.0", u"HDG(AIS)"},
      {36000, -250, 1, "---", "°", "-150.0", u"HDG(AIS)"},  // the unit stays from before
      {0, 0, 1, "00.0", "°", "0.0", u"HDG(AIS)"},
      {35900, 7000, 1, "359.0", "°", "0.0", u"HDG(AIS)"},
      {35901, -6500, 1, "---", "°", "-3900.0", u"HDG(AIS)"},
      // GPS sentences give neither a heading nor a rate of turn: what the
      // record holds is not theirs.
      {500, 250, 2, "---", "°", "---", u"HDG(GPS)"},
      {0, 0, 0, "---", "°", "---", u"HDG(---)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value1);
    Own own;
    own.heading = c.heading;
    own.rot = c.rot;
    own.source = c.source;
    SetOwn(own);
    Image image;
    Draw(image);
    EXPECT_EQ(row.label1, c.label1);
    EXPECT_EQ(row.value1, c.value1);
    EXPECT_EQ(row.unit1, c.unit1);
    // With no second unit, the rate of turn is the last text drawn.
    EXPECT_EQ(Texts(row).back(), c.shown2);
    EXPECT_EQ(row.label2, u"ROT(AIS)");
    EXPECT_TRUE(row.unit2.empty());
  }
  EXPECT_EQ(row.unit1Placement, 1);
  EXPECT_EQ(row.unit2Placement, 1);
}

TEST_F(BkSailTest, RateOfTurnTagBySourceFixAndPlayback) {
  auto* sail = Add(new UI::BkSail());
  UI::BkParallel& row = *sail->headingRow();
  SetOwn(Own{});
  struct Case {
    uint8_t rotSource;
    const char16_t* label2;
  };
  // The tag follows rotSource, not the source of the fix; 2 and 7 share one tag.
  for (const Case& c : {Case{0, u"ROT(AIS)"}, Case{1, u"ROT(设备)"}, Case{2, u"ROT(推算)"}, Case{7, u"ROT(推算)"}}) {
    {
      MutexLock lock(g_ownShip.mutex);
      g_ownShip.rotSource = c.rotSource;
    }
    Image image;
    Draw(image);
    EXPECT_EQ(row.label2, c.label2) << int(c.rotSource);
  }
  {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.time = 0;  // no fix: the heading still shows its source
  }
  Image image;
  Draw(image);
  EXPECT_EQ(row.label2, u"ROT(---)");
  EXPECT_EQ(row.label1, u"HDG(GPS)");
  // The record still has no fix here, so playback takes precedence over both the missing fix and
  // the heading's source.
  History::SetPlaybackMode(true, Now());
  Draw(image);
  EXPECT_EQ(row.label1, u"HDG(历史)");
  EXPECT_EQ(row.label2, u"ROT(历史)");
}

// Only a current fix says how the ship moves now; a value it left out is not
// available either.
TEST_F(BkSailTest, WithoutACurrentFixNothingOfTheMotion) {
  auto* sail = Add(new UI::BkSail());
  struct Case {
    int64_t ageS;  // -1: no fix
    const char* heading;
    const char* course;
  };
  // A fix of 29 s still counts and one of 30 s does not. A stale fix keeps its ROT tag, while no
  // fix at all loses it.
  for (const Case& c : {Case{29, "HDG(AIS) ROT(AIS) 05.0 ° 150.0", "COG SOG 10.0 ° 10.0 kn"},
                        Case{30, "HDG(AIS) ROT(AIS) --- ° ---", "COG SOG --- ° --- kn"},
                        Case{-1, "HDG(AIS) ROT(---) --- ° ---", "COG SOG --- ° --- kn"}}) {
    SCOPED_TRACE(c.ageS);
    // An age of -1 cannot be set as an age, so it becomes 0 here and the record's time is zeroed
    // below.
    SetOwn(
        Own{.ageS = std::max<int64_t>(c.ageS, 0), .sog = 5144, .cog = 1000, .heading = 500, .rot = 250, .source = 1});
    if (c.ageS < 0) {
      MutexLock lock(g_ownShip.mutex);
      g_ownShip.record.time = 0;
    }
    Image image;
    Draw(image);
    auto joined = [](const std::vector<std::string>& texts) {
      std::string out;
      for (const std::string& t : texts) out += (out.empty() ? "" : " ") + t;
      return out;
    };
    EXPECT_EQ(joined(Texts(*sail->headingRow())), c.heading);
    EXPECT_EQ(joined(Texts(*sail->courseRow())), c.course);
  }
}

TEST_F(BkSailTest, CourseAndSpeedRow) {
  auto* sail = Add(new UI::BkSail());
  UI::BkParallel& row = *sail->courseRow();
  struct Case {
    uint16_t cog;
    uint16_t sog;
    const char* value1;
    const char* value2;
  };
  // Speeds are millimetres a second: 5144 x 3.6 / 1852 is 10.0 kn. 52576 is the last speed shown
  // and 35990 the last course, and each value turns to dashes on its own.
  const Case cases[] = {{500, 5144, "05.0", "10.0"},
                        {35990, 52577, "359.9", "---"},
                        {35991, 52577, "---", "---"},
                        {35900, 52576, "359.0", "102.2"},
                        {0, 0, "00.0", "0.0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value1);
    Own own;
    own.cog = c.cog;
    own.sog = c.sog;
    SetOwn(own);
    Image image;
    Draw(image);
    EXPECT_EQ(row.label1, u"COG");
    EXPECT_EQ(row.label2, u"SOG");
    EXPECT_EQ(row.value1, c.value1);
    EXPECT_EQ(row.value2, c.value2);
    EXPECT_EQ(row.unit1, "°");
    EXPECT_EQ(row.unit2, "kn");
    EXPECT_EQ(row.unit1Placement, 0);
    EXPECT_EQ(row.unit2Placement, 2);
    // The speed row is unsigned, so it never takes the signed format with its arrows.
    EXPECT_FALSE(row.signed2);
  }
}

}  // namespace
}  // namespace Velmar::test
