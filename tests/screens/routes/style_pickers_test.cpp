// The style pickers' grid measure, taps, hiding and an empty table, over
// style tables filled in place (names only).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "layers/symbol_table.h"
#include "screens/routes/style_pickers.h"
#include "ui/root.h"

namespace Velmar::test {
namespace {

class StylePickersTest : public ::testing::Test {
 public:
  void TearDown() override {
    for (SymbolTable* t : {&g_pointStyles, &g_lineStyles, &g_areaStyles}) {
      t->entries.clear();
      t->byName.clear();
    }
  }
  static void Fill(SymbolTable& table, int n) {
    table.entries.clear();
    for (int i = 0; i < n; ++i) {
      auto style = std::make_unique<SymbolStyle>();
      style->name = "s" + std::to_string(i);
      table.entries.push_back(std::move(style));
    }
  }
};

TEST_F(StylePickersTest, TheGridHasARowForEveryFiveStylesAndTheLastMayBeShort) {
  UI::uiPointStyleList grid;
  grid.frame = RectF{0, 0, 500, 400};
  const float gap = 2 / kUiDefaultScale;
  struct Case {
    int styles;
    float rows;
  };
  for (const Case c : {Case{12, 3}, Case{10, 2}, Case{0, 0}, Case{1, 1}}) {
    Fill(g_pointStyles, c.styles);
    float w = 0, h = 0;
    grid.model->ItemSize(0, &w, &h);
    EXPECT_FLOAT_EQ(h, 100 * c.rows + gap * c.rows) << c.styles;
    EXPECT_EQ(grid.model->Count(), 1u);
  }
}

TEST_F(StylePickersTest, ATapClearsTheErrorAndHidingForgetsTheChoice) {
  Fill(g_lineStyles, 3);
  UI::uiSymbolList lines(2);
  std::vector<int32_t> taps;
  lines.onSelect = [&taps](int32_t i) { taps.push_back(i); };
  EXPECT_EQ(lines.model->Count(), 3u);
  lines.error = true;
  lines.Tap(2);
  EXPECT_FALSE(lines.error);
  EXPECT_EQ(lines.selected, 2);
  EXPECT_EQ(taps, std::vector<int32_t>{2});
  lines.error = true;
  lines.Hide();
  EXPECT_FALSE(lines.error);
  EXPECT_EQ(lines.selected, -1);
  EXPECT_EQ(lines.visibility, uiView::kHidden);

  Fill(g_lineStyles, 0);
  EXPECT_EQ(lines.model->Count(), 0u);
  EXPECT_EQ(lines.model->ItemPack(0), nullptr);
  UI::uiSymbolList areas(3);
  float w = 0, h = 0;
  areas.model->ItemSize(0, &w, &h);
  EXPECT_FLOAT_EQ(h, 20 / kUiDefaultScale);
}

}  // namespace
}  // namespace Velmar::test
