// The style pickers' grid measure, taps, hiding and an empty table, over
// style tables filled in place (names only); and the pickers drawn headless
// with the program's presentation library and its default style tables by
// day and by night, held against pictures in tests/screens/routes/data.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "layers/symbol_table.h"
#include "s52/canvas.h"
#include "s52/display_settings.h"
#include "s52/image.h"
#include "s52/pres_lib_loader.h"
#include "screens/routes/style_pickers.h"
#include "tests/support/image_compare.h"
#include "tests/support/painter_support.h"
#include "tests/ui/list_host.h"
#include "ui/color_scheme.h"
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

// The four pickers side by side: the point grid with a selected cell and a
// long name, point styles as rows, lines framed red, areas with a row chosen.
TEST_F(StylePickersTest, PicturesWithTheRealSymbolsByDayAndNight) {
  const bool wasLoaded = PresentationLibraryLoaded();
  ASSERT_TRUE(wasLoaded || testdata::LoadProgramLibrary());
  ASSERT_EQ(LoadDefaultSymbolTables(), 3);
  g_pointStyles.entries[3]->name = "一个名字很长的点样式";
  testui::ListHost h;
  h.root.rootGroup().frame = RectF{0, 0, 1000, 600};
  auto* grid = h.Add(new UI::uiPointStyleList(), RectF{10, 10, 390, 590});
  auto* points = h.Add(new UI::uiSymbolList(1), RectF{400, 10, 590, 590});
  auto* lines = h.Add(new UI::uiSymbolList(2), RectF{600, 10, 790, 590});
  auto* areas = h.Add(new UI::uiSymbolList(3), RectF{800, 10, 990, 590});
  for (uiList* list : std::initializer_list<uiList*>{grid, points, lines, areas}) list->Reload();
  h.root.Layout();
  grid->Tap(2);
  lines->error = true;
  areas->Tap(1);
  EXPECT_EQ(grid->items.size(), 1u);
  EXPECT_EQ(points->model->Count(), 26u);
  // Point rows: at least 8 units, else the symbols' height and 2 units.
  float w = 0, noSymbol = 0, anchor = 0;
  points->model->ItemSize(0, &w, &noSymbol);
  points->model->ItemSize(5, &w, &anchor);
  EXPECT_FLOAT_EQ(noSymbol, 8 / kUiDefaultScale);
  EXPECT_GT(anchor, 8 / kUiDefaultScale);
  const std::pair<const char*, int32_t> schemes[] = {{"style_pickers_day", 0}, {"style_pickers_night", 2}};
  for (const auto& [name, scheme] : schemes) {
    UI::SetColorScheme(scheme);
    SetChartPalette(uint8_t(scheme));
    Image picture;
    ASSERT_TRUE(picture.Create(1000, 600));
    Canvas canvas;
    ASSERT_TRUE(canvas.BeginImage(picture));
    canvas.BeginDraw();
    canvas.Clear(Color(75, 73, 59));
    h.root.Draw(&canvas);
    canvas.EndDraw();
    canvas.ReleaseResources();
    testdata::ExpectMatchesReferenceIn(picture, "tests/screens/routes/data", name);
  }
  UI::SetColorScheme(0);
  SetChartPalette(0);

  // Twelve styles: cells of 76 pixels in three rows, two in the last.
  g_pointStyles.byName.clear();
  g_pointStyles.entries.resize(12);
  grid->Reload();
  h.root.Layout();
  ASSERT_EQ(grid->items.size(), 1u);
  uiPack& cells = *grid->items[0];
  const float d = 380.f / 5, rowHeight = d + 2 / kUiDefaultScale;
  for (uint32_t id = 1; id <= 12; ++id) {
    uiView* cell = cells.FindView(id);
    ASSERT_NE(cell, nullptr) << id;
    EXPECT_FLOAT_EQ(cell->frame.left - cells.rootGroup().frame.left, float((id - 1) % 5) * d) << id;
    EXPECT_FLOAT_EQ(cell->frame.top - cells.rootGroup().frame.top, float((id - 1) / 5) * rowHeight) << id;
  }
  EXPECT_EQ(cells.FindView(13), nullptr);
  if (!wasLoaded) ShutdownPresentationLibrary();
}

}  // namespace
}  // namespace Velmar::test
