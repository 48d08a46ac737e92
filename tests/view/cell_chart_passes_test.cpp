#include "view/cell_chart_passes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "chart/catalog_repair.h"
#include "chart/cell_layout.h"
#include "chart/cell_outlines.h"
#include "chart/cell_writer.h"
#include "chart/chart_catalog.h"
#include "chart/chart_index_writer.h"
#include "chart/vec_file.h"
#include "core/chart_view_params.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "s52/display_settings.h"
#include "s52/inst.h"
#include "s52/inst_parser.h"
#include "s52/named_color.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "tests/chart/chart_files_support.h"
#include "tests/support/another_user.h"
#include "tests/support/image_compare.h"
#include "tests/support/painter_support.h"
#include "tests/support/temp_folder.h"
#include "view/chart.h"
#include "view/chart_renderer.h"
#include "view/tile_cache.h"
#include "view/tile_cover.h"

namespace Velmar {
namespace {

// Every tile of a cover, drawn through its tile view, shows the world that the
// cover places at that tile's rectangle on the screen: the tile's pixel (x, y)
// and the screen pixel (left + x, top + y) are one world point.
TEST(CellChartPassesTest, TileViewsDrawWhatTheCoverShowsThere) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 50; ++round) {
    ChartViewParams view;
    view.viewportWidth = 1024;
    view.viewportHeight = 768;
    view.ZoomAtCenter(std::pow(2.0, 8 + 12 * unit(random)));
    view.CenterOnWorldPoint((unit(random) - 0.5) * 3e7, (unit(random) - 0.5) * 3e7);
    view.SetRotation(round % 3 == 0 ? 0 : int32_t(unit(random) * 36000));
    TileCover cover;
    cover.Compute(RectI{0, 0, view.viewportWidth, view.viewportHeight}, view, 256);
    ASSERT_FALSE(cover.tiles.empty());
    for (const TilePosition& tile : cover.tiles) {
      const RectI onScreen = cover.TileRectOnScreen(tile);
      const ChartViewParams tileView = CellChartPasses::TileView(view, tile.column, tile.row, 256);
      for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{128.0, 64.0}, std::pair{255.0, 255.0}}) {
        const PointD world = view.ScreenToWorld(onScreen.left + x, onScreen.top + y);
        const PointD inTile = tileView.WorldToPixel(world);
        ASSERT_NEAR(inTile.x, x, 1.0) << "round " << round << " tile " << tile.column << "," << tile.row;
        ASSERT_NEAR(inTile.y, y, 1.0) << "round " << round << " tile " << tile.column << "," << tile.row;
      }
    }
  }
}

// Cells written with the cell writer into a data folder of their own and
// listed in its catalogue, drawn through the program's presentation library.
// Every cell fills its box in a colour of its own. The cells lie around tile
// T, the tile of the view's grid under the view centre: a coarse cell A over
// everything, B over T's left 60 %, C over T's right half and far beyond, E
// (coarser than B) inside C within the view, D under a millimetre on screen.
class CellWalkTest : public ::testing::Test {
 protected:
  static constexpr int32_t kTile = 256;

  struct CellSpec {
    const char* name;
    RectD boxM;
    uint32_t compilationScale;
    uint8_t usageBand;
    const char* colour;
    bool transparent = false;
  };

  void SetUp() override {
    programFolder_ = g_programFolder;
    background_ = GlobalDisplaySettings().backgroundColor;
    g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
    SetChartFileSource(&files_);
    InitPresentationLibrary();
    ASSERT_TRUE(PresentationLibraryLoaded());
    view_.viewportWidth = 512;
    view_.viewportHeight = 384;
    view_.CenterOnWorldPoint(3000, 2000);
    ZoomToScaleDenominator(view_, 20000, DisplayScale(), Mercator::Wgs84());
    const PointD centre = view_.ScreenToWorld(256, 192);
    const TileIndex t = view_.TileIndexOfPoint(centre.x, centre.y, kTile);
    column_ = t.column;
    row_ = t.row;
    const ChartViewParams tile = CellChartPasses::TileView(view_, column_, row_, kTile);
    tileM_ = tile.ScreenRectToWorld(RectD(0, 0, kTile, kTile), false);
  }

  void TearDown() override {
    ChartCatalog::Instance().Clear();
    ChartCatalog::Instance().SetDataFolder("");
    SetChartFileSource(nullptr);
    ShutdownPresentationLibrary();
    GlobalDisplaySettings().backgroundColor = background_;
    g_programFolder = programFolder_;
  }

  std::vector<CellSpec> Cells(bool transparentC = false) const {
    const RectD& t = tileM_;
    const double w = t.right - t.left;
    const double cx = (t.left + t.right) / 2;
    const double cy = (t.top + t.bottom) / 2;
    return {
        {"A", RectD(t.left - 6000, t.top - 6000, t.right + 6000, t.bottom + 6000), 200000, 1, "LANDA"},
        {"E", RectD(cx + 100, cy - 200, cx + 900, cy + 200), 100000, 2, "DEPDW"},
        {"B", RectD(t.left - 3000, t.top - 3000, t.left + 0.6 * w, t.bottom + 3000), 50000, 3, "DEPMD"},
        {"C", RectD(cx, t.top - 3000, t.right + 3000, t.bottom + 3000), 22000, 4, "DEPMS", transparentC},
        {"D", RectD(cx - 200, cy, cx - 188, cy + 12), 12000, 5, "DEPVS"},
    };
  }

  // Writes each cell (its box filled with its colour, its coverage area the
  // box) and the catalogue, with the extra entries, then loads it. With
  // coverage, the catalogue keeps each cell's coverage as the converter
  // writes it.
  void WriteCells(const std::vector<CellSpec>& specs, const std::vector<CellEntry>& extra = {}, bool coverage = false) {
    std::vector<CellEntry> entries;
    for (const CellSpec& spec : specs) {
      WriteCellFile(spec);
      CellEntry entry;
      if (coverage) {
        VECFile cell;
        auto outline = std::make_shared<CellOutline>();
        ASSERT_TRUE(cell.Open(folder_.File(std::string(spec.name) + ".vec"), nullptr));
        ASSERT_TRUE(ReadCellOutline(cell, *outline, nullptr));
        entry.coverage = outline;
      }
      entry.dataKind = 0;
      entry.usageBand = spec.usageBand;
      entry.transparent = spec.transparent ? 1 : 0;
      entry.boxM = spec.boxM;
      entry.name = spec.name;
      entry.compilationScale = spec.compilationScale;
      entries.push_back(entry);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::vector<uint8_t> bytes;
    std::string why;
    ASSERT_TRUE(ChartIndexWriter::BuildCatalog(0, entries, bytes, why)) << why;
    ASSERT_TRUE(ChartIndexWriter::WriteFile(folder_.File("cells.cat"), bytes, why)) << why;
    files_.List("cells.cat", true);
    ChartCatalog& catalog = ChartCatalog::Instance();
    catalog.Clear();
    catalog.SetDataFolder(folder_.path() + "/");
    ASSERT_TRUE(catalog.LoadCatalog(&why)) << why;
  }

  // Writes one cell's file: its box filled with its colour, its coverage area
  // the given box (the cell's box when empty).
  void WriteCellFile(const CellSpec& spec, const RectD& coverageM = RectD()) {
    const PresLib* lib = LoadedPresLib();
    {
      CellWriter::Options options;
      options.cellBoxM = spec.boxM;
      CellWriter writer(options);
      InstList fill;
      ParseS52Instructions(std::string("AC(") + spec.colour + ")", lib, fill);
      const int32_t lookup = writer.AddLookup(1, 0, 1, 12010, fill, lib);
      const int32_t group = writer.AddGroup(71, 3, lookup, lookup);
      const auto ringOf = [](const RectD& boxM, IntPoint(&ring)[5]) {
        const RectI box = ToWorldIntRect(boxM);
        ring[0] = {box.left, box.top};
        ring[1] = {box.right, box.top};
        ring[2] = {box.right, box.bottom};
        ring[3] = {box.left, box.bottom};
        ring[4] = {box.left, box.top};
      };
      IntPoint ring[5];
      ringOf(spec.boxM, ring);
      CellWriter::Feature area;
      area.edges = {{writer.AddEdge(ring), 0}};
      writer.AddFeature(group, std::move(area));
      IntPoint coverageRing[5];
      ringOf(coverageM.right > coverageM.left ? coverageM : spec.boxM, coverageRing);
      CellWriter::Feature coverage;
      coverage.edges = {{writer.AddEdge(coverageRing), 0}};
      coverage.attributes = {{CellLayout::kAttributeCatcov, "1"}};
      writer.AddFeature(writer.AddGroup(CellLayout::kClassMcovr, 3), std::move(coverage));
      std::string why;
      ASSERT_TRUE(writer.WriteFile(folder_.File(std::string(spec.name) + ".vec"), why)) << why;
      files_.List(std::string(spec.name) + ".vec", true);
    }
  }

  // The coverage outlines alone, after a view pass, as pixels.
  std::vector<uint8_t> OutlinePixels() {
    ViewCells(view_);
    testdata::ImageCanvas target(view_.viewportWidth, view_.viewportHeight);
    passes_.DrawCoverageOutlines(chart_, view_, target.canvas);
    target.Finish();
    ImageLock lock;
    if (!lock.Lock(&target.image)) return {};
    return std::vector<uint8_t>(lock.data, lock.data + lock.bufferSize);
  }

  std::vector<std::string> TileCells(int32_t column, int32_t row, std::vector<uint8_t>* pixels = nullptr) {
    testdata::ImageCanvas tile(kTile, kTile);
    passes_.DrawTile(chart_, view_, tile.canvas, column, row, Color(0, 0, 0, 0), kTile);
    tile.Finish();
    if (pixels != nullptr) *pixels = PixelsOf(tile.image);
    return passes_.tileCells();
  }

  std::set<std::string> ViewCells(const ChartViewParams& view, std::vector<uint8_t>* pixels = nullptr) {
    testdata::ImageCanvas target(view.viewportWidth, view.viewportHeight);
    passes_.DrawView(chart_, view, target.canvas);
    target.Finish();
    if (pixels != nullptr) *pixels = PixelsOf(target.image);
    return passes_.drawnCells();
  }

  static std::vector<uint8_t> PixelsOf(Image& image) {
    ImageLock lock;
    if (!lock.Lock(&image)) return {};
    return std::vector<uint8_t>(lock.data, lock.data + lock.bufferSize);
  }

  // A view of 200 x 200 pixels inside C alone.
  ChartViewParams InC() const {
    ChartViewParams inC = view_;
    inC.viewportWidth = 200;
    inC.viewportHeight = 200;
    inC.CenterOnWorldPoint(tileM_.right + 1500, (tileM_.top + tileM_.bottom) / 2);
    return inC;
  }

  Color TableColour(const char* token) {
    S52Painter painter;
    EXPECT_TRUE(PrepareSymbolPainter(painter));
    const Color* c = painter.colorTable != nullptr ? painter.colorTable->Find(token) : nullptr;
    return c != nullptr ? Color(c->r, c->g, c->b, 255) : Color(0, 0, 0, 0);
  }

  std::string programFolder_;
  NamedColor background_;
  testdata::TempFolder folder_{"pelorin-cells"};
  testdata::FakeChartFiles files_;
  ChartViewParams view_;
  int32_t column_ = 0;
  int32_t row_ = 0;
  RectD tileM_;
  Chart chart_{512, 384};
  CellChartPasses passes_;
};

TEST_F(CellWalkTest, ATileDrawsOnlyTheCellsItNeedsCoarserFirst) {
  WriteCells(Cells());
  // T lies under B and C together.
  EXPECT_EQ(TileCells(column_, row_), (std::vector<std::string>{"B", "C"}));
  // Six tiles to the left only A reaches.
  EXPECT_EQ(TileCells(column_ - 6, row_), (std::vector<std::string>{"A"}));
  // Two tiles to the right C alone covers the tile.
  EXPECT_EQ(TileCells(column_ + 2, row_), (std::vector<std::string>{"C"}));
}

TEST_F(CellWalkTest, ACoveredViewDrawsOnlyItsMostDetailedCells) {
  WriteCells(Cells());
  EXPECT_EQ(ViewCells(view_), (std::set<std::string>{"B", "C"}));
  // A view inside C alone.
  ChartViewParams inC = view_;
  inC.viewportWidth = 200;
  inC.viewportHeight = 200;
  inC.CenterOnWorldPoint(tileM_.right + 1500, (tileM_.top + tileM_.bottom) / 2);
  EXPECT_EQ(ViewCells(inC), (std::set<std::string>{"C"}));
}

TEST_F(CellWalkTest, ATransparentCellIsDrawnButNeverEndsTheWalk) {
  WriteCells(Cells(true));
  ChartViewParams inC = view_;
  inC.viewportWidth = 200;
  inC.viewportHeight = 200;
  inC.CenterOnWorldPoint(tileM_.right + 1500, (tileM_.top + tileM_.bottom) / 2);
  EXPECT_EQ(ViewCells(inC), (std::set<std::string>{"A", "C"}));
  EXPECT_EQ(TileCells(column_ + 2, row_), (std::vector<std::string>{"A", "C"}));
}

// The outlines alone on a clear canvas, so each line keeps its colour.
TEST_F(CellWalkTest, CellsDrawnAreOutlinedBrownOthersGreenTinyOnesByTheirBox) {
  WriteCells(Cells());
  ViewCells(view_);
  testdata::ImageCanvas target(view_.viewportWidth, view_.viewportHeight);
  passes_.DrawCoverageOutlines(chart_, view_, target.canvas);
  target.Finish();
  const Color brown = TableColour("CHBRN");
  const Color green = TableColour("CHGRN");
  const double cy = (tileM_.top + tileM_.bottom) / 2;
  const double cx = (tileM_.left + tileM_.right) / 2;
  // The strongest pixel of the line crossing a row (or column) near p.
  const auto lineColour = [&](IntPoint p, bool vertical) {
    Color best(0, 0, 0, 0);
    for (int d = -2; d <= 2; ++d) {
      const Color c = testdata::PixelAt(target.image, vertical ? p.x + d : p.x, vertical ? p.y : p.y + d);
      if (c.a > best.a) best = c;
    }
    return Color(best.r, best.g, best.b, 255);
  };
  const auto near = [](const Color& a, const Color& b) {
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
  };
  // C's left side (drawn), E's right side (in view, not drawn).
  EXPECT_TRUE(near(lineColour(view_.WorldToScreen(cx, cy + 300), true), brown));
  EXPECT_TRUE(near(lineColour(view_.WorldToScreen(cx + 900, cy), true), green));
  // D, smaller than a millimetre on the screen and out of the cell
  // selection, by its box.
  const IntPoint d = view_.WorldToScreen(cx - 200, cy + 6);
  EXPECT_TRUE(near(lineColour(d, true), green));
  chart_.showCoverage = false;
  testdata::ImageCanvas none(view_.viewportWidth, view_.viewportHeight);
  passes_.DrawCoverageOutlines(chart_, view_, none.canvas);
  none.Finish();
  EXPECT_EQ(testdata::CountCovered(none.image, 0), 0);
}

// What a frame needs of the cells it outlines is read once per cell file:
// later frames open no cell to outline it, even once the store has closed
// every cell, and draw the same outlines; a cell whose file changed is read
// again, alone, and its new outline drawn.
TEST_F(CellWalkTest, OutlinesAreReadOncePerCellFileAndAgainWhenItChanges) {
  const std::vector<CellSpec> specs = Cells();
  WriteCells(specs);
  ChartCatalog& catalog = ChartCatalog::Instance();
  const std::vector<uint8_t> first = OutlinePixels();
  ASSERT_FALSE(first.empty());
  const uint64_t reads = catalog.outlines().reads();
  EXPECT_GT(reads, 0u);
  ASSERT_TRUE(catalog.ReloadVecIndexes(false, false));  // closes every open cell
  const uint64_t opens = catalog.VecCellOpens();
  const std::vector<uint8_t> again = OutlinePixels();
  EXPECT_TRUE(again == first) << "the kept outlines draw otherwise";
  EXPECT_EQ(catalog.outlines().reads(), reads);
  // The view pass reopened the cells it draws; the outlines opened none.
  const uint64_t viewOpens = catalog.VecCellOpens() - opens;
  ASSERT_TRUE(catalog.ReloadVecIndexes(false, false));
  ViewCells(view_);
  EXPECT_EQ(catalog.VecCellOpens() - opens, 2 * viewOpens);

  // E's coverage shrinks to its left half; its file gets a later time, as a
  // copy made a second later would.
  const CellSpec& e = specs[1];
  ASSERT_STREQ(e.name, "E");
  WriteCellFile(e, RectD(e.boxM.left, e.boxM.top, (e.boxM.left + e.boxM.right) / 2, e.boxM.bottom));
  const timespec later[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder_.File("E.vec").c_str(), later, 0), 0);
  const std::vector<uint8_t> changed = OutlinePixels();
  EXPECT_EQ(catalog.outlines().reads(), reads + 1);
  EXPECT_FALSE(changed == first);
  EXPECT_TRUE(OutlinePixels() == changed);
  EXPECT_EQ(catalog.outlines().reads(), reads + 1);
}

// With the cells' coverage in the catalogue, the outlines and the coverage
// masks open no cell: only the cells drawn are opened, and the outlines and
// the cells drawn are those of the coverage read from the cells.
TEST_F(CellWalkTest, CoverageKeptInTheCatalogueOpensOnlyTheCellsDrawn) {
  WriteCells(Cells());
  const std::vector<uint8_t> read = OutlinePixels();
  const std::vector<std::string> readTile = TileCells(column_, row_);
  WriteCells(Cells(), {}, true);
  ChartCatalog& catalog = ChartCatalog::Instance();
  for (const CellSpec& spec : Cells()) ASSERT_NE(catalog.Find(spec.name)->coverage, nullptr) << spec.name;
  const uint64_t reads = catalog.outlines().reads();
  EXPECT_TRUE(OutlinePixels() == read);
  EXPECT_EQ(TileCells(column_, row_), readTile);
  EXPECT_EQ(TileCells(column_ - 6, row_), (std::vector<std::string>{"A"}));
  // B and C for the view and the tile, A for the tile away to the left.
  EXPECT_EQ(catalog.VecCellOpens(), 3u);
  EXPECT_EQ(catalog.outlines().reads(), reads);
}

// E lies inside C where it meets tile T and the view: under C it shows
// nothing, so it is neither opened nor drawn there, whether its coverage
// comes from the catalogue or from its file; without C it is drawn.
TEST_F(CellWalkTest, ACellWhollyUnderMoreDetailedOnesIsNeitherOpenedNorDrawn) {
  const std::vector<CellSpec> all = Cells();
  const CellSpec &a = all[0], &e = all[1], &c = all[3];
  ASSERT_STREQ(e.name, "E");
  ASSERT_STREQ(c.name, "C");
  for (const bool coverage : {true, false}) {
    SCOPED_TRACE(coverage ? "coverage in the catalogue" : "coverage read from the cells");
    WriteCells({a, e, c}, {}, coverage);
    ChartCatalog& catalog = ChartCatalog::Instance();
    EXPECT_EQ(TileCells(column_, row_), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(ViewCells(view_), (std::set<std::string>{"A", "C"}));
    // Read from its file, E's coverage opens it once.
    EXPECT_EQ(catalog.VecCellOpens(), coverage ? 2u : 3u);
    WriteCells({a, e}, {}, coverage);
    EXPECT_EQ(TileCells(column_, row_), (std::vector<std::string>{"A", "E"}));
    EXPECT_EQ(ViewCells(view_), (std::set<std::string>{"A", "E"}));
  }
}

// C covers tile T+2 and the view inside it alone, its coverage kept in the
// catalogue. Cut short, deleted while the catalogue lists it, or unreadable
// to the user, it does not open and covers nothing: the tile and the view go
// on to A under it and draw, pixel for pixel, what a home of A alone draws
// there; once its file is mended, it is drawn again.
TEST_F(CellWalkTest, ACellThatDoesNotOpenCoversNothingAndIsDrawnAgainOnceMended) {
  const std::vector<CellSpec> all = Cells();
  const CellSpec &a = all[0], &c = all[3];
  ASSERT_STREQ(c.name, "C");
  const ChartViewParams inC = InC();
  WriteCells({a}, {}, true);
  std::vector<uint8_t> aloneTile, aloneView;
  ASSERT_EQ(TileCells(column_ + 2, row_, &aloneTile), (std::vector<std::string>{"A"}));
  ASSERT_EQ(ViewCells(inC, &aloneView), (std::set<std::string>{"A"}));
  ChartCatalog& catalog = ChartCatalog::Instance();
  const std::string path = folder_.File("C.vec");
  enum Spoil { kCut, kDeleted, kUnreadable };
  for (const Spoil spoil : {kCut, kDeleted, kUnreadable}) {
    SCOPED_TRACE("spoil " + std::to_string(spoil));
    WriteCells({a, c}, {}, true);
    ASSERT_NE(catalog.Find("C")->coverage, nullptr);
    ASSERT_EQ(TileCells(column_ + 2, row_), (std::vector<std::string>{"C"}));
    std::vector<uint8_t> bytes;
    std::string why;
    ASSERT_EQ(ReadFileBytes(path, kAnySize, bytes, why), FileReadResult::kRead) << why;
    switch (spoil) {
      case kCut: std::filesystem::resize_file(path, bytes.size() / 2); break;
      case kDeleted: std::filesystem::remove(path); break;
      case kUnreadable: ASSERT_EQ(::chmod(path.c_str(), 0), 0); break;
    }
    // As at a start: nothing of C is open.
    catalog.CloseVecCells();
    testing::internal::CaptureStderr();
    const bool coarserDrawn = testdata::AsAnotherUser(folder_.path(), [&] {
      std::vector<uint8_t> tile, view;
      const bool a = TileCells(column_ + 2, row_, &tile) == std::vector<std::string>{"A"} &&
                     ViewCells(inC, &view) == std::set<std::string>{"A"};
      return a && tile == aloneTile && view == aloneView;
    });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(coarserDrawn) << log;
    EXPECT_NE(log.find("chart cell skipped: " + path), std::string::npos) << log;
    // Mended: its mode given back, or its bytes put back a second later, as
    // a copy would. The look of the tick lets it be tried again.
    if (spoil == kUnreadable) {
      ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    } else {
      ASSERT_TRUE(ChartIndexWriter::WriteFile(path, bytes, why)) << why;
      const timespec later[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    }
    for (const auto& [name, kind] : catalog.FailedCellsChanged(64)) catalog.HandleFileEvent(kind, name);
    EXPECT_EQ(TileCells(column_ + 2, row_), (std::vector<std::string>{"C"}));
    EXPECT_EQ(ViewCells(inC), (std::set<std::string>{"C"}));
  }
}

// The main chart's paint over the synthetic cells with the program's own
// library: tiles, the view pass, the coverage outlines with the cells'
// names, the north arrow and the scale bar.
TEST_F(CellWalkTest, APaintedViewOfTheCellsMatchesItsReference) {
  WriteCells(Cells());
  SetTileSize(128);
  g_tileCache = new TileCache();
  SetChartPasses(std::make_shared<CellChartPasses>());
  {
    Chart chart(view_.viewportWidth, view_.viewportHeight);
    chart.labelCoverage = true;
    const ChartViewParams view = view_;
    chart.ChangeView([&view](ChartViewParams& v) { v.CopyView(view); });
    chart.SetActive(true);
    std::vector<TilePosition> missing;
    ImageCanvas tileSurface;
    TileCover cover;
    while (chart.renderer->NeedsRender()) chart.renderer->Render(missing, tileSurface, cover);
    testdata::ImageCanvas painted(view_.viewportWidth, view_.viewportHeight);
    chart.Paint(&painted.canvas);
    painted.Finish();
    testdata::ExpectMatchesReferenceIn(painted.image, "tests/view/data", "painted_cells_day");
    chart.SetActive(false);
  }
  SetChartPasses(nullptr);
  delete g_tileCache;
  g_tileCache = nullptr;
  SetTileSize(256);
}

// Whatever stands in a chart file's place (a folder left by a failed copy,
// garbage, a pipe, 4 GiB of holes), the passes that the render thread runs
// draw the cells they can: the file is named in the log and left out (a
// global index or catalogue larger than any real one set aside unread),
// never waited on, never the end of the drawing.
TEST_F(CellWalkTest, ChartFilesThatCannotBeReadAreNamedAndTheOtherCellsStillDraw) {
  CellEntry feature;
  feature.dataKind = 1;
  feature.usageBand = 6;
  feature.boxM = tileM_;
  feature.name = "F";
  feature.compilationScale = 8000;
  // The view drawn: B and C cover it; without B the walk goes on past C to
  // A, which covers the rest (E, under C, shows nothing).
  const std::set<std::string> whole = {"B", "C"}, withoutB = {"A", "C"};
  enum Kind { kFolder, kGarbage, kPipe, kGiant };
  const struct {
    const char* file;
    Kind kind;
    std::set<std::string> view;
  } cases[] = {
      {"global.ftb", kFolder, whole}, {"global.ftb", kGarbage, whole}, {"global.ftb", kPipe, whole},
      {"global.ftb", kGiant, whole},  {"global.smc", kFolder, whole},  {"global.smc", kGarbage, whole},
      {"global.smc", kPipe, whole},   {"global.smc", kGiant, whole},   {"B.vec", kFolder, withoutB},
      {"B.vec", kGarbage, withoutB},  {"B.vec", kPipe, withoutB},      {"B.vec", kGiant, withoutB},
      {"F.vde", kFolder, whole},      {"F.vde", kGarbage, whole},      {"F.vde", kPipe, whole},
      {"cells.cat", kFolder, {}},     {"cells.cat", kPipe, {}},        {"cells.cat", kGiant, {}},
  };
  std::string garbage = "garbage!";
  for (int i = 0; i < 400; ++i) garbage += char(i * 37);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " kind " + std::to_string(c.kind));
    WriteCells(Cells(), {feature});
    const std::string path = folder_.File(c.file);
    std::filesystem::remove_all(path);
    switch (c.kind) {
      case kFolder: ASSERT_TRUE(std::filesystem::create_directory(path)); break;
      case kGarbage: std::ofstream(path, std::ios::binary) << garbage; break;
      case kPipe: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
      case kGiant:
        std::ofstream(path, std::ios::binary) << "";
        ASSERT_EQ(truncate(path.c_str(), int64_t{4} << 30), 0);
        break;
    }
    files_.List(c.file, true);
    testing::internal::CaptureStderr();
    if (std::string(c.file) == "cells.cat") CatalogRepair::Load(ChartCatalog::Instance());
    const std::set<std::string> view = ViewCells(view_);
    const std::vector<std::string> tile = TileCells(column_, row_);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(path), std::string::npos) << log;
    if (c.view.empty()) {
      // The catalogue built from the cells in its stead draws them.
      EXPECT_FALSE(view.empty());
      EXPECT_FALSE(tile.empty());
    } else {
      EXPECT_EQ(view, c.view);
      EXPECT_EQ(std::count(tile.begin(), tile.end(), "C"), 1);
    }
    // Only an index or catalogue too large for its kind is set aside.
    const bool setAside = c.kind == kGiant && std::string(c.file) != "B.vec";
    EXPECT_EQ(
        log.find(path + " was damaged") != std::string::npos || log.find("set aside as " + path) != std::string::npos,
        setAside)
        << log;
    for (const auto& e : std::filesystem::directory_iterator(folder_.path())) {
      if (e.path().filename().string().find(".damaged-") != std::string::npos) std::filesystem::remove(e.path());
    }
    std::filesystem::remove_all(path);
    files_.SetPresent(c.file, false);
  }
}

}  // namespace
}  // namespace Velmar
