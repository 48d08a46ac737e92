// A synthetic cell drawn headless through the real painter, the program's
// own presentation library and dictionary and the conditional symbology
// procedures, installed as the engine installs them: into 256-pixel tiles by
// the tile pass and by the view pass over them, by day and by night, held
// against stored pictures; and the four tiles of a square against the square
// drawn as one tile.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "chart/cs_context.h"
#include "chart/cs_lights.h"
#include "chart/cs_table.h"
#include "chart/draw_margin.h"
#include "chart/label_target.h"
#include "chart/pass_painter.h"
#include "chart/portrayal_rules.h"
#include "chart/render_context.h"
#include "chart/s57_draw_c.h"
#include "chart/s57_draw_t.h"
#include "chart/vec_file.h"
#include "core/draw_transform.h"
#include "core/engine_state.h"
#include "core/label_declutter.h"
#include "s52/colour_adjusters.h"
#include "s52/display_settings.h"
#include "s52/inst.h"
#include "s52/inst_parser.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "tests/chart/draw_test_support.h"
#include "tests/support/image_compare.h"
#include "tests/support/painter_support.h"

namespace Velmar {
namespace {

using namespace testdata;

constexpr int32_t kSquare = 512;
constexpr int32_t kTile = 256;

// S-57 object classes and attribute codes of the cell.
enum : int32_t { kBoylat = 17, kDepare = 42, kDepcnt = 43, kLndare = 71, kLights = 75, kResare = 112 };
enum : int32_t { kSeaare = 119, kSoundg = 129, kTopmar = 144, kWrecks = 159 };
enum : int32_t { kBoyshp = 4, kCatwrk = 71, kColour = 75, kDrval1 = 87, kDrval2 = 88, kLitchr = 107 };
enum : int32_t { kObjnam = 116, kRestrn = 131, kSectr1 = 136, kSectr2 = 137, kSigper = 142, kTopshp = 171 };
enum : int32_t { kValdco = 174, kValnmr = 178, kValsou = 179, kWatlev = 187 };

// Tile (column, row) of the square, rows counted from the top: world
// centimetres as pixels, y upwards.
void UseTile(int32_t column, int32_t row, int32_t size) {
  UseIdentityTransform();
  g_drawTransform.fwd[2] = -double(column) * kTile;
  g_drawTransform.fwd[4] = -1;
  g_drawTransform.fwd[5] = kSquare - double(row) * kTile;
  g_drawTransform.inv[2] = double(column) * kTile;
  g_drawTransform.inv[4] = -1;
  g_drawTransform.inv[5] = kSquare - double(row) * kTile;
  RenderRect = RectI{0, 0, size, size};
  RenderRectWide = RectI{-2, -2, size + 2, size + 2};
  RenderRotation = 0;
  g_drawTransform.ScreenToWorldBox(RenderRect, RenderWorldBox);
}

// A point of the square (pixels, y down) in world units.
IntPoint W(int32_t x, int32_t y) { return IntPoint{x, kSquare - y}; }

std::vector<IntPoint> Ring(std::vector<IntPoint> pixels) {
  for (IntPoint& p : pixels) p = W(p.x, p.y);
  return pixels;
}

// Counts the pixels of a tile that differ from the square's pixels under it
// by more than a little in any channel.
int CountDifferences(Image& tile, Image& square, int32_t column, int32_t row) {
  int differing = 0;
  for (int y = 0; y < kTile; ++y) {
    for (int x = 0; x < kTile; ++x) {
      const Color a = PixelAt(tile, x, y);
      const Color b = PixelAt(square, x + column * kTile, y + row * kTile);
      if (std::abs(a.r - b.r) > 8 || std::abs(a.g - b.g) > 8 || std::abs(a.b - b.b) > 8) ++differing;
    }
  }
  return differing;
}

class ChartPassPictureTest : public ::testing::TestWithParam<uint8_t> {
 protected:
  static void SetUpTestSuite() {
    // The library and dictionary files beside the program's resources, with
    // the night palettes darkened as the program starts them.
    programFolder_ = new std::string(g_programFolder);
    g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
    SetColourAdjusters({{1, DarkPaletteAdjuster}, {2, DarkPaletteAdjuster}});
    InitPresentationLibrary();
    InstallPortrayalRules();
  }
  static void TearDownTestSuite() {
    SetConditionalProcedures({});
    S57DrawT::Instance().lightDescription = nullptr;
    S57DrawC::Instance().lightDescription = nullptr;
    ShutdownPresentationLibrary();
    SetColourAdjusters({});
    g_programFolder = *programFolder_;
    delete programFolder_;
  }

  void SetUp() override {
    ASSERT_TRUE(PresentationLibraryLoaded());
    lib_ = LoadedPresLib();
    settings_.displayCategory = 3;  // soundings are of the category "Other"
    for (const int group : {21, 23, 26, 29}) settings_.textGroups[group] = true;
    settings_.safetyContour = 10;
    settings_.dateTestOff = true;
    environment_ = CsEnvironment{lib_, LoadedDictionary(), &settings_, nullptr};
    UseCsEnvironment(&environment_);
    CellScaleDenominator = 20000;
    CellScaleFactor = 1;
    BuildCell();
    ASSERT_TRUE(files_.Open(writer_, cell_));
  }
  void TearDown() override { UseCsEnvironment(nullptr); }

  int32_t Lookup(const char* instructions, uint8_t priority, uint8_t category, int32_t viewingGroup) {
    InstList list;
    ParseS52Instructions(instructions, lib_, list);
    return writer_.AddLookup(priority, 0, category, viewingGroup, list, lib_);
  }
  int32_t Group(int32_t objectClass, uint8_t primitive, const char* instructions, uint8_t priority, uint8_t category,
                int32_t viewingGroup) {
    const int32_t lookup = Lookup(instructions, priority, category, viewingGroup);
    return writer_.AddGroup(objectClass, primitive, lookup, lookup);
  }
  void AddArea(int32_t group, std::vector<IntPoint> ring, std::vector<CellWriter::Attribute> attributes,
               std::shared_ptr<const CellGeometry> context = nullptr) {
    CellWriter::Feature f;
    f.edges = {{writer_.AddEdge(Ring(std::move(ring))), 0}};
    f.attributes = std::move(attributes);
    f.context = std::move(context);
    writer_.AddFeature(group, std::move(f));
  }
  void AddPoint(int32_t group, IntPoint at, std::vector<CellWriter::Attribute> attributes,
                std::shared_ptr<const CellGeometry> context = nullptr) {
    CellWriter::Feature f;
    f.position = W(at.x, at.y);
    f.attributes = std::move(attributes);
    f.context = std::move(context);
    writer_.AddFeature(group, std::move(f));
  }

  // Land in the top-left corner; deep water around it; a shallow area whose
  // two arms reach across the tiles' vertical border with deep water between
  // them (its edges lie on the safety contour); a depth contour and soundings
  // across the tile borders; a lit lateral buoy with its topmark; a sector
  // light; a wreck in a restricted area; and names.
  void BuildCell() {
    const int32_t land = Group(kLndare, 3, "AC(LANDA);TX(OBJNAM,1,2,3,'15118',-1,-1,CHBLK,26)", 1, 1, 12010);
    AddArea(land, {{0, 0}, {180, 0}, {120, 120}, {0, 160}, {0, 0}}, {{kObjnam, "Kettle Island"}});
    // The shallow area's outline is also the deep area's inner ring: one
    // shared edge, on the safety contour.
    const int32_t depths = Group(kDepare, 3, "CS(DEPARE01)", 1, 1, 13030);
    const int32_t outer =
        writer_.AddEdge(Ring({{180, 0}, {512, 0}, {512, 512}, {0, 512}, {0, 160}, {120, 120}, {180, 0}}));
    const int32_t shallowEdge = writer_.AddEdge(Ring(
        {{150, 300}, {400, 300}, {400, 470}, {150, 470}, {150, 430}, {340, 430}, {340, 340}, {150, 340}, {150, 300}}));
    CellWriter::Feature deep;
    deep.edges = {{outer, 0}, {shallowEdge, 0}};
    deep.ringSizes = {1, 1};
    deep.attributes = {{kDrval1, "10"}, {kDrval2, "20"}};
    writer_.AddFeature(depths, std::move(deep));
    CellWriter::Feature shallow;
    shallow.edges = {{shallowEdge, 0}};
    shallow.attributes = {{kDrval1, "2"}, {kDrval2, "5"}};
    auto safety = std::make_shared<CellGeometryKind4>();
    safety->nibbles = {2};  // across its one edge lies water of 10 m
    safety->values = {10.0};
    shallow.context = safety;
    writer_.AddFeature(depths, std::move(shallow));
    const int32_t contour = Group(kDepcnt, 2, "CS(DEPCNT02)", 5, 3, 33020);
    CellWriter::Feature c;
    c.edges = {{writer_.AddEdge(Ring({{20, 200}, {256, 236}, {490, 200}})), 0}};
    c.attributes = {{kValdco, "5"}};
    writer_.AddFeature(contour, std::move(c));

    const int32_t soundings = Group(kSoundg, 1, "CS(SOUNDG02)", 6, 3, 33010);
    CellWriter::Feature s;
    for (const auto& [x, y, depthCm] :
         {std::tuple{256, 90, 340}, std::tuple{250, 110, 1270}, std::tuple{262, 110, 85}, std::tuple{256, 256, 2050},
          std::tuple{100, 258, 730}, std::tuple{103, 252, 690}, std::tuple{420, 255, 1510}, std::tuple{258, 380, 455},
          std::tuple{60, 400, 1880}, std::tuple{470, 40, 960}}) {
      s.soundings.push_back(CellWriter::Sounding{W(x, y), depthCm, 0});
    }
    writer_.AddFeature(soundings, std::move(s));

    const IntPoint buoyAt{300, 180};
    const int32_t buoy = Group(kBoylat, 1, "SY(BOYLAT13);TE('%s','OBJNAM',2,1,2,'15110',-1,-1,CHBLK,21)", 8, 2, 17010);
    AddPoint(buoy, buoyAt, {{kBoyshp, "1"}, {kColour, "4,3,4"}, {kObjnam, "No 2"}});
    const int32_t topmark = Group(kTopmar, 1, "CS(TOPMAR01)", 4, 2, 27020);
    auto floating = std::make_shared<CellGeometryKind1>();
    floating->onFloatingObject = 1;
    AddPoint(topmark, buoyAt, {{kTopshp, "1"}, {kColour, "4"}}, floating);
    const int32_t lights = Group(kLights, 1, "CS(LIGHTS05)", 8, 2, 27070);
    AddPoint(lights, buoyAt, {{kColour, "4"}, {kLitchr, "2"}, {kSigper, "4"}});
    AddPoint(lights, {230, 330},
             {{kColour, "3"}, {kLitchr, "2"}, {kSigper, "6"}, {kSectr1, "200"}, {kSectr2, "330"}, {kValnmr, "10"}});

    const int32_t restricted = Group(kResare, 3, "CS(RESARE02)", 5, 2, 26010);
    AddArea(restricted, {{330, 30}, {490, 30}, {490, 150}, {330, 150}, {330, 30}}, {{kRestrn, "7"}});
    const int32_t wreck = Group(kWrecks, 1, "CS(WRECKS02)", 4, 3, 34050);
    auto under = std::make_shared<CellGeometryKind3>();
    under->depthsM = {10.0};
    AddPoint(wreck, {420, 100}, {{kCatwrk, "2"}, {kValsou, "3.5"}, {kWatlev, "3"}}, under);
    const int32_t sea = Group(kSeaare, 3, "TX(OBJNAM,1,2,3,'15110',0,0,CHBLK,26)", 3, 2, 21060);
    AddArea(sea, {{0, 300}, {140, 300}, {140, 512}, {0, 512}, {0, 300}}, {{kObjnam, "Pelorin Bay"}});
  }

  void Prepare(S52Painter& painter, Canvas& canvas, const RectI& clip) {
    painter.library = lib_;
    painter.SelectPalette(GetParam());
    painter.pixelSize = 0.2f;
    painter.symbolScale = 1;
    painter.UpdateDashMetrics();
    painter.Begin(&canvas);
    painter.clip = PainterClipRange{clip.left, clip.top, clip.right, clip.bottom};
  }

  // The tile pass as the renderer runs it: the painter reaching 15 mm and
  // 2 pixels beyond the tile, patterns on one grid across the tiles.
  void DrawTilePass(Canvas& canvas, int32_t column, int32_t row, int32_t size) {
    S52Painter painter;
    const int32_t m = 75;
    Prepare(painter, canvas, RectI{-m - 2, -m - 2, size + m + 2, size + m + 2});
    painter.patternOriginX = -int64_t(column) * kTile;
    painter.patternOriginY = -int64_t(row) * kTile;
    S52PassPainter pass(painter);
    UseTile(column, row, size);
    S57DrawT tile;
    tile.painter = &pass;
    tile.lightDescription = CsLitdsn;
    tile.UseSettings(&settings_);
    SoundingMargin(pass, tile.soundingBounds);
    tile.CollectCell(cell_);
    tile.DrawCollected();
    tile.Reset();
    painter.End();
  }

  void DrawViewPass(Canvas& canvas) {
    S52Painter painter;
    Prepare(painter, canvas, RectI{0, 0, kSquare, kSquare});
    S52PassPainter pass(painter);
    LabelPainter labels;
    labels.Bind(&canvas);
    LabelPainterTarget target(labels);
    LabelDeclutter declutter;
    declutter.Reset();
    UseTile(0, 0, kSquare);
    S57DrawC view;
    view.painter = &pass;
    view.lightDescription = CsLitdsn;
    view.UseSettings(&settings_);
    view.CollectCell(cell_);
    view.DrawCollected(target, declutter, painter.colorTable);
    view.Reset();
    labels.Bind(nullptr);
    painter.End();
  }

  Color Background() {
    S52Painter painter;
    painter.library = lib_;
    painter.SelectPalette(GetParam());
    const Color* c = painter.colorTable != nullptr ? painter.colorTable->Find("NODTA") : nullptr;
    return c != nullptr ? Color(c->r, c->g, c->b, 255) : Color(0, 0, 0, 255);
  }

  static std::string* programFolder_;
  const PresLib* lib_ = nullptr;
  DisplaySettings settings_;
  CsEnvironment environment_;
  CellWriter writer_{PlainCellOptions()};
  CellFiles files_;
  VECFile cell_;
};

std::string* ChartPassPictureTest::programFolder_ = nullptr;

TEST_P(ChartPassPictureTest, FourTilesMatchTheSquareDrawnAsOneTile) {
  settings_.declutterSoundings = false;
  ImageCanvas square(kSquare, kSquare, Background());
  DrawTilePass(square.canvas, 0, 0, kSquare);
  square.Finish();
  for (int32_t row = 0; row < 2; ++row) {
    for (int32_t column = 0; column < 2; ++column) {
      SCOPED_TRACE("tile " + std::to_string(column) + "," + std::to_string(row));
      ImageCanvas tile(kTile, kTile, Background());
      DrawTilePass(tile.canvas, column, row, kTile);
      tile.Finish();
      EXPECT_LE(CountDifferences(tile.image, square.image, column, row), 8);
    }
  }
}

TEST_P(ChartPassPictureTest, TilesAndTheViewPassOverThemMatchTheReference) {
  ImageCanvas view(kSquare, kSquare, Background());
  for (int32_t row = 0; row < 2; ++row) {
    for (int32_t column = 0; column < 2; ++column) {
      ImageCanvas tile(kTile, kTile, Color(0, 0, 0, 0));
      DrawTilePass(tile.canvas, column, row, kTile);
      tile.Finish();
      view.canvas.DrawImageAt(tile.image, float(column * kTile), float(row * kTile), 1);
    }
  }
  DrawViewPass(view.canvas);
  view.Finish();
  ExpectMatchesReferenceIn(view.image, "tests/chart/data", GetParam() == 0 ? "chart_passes_day" : "chart_passes_night");
}

INSTANTIATE_TEST_SUITE_P(Palettes, ChartPassPictureTest, ::testing::Values(uint8_t{0}, uint8_t{2}));

}  // namespace
}  // namespace Velmar
