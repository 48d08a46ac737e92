/*
 * Draws symbols from a small JSON library onto 40 x 40 images and checks single pixels, which
 * tests placement, rotation, colour lookup and calls between symbols on the final picture. The
 * fixture loads the library before each test, and its Draw helper finds a symbol, fills in the
 * parameters, draws the strokes and finishes the canvas, which has to happen before pixels are
 * read. The parameters it leaves at their defaults make 20 symbol units one pixel.
 */
#include "s52/symbol_stroke.h"

#include <gtest/gtest.h>

#include "s52/pres_lib.h"
#include "tests/support/painter_support.h"

namespace Velmar {
namespace {

using testdata::ImageCanvas;
using testdata::PixelAt;

const char* kLibrary = R"json({
  "version": 1,
  "colors": {"names": ["CHBLK", "CHRED", "CHGRN"],
             "tables": [{"palette": 0, "colors": ["0,0,0", "255,0,0", "0,200,0"]}]},
  "symbols": [
    {"name": "ELLIPSE1", "pivot": "0,0", "strokes": [{"brush": "255,CHRED", "path": "E100,-50,500,50"}]},
    {"name": "NOCOLOUR", "pivot": "0,0", "strokes": [{"pen": "128,NOSUCH,5", "path": "M0,0;L400,0"}]},
    {"name": "DOT00001", "pivot": "0,0", "strokes": [{"brush": "255,CHGRN", "path": "E-40,-40,40,40"}]},
    {"name": "CALLER01", "pivot": "0,0", "strokes": [{"at": "200,0", "symbolName": "DOT00001"}]}
  ],
  "linestyles": [], "patterns": []
})json";

class SymbolStrokeTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a usable library.
  void SetUp() override { ASSERT_TRUE(testdata::LoadLibraryJson(kLibrary, lib_)); }

  // Draws the named symbol with its pivot at (20, 30) of a 40 x 40 image.
  void Draw(ImageCanvas& target, const char* name, float sine, float cosine) {
    const Symbol* symbol = lib_.symbols.At(lib_.symbols.Find(name));
    // Leaves only this helper, not the calling test.
    ASSERT_NE(symbol, nullptr);
    SymbolDrawParams p;
    p.library = &lib_;
    p.pivot = symbol->pivot;
    p.canvas = &target.canvas;
    p.colorTable = lib_.colors.Table(0);
    p.origin = PointF{20, 30};
    p.sine = sine;
    p.cosine = cosine;
    DrawSymbolStrokes(p, symbol->strokes);
    target.Finish();
  }

  PresLib lib_;
};

TEST(TransformSymbolPointsTest, ScalesFromThePivotAndTurnsCounterClockwise) {
  const int16_t point[2] = {1200, 1000};
  float out[2];
  // The point is 200 units right of the pivot, which at pixel size 0.2 is 10 pixels, so x becomes
  // 50 + 10. With sine 1 the same 10 pixels point up, and y becomes 60 - 10.
  TransformSymbolPoints(ShortPoint{1000, 1000}, point, 1, out, PointF{50, 60}, 1.0f, 0.2f, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(out[0], 60);
  EXPECT_FLOAT_EQ(out[1], 60);
  TransformSymbolPoints(ShortPoint{1000, 1000}, point, 1, out, PointF{50, 60}, 1.0f, 0.2f, 1.0f, 0.0f);
  EXPECT_FLOAT_EQ(out[0], 50);
  EXPECT_FLOAT_EQ(out[1], 50);
  // Symbol scale 2 and pixel size 0.4 cancel out.
  TransformSymbolPoints(ShortPoint{1000, 1000}, point, 1, out, PointF{0, 0}, 2.0f, 0.4f, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(out[0], 10);
}

TEST_F(SymbolStrokeTest, EllipseCentreTurnsButItsAxesStayOnTheCanvas) {
  // Centre 15 pixels right of the pivot, 20 x 5 pixels; turned by 90 degrees
  // the centre moves 15 pixels up and the ellipse stays wide.
  ImageCanvas target(40, 40);
  Draw(target, "ELLIPSE1", 1.0f, 0.0f);
  EXPECT_EQ(PixelAt(target.image, 20, 15), Color(255, 0, 0, 255));
  // 7 pixels beside the centre is inside the half width of 10. The next check, 5 pixels below the
  // centre, is outside the half height of 2.5 and would be covered if the axes had turned too.
  EXPECT_EQ(PixelAt(target.image, 27, 15).a, 255);
  EXPECT_EQ(PixelAt(target.image, 20, 20).a, 0);
  EXPECT_EQ(PixelAt(target.image, 20, 30).a, 0);
}

TEST_F(SymbolStrokeTest, PenWithUnknownColourDrawsBlackWithItsAlpha) {
  ImageCanvas target(40, 40);
  Draw(target, "NOCOLOUR", 0.0f, 1.0f);
  const Color c = PixelAt(target.image, 30, 30);
  EXPECT_EQ(c.r, 0);
  EXPECT_EQ(c.g, 0);
  EXPECT_EQ(c.b, 0);
  // Allows one step of rounding in the blending.
  EXPECT_NEAR(c.a, 128, 1);
}

TEST_F(SymbolStrokeTest, SymbolCallsCarryScaleAndRotation) {
  ImageCanvas plain(40, 40);
  Draw(plain, "CALLER01", 0.0f, 1.0f);
  EXPECT_EQ(PixelAt(plain.image, 30, 30), Color(0, 200, 0, 255));
  ImageCanvas turned(40, 40);
  Draw(turned, "CALLER01", 1.0f, 0.0f);
  // The call at 200 units lies 10 pixels right of the pivot, and a quarter turn puts it 10 pixels
  // above. The old place must be clear.
  EXPECT_EQ(PixelAt(turned.image, 20, 20), Color(0, 200, 0, 255));
  EXPECT_EQ(PixelAt(turned.image, 30, 30).a, 0);
}

TEST_F(SymbolStrokeTest, PathRunningPastItsValuesStopsWithoutDrawing) {
  StrokeList strokes;
  auto path = std::make_unique<SkPath>();
  // Filled in by hand, because the text loader takes the point count from the values and would
  // keep both lists in step.
  path->pen = SkPath::Pen{255, "CHBLK", 3, 1, 0};
  path->commands = {'M', 'L', 3};
  path->coords = {0, 0, 200, 0};  // L announces three points, none follows
  strokes.push_back(std::move(path));
  // A null entry in the list has to be skipped.
  strokes.push_back(nullptr);
  ImageCanvas target(40, 40);
  SymbolDrawParams p;
  p.library = &lib_;
  p.canvas = &target.canvas;
  p.colorTable = lib_.colors.Table(0);
  p.origin = PointF{20, 20};
  DrawSymbolStrokes(p, strokes);
  p.colorTable = nullptr;  // no colour table: nothing at all
  // The first symbol is the red ellipse, which would leave visible pixels if drawn, so the single
  // count below covers both calls.
  DrawSymbolStrokes(p, lib_.symbols.At(0)->strokes);
  target.Finish();
  EXPECT_EQ(testdata::CountCovered(target.image, 0), 0);
}

}  // namespace
}  // namespace Velmar
