// Where the settings rows put their label, value, chevron and switch: as
// designed where everything fits, and never on top of each other where it
// does not (a narrow side panel on a screen of large pixels).

#include "screens/settings/settings_rows.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text_util.h"
#include "ui/measure_canvas.h"
#include "ui/switch_view.h"

namespace Velmar::test {
namespace {

// Touching edges count as apart, so a box ending at 280 and one starting at 280 pass. A box
// without positive width overlaps nothing, which lets absent elements through.
bool Disjoint(const RectF& a, const RectF& b) {
  const bool emptyA = !(a.right > a.left), emptyB = !(b.right > b.left);
  return emptyA || emptyB || a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
}

// A box without width passes wherever it lies. Others may stick out by up to half a pixel on each
// side, which leaves room for rounding.
bool Inside(const RectF& inner, const RectF& outer) {
  return !(inner.right > inner.left) || (inner.left >= outer.left - 0.5f && inner.right <= outer.right + 0.5f &&
                                         inner.top >= outer.top - 0.5f && inner.bottom <= outer.bottom + 0.5f);
}

// Checks each of the four boxes against the row body and each of the six pairs against each other.
// The printed numbers follow the array: 0 label, 1 value, 2 chevron, 3 switch.
void ExpectApart(const UI::RowLayout& l) {
  const RectF elements[] = {l.labelBox, l.valueBox, l.chevronBox, l.switchBox};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(Inside(elements[i], l.body)) << i;
    for (size_t j = i + 1; j < 4; ++j) EXPECT_TRUE(Disjoint(elements[i], elements[j])) << i << " " << j;
  }
}

TEST(SettingsRowsTest, LabelAndValueKeepTheirPlaceWhereTheyFitAndNeverMeet) {
  struct Case {
    const char* name;
    std::u16string label, value;
    float widthPx;
    bool accent;
    bool asDesigned;  // label at its place and size, value right-aligned at its size
    bool valueWhole;
  };
  // The last two flags vary separately: at 217 px shrinking is enough and the value stays whole,
  // while at 111 px the label shrinks and the value is cut as well.
  const Case cases[] = {
      {"both fit", u"ROT來源", u"AIS", 300, false, true, true},
      {"an accent bar moves the label", u"WIFI设备", u"10.0.0.7:2000", 300, true, true, true},
      {"a long label without value is not cut at the middle", u"手动设置船首向", u"", 200, false, true, true},
      {"too wide together: both shrink", u"WIFI设备", u"127.0.0.1:10110", 217, true, false, true},
      {"narrow: the value is cut short", u"串口设备", u"COM1:38400", 111, true, false, false},
      {"narrow: a long label shrinks", u"手动设置船首向", u"", 111, false, false, true},
  };
  Canvas& canvas = GetMeasureCanvas().canvas;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UI::BkStNormalItem* row = UI::MakeNormalRow(c.label, UI::kRowGapPx);
    row->value = c.value;
    if (c.accent) row->accentColour = Color(255, 0, 0, 255);
    row->pack.rootGroup().frame = RectF{0, 0, c.widthPx, 41};
    const UI::RowLayout l = row->LayOut(&canvas);
    ExpectApart(l);
    // Stricter than being disjoint: this also fixes the order, value to the left of the chevron.
    EXPECT_LE(l.valueBox.right, l.chevronBox.left);
    EXPECT_EQ(l.label, c.label);  // the label always shows whole
    // The accent bar pushes the label 5 px to the right, also in the rows too narrow for the full
    // text size.
    EXPECT_FLOAT_EQ(l.labelBox.left, c.accent ? 15 : 10);
    if (c.asDesigned) {
      EXPECT_FLOAT_EQ(l.labelSizePx, 20);
      if (!c.value.empty()) {
        EXPECT_FLOAT_EQ(l.valueSizePx, 16);
        // The value ends 20 px before the row's right edge, so at 280 in a 300 px row.
        EXPECT_FLOAT_EQ(l.valueBox.right, c.widthPx - 20);
      }
    } else {
      EXPECT_LT(l.labelSizePx, 20);
      // Shrinking has a floor of half the designed size, 10 of 20 px.
      EXPECT_GE(l.labelSizePx, 10);
    }
    if (c.valueWhole) {
      EXPECT_EQ(l.value, c.value);
    } else {
      ASSERT_FALSE(l.value.empty());
      // A cut value must end in the ellipsis character, so that the reader can tell something is
      // missing.
      EXPECT_EQ(l.value.back(), u'\u2026');
    }
    delete row;
  }
}

TEST(SettingsRowsTest, ASwitchRowsLabelStopsBeforeTheSwitch) {
  Canvas& canvas = GetMeasureCanvas().canvas;
  for (const float width : {300.0f, 160.0f}) {
    SCOPED_TRACE(width);
    UI::BkStSwitchItem* row = UI::MakeSwitchRow(u"显示弯曲矢量线", UI::kGroupGapPx, true);
    row->SetTap([] {});
    row->pack.rootGroup().frame = RectF{0, 0, width, 50};
    ASSERT_EQ(row->pack.Layout(), 0u);
    const UI::RowLayout l = row->LayOut(&canvas);
    ExpectApart(l);
    // The switch keeps its 8 x 5 units, centred in the row below its gap.
    EXPECT_FLOAT_EQ(l.switchBox.right - l.switchBox.left, 40);
    // In a 50 px frame a centre at 30 means the row proper spans 10 to 50, as (10 + 50) / 2 = 30.
    EXPECT_FLOAT_EQ((l.switchBox.top + l.switchBox.bottom) / 2, 30);
    EXPECT_EQ(l.label, u"显示弯曲矢量线");
    // Comparing the two conditions checks both ways: the label must shrink at 160 px and must not
    // at 300 px.
    EXPECT_EQ(l.labelSizePx < 20, width < 300);
    delete row;
  }
}

}  // namespace
}  // namespace Velmar::test
