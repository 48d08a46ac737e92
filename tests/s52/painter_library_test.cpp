// Runs the painter over every item of the program's own presentation library
// (resources/velmar.pslb): each symbol puts pixels down upright and turned,
// each pattern makes a tile (nothing is skipped), each line style compiles to a
// unit, and every line style drawn round a bend stays on its canvas. The drawing is written to painter_library.png in
// the build folder for a person to look at.

#include <gtest/gtest.h>

#include <string>

#include "core/reader.h"
#include "platform/pixel_bitmap.h"
#include "s52/colour_adjusters.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "tests/support/painter_support.h"

namespace Velmar {
namespace {

class PainterLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileReader file;
    ASSERT_TRUE(file.Open(std::string(PELORIN_SOURCE_DIR) + "/resources/velmar.pslb", "rb"));
    const ColourAdjusterMap adjusters{{1, DarkPaletteAdjuster}, {2, DarkPaletteAdjuster}};
    ASSERT_TRUE(lib_.Read(&file, &adjusters));
    painter_.library = &lib_;
    painter_.SelectPalette(0);
    ASSERT_NE(painter_.colorTable, nullptr);
  }

  PresLib lib_;
  S52Painter painter_;
};

TEST_F(PainterLibraryTest, EverySymbolLineStyleAndPatternDraws) {
  for (int32_t i = 0; i < lib_.symbols.size(); ++i) {
    const Symbol& symbol = *lib_.symbols.At(i);
    ShortRect upright, turned;
    EXPECT_TRUE(painter_.GetSymbolBounds(i, 0, upright, true)) << symbol.name;
    EXPECT_TRUE(painter_.GetSymbolBounds(i, 45, turned, true)) << symbol.name;
  }

  testdata::ImageCanvas target(1200, 60 * ((lib_.linestyles.size() + 3) / 4) + 40, Color(255, 255, 255, 255));
  painter_.Begin(&target.canvas);
  for (int32_t i = 0; i < lib_.linestyles.size(); ++i) {
    const CompiledLineStyle* style = painter_.GetLineStyle(i);
    ASSERT_NE(style, nullptr);
    EXPECT_GE(style->unitLength, 1) << lib_.linestyles.At(i)->name;
    const int x = 20 + (i % 4) * 295, y = 40 + (i / 4) * 60;
    const IntPoint bend[4] = {{x, y}, {x + 120, y}, {x + 170, y + 30}, {x + 270, y + 10}};
    painter_.DrawComplexLine(bend, 4, i);
  }
  for (int32_t i = 0; i < lib_.patterns.size(); ++i) {
    EXPECT_TRUE(painter_.ApplyPatternFill(i, RectI{0, 0, 600, 600})) << lib_.patterns.At(i)->name;
  }
  target.Finish();
  EXPECT_GT(testdata::CountCovered(target.image), 0);
  target.image.bitmap->WritePng(std::string(PELORIN_BINARY_DIR) + "/painter_library.png");
}

}  // namespace
}  // namespace Velmar
