// Draws the painter's sample sheet headless, in the day, dusk and night
// palettes side by side, and holds it against the stored reference picture
// tests/s52/data/painter_sheet.png: symbols at 0, 90 and 180 degrees, colour
// fills, a linear and a staggered pattern, light sectors, a complex line round
// a bend and simple lines (see image_compare.h for the tolerance and how to
// accept a new picture).

#include <gtest/gtest.h>

#include <string>

#include "core/geometry_i.h"
#include "s52/canvas.h"
#include "s52/colour_adjusters.h"
#include "s52/image.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "tests/support/image_compare.h"
#include "tests/support/painter_support.h"

namespace Velmar {
namespace {

// The offsets in DrawPanel are laid out by hand for this size, and the sheet is three panels wide,
// 960 x 380. Changing either value changes the picture and so calls for a new reference.
constexpr int kPanelWidth = 320;
constexpr int kPanelHeight = 380;

// Colours are matched by position: entry n of each palette belongs to entry n of the names. LANDA,
// the last of the 13, is "200,185,125" by day and "14,10,8" at night, so a name added in the
// middle needs a value at the same place in all three tables. BOYLAT01 and RESTRCT1 also place
// other symbols by name, which puts nested drawing on the sheet: the mark at 700 sits halfway
// along the 1400 units of the line style.
const char* kSheetLibrary = R"json({
  "version": 1,
  "colors": {
    "names": ["CHBLK", "CHWHT", "CHRED", "CHGRN", "CHMGD", "CHGRD", "LITRD", "LITGN", "LITYW", "OUTLW",
              "DEPDW", "DEPVS", "LANDA"],
    "tables": [
      {"palette": 0, "colors": ["10,10,10", "215,235,240", "240,80,100", "100,225,90", "195,70,195", "125,135,140",
                                "240,80,100", "100,225,90", "245,215,70", "10,10,10",
                                "215,235,240", "120,180,235", "200,185,125"]},
      {"palette": 1, "colors": ["55,60,60", "70,78,80", "80,30,35", "35,75,30", "75,58,80", "55,60,60",
                                "80,30,35", "35,75,30", "80,72,25", "10,10,10",
                                "8,8,8", "22,35,48", "45,40,28"]},
      {"palette": 2, "colors": ["30,34,35", "38,40,42", "60,18,10", "22,34,8", "52,18,52", "30,34,35",
                                "60,18,10", "22,34,8", "42,34,10", "8,8,8",
                                "8,8,8", "4,5,20", "14,10,8"]}
    ]
  },
  "symbols": [
    {"name": "TOPCAN01", "pivot": "0,0", "strokes": [
      {"pen": "255,CHBLK,1", "brush": "255,CHGRN", "path": "M-70,-140;L70,-140,70,0,-70,0;Z"}]},
    {"name": "BOYLAT01", "pivot": "0,0", "strokes": [
      {"pen": "255,CHBLK,1", "brush": "255,CHRED", "path": "M-160,0;L-90,-320,90,-320,160,0;Z"},
      {"pen": "255,CHBLK,2", "path": "M-260,0;L260,0"},
      {"at": "0,-360", "symbolName": "TOPCAN01"}]},
    {"name": "ARROW001", "pivot": "0,0", "strokes": [
      {"pen": "255,CHBLK,2", "path": "M0,0;L520,0"},
      {"pen": "255,CHBLK,1", "brush": "255,CHMGD", "path": "M500,-120;L720,0,500,120;Z"},
      {"pen": "255,CHBLK,1", "brush": "255,CHWHT", "path": "E-70,-70,70,70"}]},
    {"name": "FLARE001", "pivot": "0,0", "strokes": [
      {"pen": "255,CHBLK,1", "brush": "255,LITYW", "path": "M0,0;C-140,-200,-90,-420,0,-460;C90,-420,140,-200,0,0;Z"}]},
    {"name": "DIAMOND0", "pivot": "0,0", "strokes": [
      {"pen": "255,CHGRD,1", "path": "M0,-100;L100,0,0,100,-100,0;Z"}]},
    {"name": "DOT00001", "pivot": "0,0", "strokes": [{"brush": "255,CHMGD", "path": "E-50,-50,50,50"}]},
    {"name": "TMARK001", "pivot": "0,0", "strokes": [
      {"pen": "255,CHMGD,2", "path": "M0,0;L0,-220"},
      {"pen": "255,CHMGD,2", "path": "M-110,-220;L110,-220"}]}
  ],
  "linestyles": [
    {"name": "RESTRCT1", "pivot": "0,0", "strokes": [
      {"pen": "255,CHMGD,2", "path": "M0,0;L1400,0"},
      {"at": "700,0", "symbolName": "TMARK001"}]}
  ],
  "patterns": [
    {"name": "DIAMOND1", "pivot": "0,0", "fillType": 1, "spaceType": 0, "horzMin": 240, "horzMax": 240,
     "vertMin": 240, "vertMax": 240, "strokes": [{"pen": "255,CHGRD,1", "path": "M0,-100;L100,0,0,100,-100,0;Z"}]},
    {"name": "DOTSTAG1", "pivot": "0,0", "fillType": 2, "spaceType": 0, "horzMin": 300, "horzMax": 300,
     "vertMin": 200, "vertMax": 200, "strokes": [{"brush": "255,CHMGD", "path": "E-50,-50,50,50"}]}
  ]
})json";

// Looks the name up in the library and then takes that entry from the painter's current table, so
// the result depends on the palette selected before the call. The alpha stored in the table is
// replaced by the argument. With no table or no such entry the result is black, which keeps the
// drawing going.
Color Named(const PresLib& lib, const S52Painter& painter, const char* name, uint8_t alpha = 255) {
  const Color* c = painter.colorTable ? painter.colorTable->At(lib.colors.IndexOf(name)) : nullptr;
  return c ? Color(c->r, c->g, c->b, alpha) : Color(0, 0, 0, alpha);
}

// Clears first, so one geometry can serve for several areas. The four corners are given once,
// without repeating the first to close the ring.
void AddRect(GeometryI& g, int left, int top, int right, int bottom) {
  g.Clear();
  g.AddPoint(left, top);
  g.AddPoint(right, top);
  g.AddPoint(right, bottom);
  g.AddPoint(left, bottom);
}

// One panel of the sheet with its top-left corner at x0.
void DrawPanel(const PresLib& lib, S52Painter& painter, Canvas& canvas, int x0) {
  const auto index = [&](const char* name) { return lib.symbols.Find(name); };
  // Paired with the Restore at the end. Without it this panel's clip would still be in force when
  // the next panel is drawn beside it.
  canvas.Save();
  canvas.ClipRect(RectF{float(x0), 0, float(x0 + kPanelWidth), float(kPanelHeight)});
  // The painter's range names the last column and row, while the canvas clip above takes the outer
  // edge. For the second panel that is columns 320 to 639 here against an edge at 640 there.
  painter.clip = PainterClipRange{x0, 0, x0 + kPanelWidth - 1, kPanelHeight - 1};

  // Colour fills: the water, a land area, and a half-transparent shallow patch.
  GeometryI area;
  AddRect(area, x0, 0, x0 + kPanelWidth, kPanelHeight);
  InstAC fill;
  // Instructions carry a colour as a 16-bit index into the library's names, not as a colour value,
  // so the same instruction follows the palette.
  fill.colour = int16_t(lib.colors.IndexOf("DEPDW"));
  painter.FillArea(area, fill);
  const IntPoint land[5] = {{x0 + 250, 300}, {x0 + 320, 280}, {x0 + 320, 380}, {x0 + 200, 380}, {x0 + 215, 340}};
  painter.FillPolygon(land, 5, Named(lib, painter, "LANDA"));
  AddRect(area, x0 + 10, 300, x0 + 120, 370);
  fill.colour = int16_t(lib.colors.IndexOf("DEPVS"));
  // Set only now, so the water above was filled with the instruction's default alpha. The patch
  // ends at x0 + 120, clear of the land that starts at x0 + 200, and so blends with water alone.
  fill.alpha = 128;
  painter.FillArea(area, fill);

  // Symbols at 0, 90 and 180 degrees.
  const int32_t rotations[3] = {0, 90, 180};
  for (int i = 0; i < 3; ++i) {
    painter.DrawSymbol(index("BOYLAT01"), x0 + 30 + i * 45, 60, rotations[i]);
    painter.DrawSymbol(index("ARROW001"), x0 + 180 + i * 55 - (i == 2 ? 0 : 0), 45 + (i == 1 ? 25 : 0), rotations[i]);
  }

  // A linear and a staggered pattern.
  const IntPoint linear[4] = {{x0 + 12, 100}, {x0 + 150, 100}, {x0 + 150, 170}, {x0 + 12, 170}};
  painter.PatternFillPolygon(linear, 4, lib.patterns.Find("DIAMOND1"));
  // One corner is cut off, so the pattern has to follow a slanted edge as well as straight ones.
  const IntPoint staggered[5] = {{x0 + 170, 100}, {x0 + 308, 100}, {x0 + 308, 170}, {x0 + 200, 170}, {x0 + 170, 140}};
  painter.PatternFillPolygon(staggered, 5, lib.patterns.Find("DOTSTAG1"));
  // Drawn after the fill, so the line lies over the pattern's edge. The third argument picks the
  // line style: 0 here, 1 and 2 for the dashed and dotted lines further down.
  painter.DrawPolyline(linear, 4, 0, 1.0f, Named(lib, painter, "CHGRD"));

  // A light with three sectors: red, green and one drawn in black.
  const int lx = x0 + 70, ly = 255;
  // One instruction is reused for the three sectors, so each call must be preceded by new limits,
  // radius and colour. The different radii keep neighbouring arcs apart.
  InstSEC sector;
  sector.arcRadius = 9;
  sector.sector1 = 200;
  sector.sector2 = 290;
  sector.colour = int16_t(lib.colors.IndexOf("LITRD"));
  painter.DrawLightSector(lx, ly, sector, 0.0);
  sector.sector1 = 290;
  // The end is smaller than the start: this sector runs through 0, from 290 to 20, and is 90
  // degrees wide. It joins the red one at 290 and the black one at 20, and 80 to 200 stays empty.
  sector.sector2 = 20;
  sector.arcRadius = 11;
  sector.colour = int16_t(lib.colors.IndexOf("LITGN"));
  painter.DrawLightSector(lx, ly, sector, 0.0);
  sector.sector1 = 20;
  sector.sector2 = 80;
  sector.arcRadius = 7;
  sector.colour = int16_t(lib.colors.IndexOf("CHBLK"));
  painter.DrawLightSector(lx, ly, sector, 0.0);
  // Drawn after the sectors at the same point, so the flare lies on top of their lines.
  painter.DrawSymbol(index("FLARE001"), lx, ly, 45);

  // A complex line round a bend, and dashed and dotted simple lines.
  const IntPoint bend[4] = {{x0 + 150, 270}, {x0 + 215, 200}, {x0 + 260, 235}, {x0 + 310, 190}};
  painter.DrawComplexLine(bend, 4, lib.linestyles.Find("RESTRCT1"));
  const IntPoint dashed[2] = {{x0 + 150, 290}, {x0 + 310, 290}};
  painter.DrawPolyline(dashed, 2, 1, 2.0f, Named(lib, painter, "CHBLK"));
  const IntPoint dotted[3] = {{x0 + 20, 290}, {x0 + 60, 290}, {x0 + 110, 350}};
  painter.DrawPolyline(dotted, 3, 2, 2.0f, Named(lib, painter, "CHRED"));
  canvas.Restore();
}

// Returns nothing because the ASSERT macros need a void function. A failed one leaves only this
// function, and the caller still goes on to the comparison.
void DrawSheet(const PresLib& lib, Image& image) {
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  canvas.Clear(Color(255, 255, 255, 255));
  for (uint8_t palette = 0; palette < 3; ++palette) {
    // A new painter for each palette, so no image rendered in the previous colours can be reused.
    S52Painter painter;
    painter.library = &lib;
    painter.SelectPalette(palette);
    // A missing palette falls back to the day table, which would otherwise show up only as a wrong
    // picture.
    ASSERT_EQ(painter.colorTable->paletteId, palette);
    painter.Begin(&canvas);
    DrawPanel(lib, painter, canvas, palette * kPanelWidth);
    painter.End();
  }
  canvas.EndDraw();
}

TEST(PainterSheetTest, MatchesTheReferencePicture) {
  // Keyed by palette number: dusk and night get an adjuster, day has none.
  const ColourAdjusterMap adjusters{{1, DarkPaletteAdjuster}, {2, DarkPaletteAdjuster}};
  PresLib lib;
  std::string error;
  ASSERT_TRUE(testdata::LoadLibraryJson(kSheetLibrary, lib, &error, &adjusters)) << error;
  Image actual;
  ASSERT_TRUE(actual.Create(3 * kPanelWidth, kPanelHeight));
  DrawSheet(lib, actual);

  testdata::ExpectMatchesReference(actual, "painter_sheet");
}

}  // namespace
}  // namespace Velmar
