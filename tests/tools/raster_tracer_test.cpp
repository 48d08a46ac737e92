// The tracer that turns the symbol sheet's bitmaps into filled outlines: small
// pictures traced and drawn back through the painter at one pixel per sheet
// pixel land on exactly the pixels they came from, in their colours; the
// colour rule; and the cells it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "tests/support/painter_support.h"
#include "tools/s52_convert/raster_tracer.h"

namespace Velmar {
namespace {

using json = nlohmann::json;

const std::vector<TraceColour> kTable = {
    {"CHBLK", 7, 7, 7}, {"CHWHT", 212, 234, 238}, {"CHRED", 241, 84, 105}, {"CHYLW", 244, 218, 72}};

// A sheet drawn as text, one character a pixel: '.' empty, 'k' black, 'w'
// white, 'r' red, 'y' yellow, 'f' a faint black (alpha 100).
RasterSheet SheetOf(const std::vector<std::string>& rows) {
  RasterSheet sheet;
  sheet.height = int(rows.size());
  sheet.width = int(rows.front().size());
  sheet.rgba.assign(size_t(sheet.width) * size_t(sheet.height) * 4, 0);
  for (int y = 0; y < sheet.height; ++y) {
    for (int x = 0; x < sheet.width; ++x) {
      uint8_t* p = sheet.rgba.data() + (size_t(y) * size_t(sheet.width) + size_t(x)) * 4;
      const char c = rows[size_t(y)][size_t(x)];
      const TraceColour* colour = c == 'w' ? &kTable[1] : c == 'r' ? &kTable[2] : c == 'y' ? &kTable[3] : &kTable[0];
      // Sheet colours a little off the table's, as in the real sheet.
      p[0] = uint8_t(colour->r + 5), p[1] = uint8_t(colour->g + 3), p[2] = uint8_t(colour->b);
      p[3] = c == '.' ? 0 : c == 'f' ? 100 : 255;
    }
  }
  return sheet;
}

// Packs traced strokes as the only symbol of a library over kTable.
bool LibraryWith(const TraceResult& traced, PresLib& lib) {
  json strokes = json::array();
  for (const DrawingStroke& s : traced.strokes) strokes.push_back({{"brush", s.brush}, {"path", s.path}});
  json names = json::array(), colours = json::array();
  for (const TraceColour& c : kTable) {
    names.push_back(c.name);
    colours.push_back(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
  }
  const json doc = {{"version", 1},
                    {"colors", {{"names", names}, {"tables", json::array({{{"palette", 0}, {"colors", colours}}})}}},
                    {"symbols", json::array({{{"name", "TRACED01"}, {"pivot", "0,0"}, {"strokes", strokes}}})},
                    {"linestyles", json::array()},
                    {"patterns", json::array()}};
  return testdata::LoadLibraryJson(doc.dump(), lib);
}

struct OutlineCase {
  const char* what;
  std::vector<std::string> rows;
  int pivotX;
  int pivotY;
  int outlines;
};

TEST(RasterTracerTest, TracedCellsDrawBackOntoTheirOwnPixels) {
  const OutlineCase cases[] = {
      {"one pixel", {"k"}, 0, 0, 1},
      {"a ring round a hole", {"kkkk", "k..k", "kkkk"}, 1, 1, 2},
      {"a frame round another colour", {"kkkk", "kwwk", "kwwk", "kkkk"}, 2, 3, 3},
      {"pixels touching at corners", {"k.k", ".k.", "k.k"}, 1, 1, 5},
      {"a stair and a notch", {"kk..", "kkk.", ".kkk", "kk.k"}, 0, 3, 1},
      {"four colours and faint pixels", {"rryy", "fkww", "kk.w", "yyrf"}, 2, 2, 6},
      {"a pivot outside the cell", {"..k.", ".kk.", "...."}, -5, 9, 1},
  };
  for (const OutlineCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RasterSheet sheet = SheetOf(c.rows);
    const BitmapCell cell{0, 0, sheet.width, sheet.height, c.pivotX, c.pivotY};
    TraceResult traced;
    std::string error;
    ASSERT_TRUE(RasterTracer::Trace(sheet, cell, {kTable[0], kTable[1]}, kTable, traced, error)) << error;
    EXPECT_EQ(traced.outlines, c.outlines);

    PresLib lib;
    ASSERT_TRUE(LibraryWith(traced, lib));
    S52Painter painter;
    painter.library = &lib;
    painter.pixelSize = 0.32f;
    painter.SelectPalette(0);
    ShortRect box;
    ASSERT_TRUE(painter.GetSymbolBounds(0, 0, box, false));
    // A margin round the cell shows that nothing spills out of it.
    testdata::ImageCanvas target(sheet.width + 4, sheet.height + 4);
    painter.Begin(&target.canvas);
    painter.DrawSymbol(0, c.pivotX + 2, c.pivotY + 2, 0);
    target.Finish();
    for (int y = 0; y < target.image.height; ++y) {
      for (int x = 0; x < target.image.width; ++x) {
        const int sx = x - 2, sy = y - 2;
        const bool inside = sx >= 0 && sy >= 0 && sx < sheet.width && sy < sheet.height;
        const uint8_t* want = inside ? sheet.At(sx, sy) : nullptr;
        const Color got = testdata::PixelAt(target.image, x, y);
        const bool wanted = want != nullptr && want[3] >= RasterTracer::kMinAlpha;
        ASSERT_EQ(got.a, wanted ? 255 : 0) << "pixel " << sx << "," << sy;
        if (!wanted) continue;
        const TraceColour* expected = RasterTracer::ChooseColour(want[0], want[1], want[2], {}, kTable);
        EXPECT_EQ(got, Color(uint8_t(expected->r), uint8_t(expected->g), uint8_t(expected->b), 255))
            << "pixel " << sx << "," << sy;
      }
    }
  }
}

TEST(RasterTracerTest, KeepsTheSymbolsOwnColoursUnlessAnotherIsFarNearer) {
  const std::vector<TraceColour> own = {kTable[0], kTable[2]};  // black and red
  struct Case {
    int r, g, b;
    const char* expected;
  };
  const Case cases[] = {
      {250, 56, 56, "CHRED"},    // the sheet's pure red is still the symbol's red
      {60, 50, 50, "CHBLK"},     // a dark shade is black
      {250, 170, 80, "CHRED"},   // yellow is nearer, but not by the margin
      {255, 240, 0, "CHYLW"},    // the sheet's pure yellow: far nearer yellow than red
      {230, 236, 245, "CHWHT"},  // white, which the symbol does not declare, is far nearer
  };
  for (const Case& c : cases) {
    const TraceColour* chosen = RasterTracer::ChooseColour(c.r, c.g, c.b, own, kTable);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->name, c.expected) << c.r << "," << c.g << "," << c.b;
  }
  // Without colours of its own a symbol takes the nearest of the table.
  EXPECT_EQ(RasterTracer::ChooseColour(250, 210, 80, {}, kTable)->name, "CHYLW");
  EXPECT_EQ(RasterTracer::ChooseColour(0, 0, 0, {}, {}), nullptr);
}

TEST(RasterTracerTest, RefusesCellsItCannotTrace) {
  const RasterSheet sheet = SheetOf({"kk..", "kk..", "ffff"});
  struct Case {
    const char* what;
    BitmapCell cell;
    const char* says;
  };
  const Case cases[] = {
      {"beyond the right edge", {2, 0, 3, 2, 0, 0}, "does not lie within"},
      {"above the top", {0, -1, 2, 2, 0, 0}, "does not lie within"},
      {"without size", {0, 0, 0, 2, 0, 0}, "does not lie within"},
      {"only empty and faint pixels", {2, 0, 2, 3, 0, 0}, "no visible pixel"},
      {"a pivot beyond the coordinates", {0, 0, 2, 2, 1100, 0}, "beyond the symbol coordinates"},
  };
  for (const Case& c : cases) {
    TraceResult traced;
    std::string error;
    EXPECT_FALSE(RasterTracer::Trace(sheet, c.cell, {}, kTable, traced, error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
  TraceResult traced;
  std::string error;
  EXPECT_FALSE(RasterTracer::Trace(sheet, {0, 0, 2, 2, 0, 0}, {}, {}, traced, error));

  RasterSheet decoded;
  EXPECT_FALSE(decoded.Decode("not a picture", error));
  EXPECT_EQ(decoded.width, 0);
}

}  // namespace
}  // namespace Velmar
