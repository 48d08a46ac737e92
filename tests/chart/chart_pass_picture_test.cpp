// A synthetic cell drawn headless through the real painter: into 256-pixel
// tiles by the tile pass and by the view pass over them, by day and by
// night, held against stored pictures.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chart/label_target.h"
#include "chart/pass_painter.h"
#include "chart/render_context.h"
#include "chart/s57_draw_c.h"
#include "chart/s57_draw_t.h"
#include "chart/vec_file.h"
#include "core/draw_transform.h"
#include "core/label_declutter.h"
#include "s52/display_settings.h"
#include "s52/inst.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "tests/chart/draw_test_support.h"
#include "tests/support/image_compare.h"
#include "tests/support/painter_support.h"
#include "tests/support/preslib_samples.h"

namespace Velmar {
namespace {

using namespace testdata;

constexpr int32_t kSquare = 512;
constexpr int32_t kTile = 256;

// Tile (column, row) of the square: world centimetres as pixels, y upwards.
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

IntPoint W(int32_t x, int32_t y) { return IntPoint{x, kSquare - y}; }

class ChartPassPictureTest : public ::testing::TestWithParam<uint8_t> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadSamplePresLib(lib_));
    FillDrawDictionary(dictionary_);
    settings_.textGroups[21] = true;
    settings_.declutterSoundings = false;
    BuildCell();
    ASSERT_TRUE(files_.Open(writer_, cell_));
  }

  int16_t Colour(const char* name) { return LookupColourIndex(&lib_, name); }
  std::unique_ptr<InstBS> Fill(const char* colour) {
    auto ac = std::make_unique<InstAC>();
    ac->colour = Colour(colour);
    return ac;
  }
  std::unique_ptr<InstBS> Line(uint8_t pattern, uint8_t width, const char* colour) {
    auto ls = std::make_unique<InstLS>();
    ls->pstyle = pattern;
    ls->width = width;
    ls->colour = Colour(colour);
    return ls;
  }
  int32_t AddLookup(std::vector<std::unique_ptr<InstBS>> insts, uint8_t priority) {
    InstList list;
    for (auto& inst : insts) list.Append(std::move(inst));
    return writer_.AddLookup(priority, 0, 1, 0, list, &lib_);
  }
  void AddArea(int32_t group, std::vector<IntPoint> ring, const char* name = nullptr) {
    for (IntPoint& p : ring) p = W(p.x, p.y);
    CellWriter::Feature f;
    f.edges = {{writer_.AddEdge(ring), 0}};
    if (name) f.attributes = {{kObjnam, name}};
    writer_.AddFeature(group, std::move(f));
  }

  // Depth areas in two shades with a contour between them (plain colours:
  // the depth rules come from the conditional procedures), a patterned and
  // dashed-bordered area, a buoy with its name and a symbolised line across
  // the tile borders.
  void BuildCell() {
    std::vector<std::unique_ptr<InstBS>> deep;
    deep.push_back(Fill("CHWHT"));
    const int32_t deepGroup = writer_.AddGroup(42, 3, AddLookup(std::move(deep), 1), 0);
    AddArea(deepGroup, {{0, 0}, {512, 0}, {512, 512}, {0, 512}, {0, 0}});
    std::vector<std::unique_ptr<InstBS>> shallow;
    shallow.push_back(Fill("CHYLW"));
    const int32_t shallowGroup = writer_.AddGroup(43, 3, AddLookup(std::move(shallow), 2), 0);
    AddArea(shallowGroup, {{40, 300}, {300, 300}, {300, 480}, {40, 480}, {40, 300}});
    std::vector<std::unique_ptr<InstBS>> contour;
    contour.push_back(Line(0, 2, "CHGRD"));
    const int32_t contourGroup = writer_.AddGroup(44, 2, AddLookup(std::move(contour), 3), 0);
    CellWriter::Feature c;
    c.edges = {{writer_.AddEdge(std::vector<IntPoint>{W(20, 200), W(256, 260), W(490, 200)}), 0}};
    writer_.AddFeature(contourGroup, std::move(c));
    std::vector<std::unique_ptr<InstBS>> zone;
    auto ap = std::make_unique<InstAP>();
    ap->pattern = LookupPatternIndex(&lib_, "DIAMOND1");
    zone.push_back(std::move(ap));
    zone.push_back(Line(1, 2, "CHMGD"));
    auto tx = std::make_unique<InstTX>();
    tx->text = "OBJNAM";
    tx->displayGroup = 21;
    tx->hjust = 1;
    tx->vjust = 2;
    tx->colour = Colour("CHBLK");
    zone.push_back(std::move(tx));
    const int32_t zoneLookup = AddLookup(std::move(zone), 5);
    const int32_t zoneGroup = writer_.AddGroup(112, 3, zoneLookup, zoneLookup);
    AddArea(zoneGroup, {{320, 60}, {480, 60}, {480, 220}, {320, 220}, {320, 60}}, "Restricted");
    std::vector<std::unique_ptr<InstBS>> buoy;
    auto sy = std::make_unique<InstSY>();
    sy->symbol = LookupSymbolIndex(&lib_, "BOYLAT13");
    buoy.push_back(std::move(sy));
    auto name = std::make_unique<InstTX>();
    name->text = "OBJNAM";
    name->displayGroup = 21;
    name->xoffs = 2;
    name->colour = Colour("CHBLK");
    buoy.push_back(std::move(name));
    const int32_t buoyLookup = AddLookup(std::move(buoy), 8);
    const int32_t buoyGroup = writer_.AddGroup(17, 1, buoyLookup, buoyLookup);
    for (const auto& [x, y, text] : {std::tuple{256, 256, "No 1"}, std::tuple{150, 100, "No 2"}}) {
      CellWriter::Feature b;
      b.position = W(x, y);
      b.attributes = {{kObjnam, text}};
      writer_.AddFeature(buoyGroup, std::move(b));
    }
    std::vector<std::unique_ptr<InstBS>> route;
    auto lc = std::make_unique<InstLC>();
    lc->lineStyle = LookupLineStyleIndex(&lib_, "NAVARE51");
    route.push_back(std::move(lc));
    const int32_t routeGroup = writer_.AddGroup(52, 2, AddLookup(std::move(route), 6), 0);
    CellWriter::Feature r;
    r.edges = {{writer_.AddEdge(std::vector<IntPoint>{W(10, 400), W(500, 380)}), 0}};
    writer_.AddFeature(routeGroup, std::move(r));
  }

  void Prepare(S52Painter& painter, Canvas& canvas, int32_t size) {
    painter.library = &lib_;
    painter.SelectPalette(GetParam());
    painter.pixelSize = 0.2f;
    painter.symbolScale = 1;
    painter.UpdateDashMetrics();
    painter.Begin(&canvas);
    painter.clip = PainterClipRange{0, 0, size, size};
  }

  void DrawTilePass(Canvas& canvas, int32_t column, int32_t row, int32_t size) {
    S52Painter painter;
    Prepare(painter, canvas, size);
    // Patterns keep one grid across the tiles of the square.
    painter.patternOriginX = -int64_t(column) * kTile;
    painter.patternOriginY = -int64_t(row) * kTile;
    S52PassPainter pass(painter);
    UseTile(column, row, size);
    S57DrawT tile;
    tile.painter = &pass;
    tile.UseSettings(&settings_);
    tile.UseDictionary(&dictionary_);
    tile.CollectCell(cell_);
    tile.DrawCollected();
    tile.Reset();
    painter.End();
  }

  void DrawViewPass(Canvas& canvas) {
    S52Painter painter;
    Prepare(painter, canvas, kSquare);
    S52PassPainter pass(painter);
    LabelPainter labels;
    labels.Bind(&canvas);
    LabelPainterTarget target(labels);
    LabelDeclutter declutter;
    declutter.Reset();
    UseTile(0, 0, kSquare);
    S57DrawC view;
    view.painter = &pass;
    view.UseSettings(&settings_);
    view.UseDictionary(&dictionary_);
    view.CollectCell(cell_);
    view.DrawCollected(target, declutter, painter.colorTable);
    view.Reset();
    labels.Bind(nullptr);
    painter.End();
  }

  PresLib lib_;
  S57Dictionary dictionary_;
  DisplaySettings settings_;
  CellWriter writer_{PlainCellOptions()};
  CellFiles files_;
  VECFile cell_;
};

TEST_P(ChartPassPictureTest, FourTilesMatchTheSquareAndTheViewPassLabelsIt) {
  const Color background(20, 20, 20, 255);
  ImageCanvas square(kSquare, kSquare, background);
  DrawTilePass(square.canvas, 0, 0, kSquare);
  square.Finish();
  for (int32_t row = 0; row < 2; ++row) {
    for (int32_t column = 0; column < 2; ++column) {
      SCOPED_TRACE("tile " + std::to_string(column) + "," + std::to_string(row));
      ImageCanvas tile(kTile, kTile, background);
      // The square's tile grid counts rows from the top here.
      DrawTilePass(tile.canvas, column, row, kTile);
      tile.Finish();
      int differing = 0;
      for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
          const Color a = PixelAt(tile.image, x, y);
          const Color b = PixelAt(square.image, x + column * kTile, y + row * kTile);
          if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60) ++differing;
        }
      }
      EXPECT_LT(differing, kTile * kTile / 100);
    }
  }
  ImageCanvas view(kSquare, kSquare, background);
  DrawTilePass(view.canvas, 0, 0, kSquare);
  DrawViewPass(view.canvas);
  view.Finish();
  ExpectMatchesReferenceIn(view.image, "tests/chart/data", GetParam() == 0 ? "chart_passes_day" : "chart_passes_night");
}

INSTANTIATE_TEST_SUITE_P(Palettes, ChartPassPictureTest, ::testing::Values(uint8_t{0}, uint8_t{2}));

}  // namespace
}  // namespace Velmar
