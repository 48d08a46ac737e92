// Throughput of the chart draw passes over a dense synthetic cell through the
// real painter: tiles per second at 256 and 1024 pixels, and the view pass
// with 2 000 labels.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chart/cell_writer.h"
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
#include "s52/s52_painter.h"
#include "s52/s57_dictionary.h"
#include "tests/support/painter_support.h"
#include "tests/support/preslib_samples.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace Velmar;

// Writes one synthetic cell to a temporary file, opens it again and times two draw passes over it.
// Both benchmarks share the cell, its library, dictionary and settings through TheBench, so
// building them stays outside the timing loops. An iteration collects the cell, draws what was
// collected and resets the pass. The tile benchmark does this once per tile, after UseTile has
// pointed the global transform and render rectangles at that tile. The label benchmark sets them
// once for the whole square and also resets the declutter each time.
constexpr int32_t kWorld = 2048;  // world centimetres drawn one to one
constexpr int32_t kObjnam = 5;

struct Bench {
  PresLib lib;
  S57Dictionary dictionary;
  DisplaySettings settings;
  VECFile cell;
  testdata::TempFolder folder{"pelorin-chart-pass-bench"};
  // Initialised from folder, so it must stay declared below it.
  std::string path = folder.File("cell.vec");

  // The library has to be loaded before Build runs, because Build looks up its colour and symbol
  // indices there.
  Bench() {
    testdata::LoadSamplePresLib(lib);
    auto entry = std::make_unique<S57DictEntry>();
    entry->code = kObjnam;
    entry->acronym = "OBJNAM";
    // Both maps hold raw pointers to the entry. They stay valid after the move below, since moving
    // the unique_ptr hands over ownership and leaves the entry where it is.
    dictionary.attributesByCode[kObjnam] = entry.get();
    dictionary.attributesByAcronym["OBJNAM"] = entry.get();
    dictionary.attributes.push_back(std::move(entry));
    // Must match the displayGroup that Build gives the label instruction, so that the group of the
    // point names is switched on.
    settings.textGroups[21] = true;
    Build();
  }

  // Advances a linear congruential generator twice, for x and then y, with unsigned wrap-around.
  // The shift leaves 24 bits, so the cast is never negative and both coordinates fall in 0 to
  // 2047. Seed 7 becomes 1 025 555 898, which shifted is 4 006 077, giving x = 189. The seed is
  // passed by reference so that the next call carries on the sequence.
  IntPoint At(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    const int32_t x = int32_t(seed >> 8) % kWorld;
    seed = seed * 1664525u + 1013904223u;
    return IntPoint{x, int32_t(seed >> 8) % kWorld};
  }

  // Areas, lines and points draw their positions from one seed in that order, so changing the
  // number of areas also moves every line and point.
  void Build() {
    CellWriter::Options o;
    // The box is in metres while the points are in centimetres: 2048 becomes 20.48.
    o.cellBoxM = RectD(0, 0, kWorld / 100.0, kWorld / 100.0);
    CellWriter w(o);
    InstList area;
    auto ac = std::make_unique<InstAC>();
    ac->colour = LookupColourIndex(&lib, "CHYLW");
    area.Append(std::move(ac));
    auto ls = std::make_unique<InstLS>();
    ls->colour = LookupColourIndex(&lib, "CHGRD");
    // The area list gets a clone because the original moves into the line list below.
    area.Append(ls->Clone());
    const int32_t areaGroup = w.AddGroup(42, 3, w.AddLookup(1, 0, 1, 0, area, &lib));
    InstList line;
    line.Append(std::move(ls));
    const int32_t lineGroup = w.AddGroup(43, 2, w.AddLookup(3, 0, 1, 0, line, &lib));
    InstList point;
    auto sy = std::make_unique<InstSY>();
    sy->symbol = LookupSymbolIndex(&lib, "BOYLAT13");
    point.Append(std::move(sy));
    auto tx = std::make_unique<InstTX>();
    tx->text = "OBJNAM";
    tx->displayGroup = 21;
    point.Append(std::move(tx));
    const int32_t lookup = w.AddLookup(8, 0, 1, 0, point, &lib);
    const int32_t pointGroup = w.AddGroup(17, 1, lookup, lookup);
    uint32_t seed = 7;
    for (int i = 0; i < 300; ++i) {
      const IntPoint c = At(seed);
      CellWriter::Feature f;
      // A closed ring 60 wide and 40 high; the first corner is repeated at the end to close it.
      f.edges = {{w.AddEdge(std::vector<IntPoint>{c, {c.x + 60, c.y}, {c.x + 60, c.y + 40}, {c.x, c.y + 40}, c}), 0}};
      w.AddFeature(areaGroup, std::move(f));
    }
    for (int i = 0; i < 2000; ++i) {
      const IntPoint a = At(seed);
      CellWriter::Feature f;
      f.edges = {{w.AddEdge(std::vector<IntPoint>{a, {a.x + 50, a.y + 20}, {a.x + 90, a.y - 10}}), 0}};
      w.AddFeature(lineGroup, std::move(f));
    }
    for (int i = 0; i < 2000; ++i) {
      CellWriter::Feature f;
      f.position = At(seed);
      // The name is stored under the code that the dictionary links to OBJNAM, the acronym the
      // label instruction carries as its text. The running number makes each name different.
      f.attributes = {{kObjnam, "Mark " + std::to_string(i)}};
      w.AddFeature(pointGroup, std::move(f));
    }
    std::string why;
    if (w.WriteFile(path, why)) cell.Open(path, nullptr, &why);
  }
};

// The function-local static is built on the first call and kept until the program ends, so
// repeated runs of a benchmark function do not write the cell again.
Bench& TheBench() {
  static Bench bench;
  return bench;
}

// Maps one world centimetre to one pixel and flips y, so row 0 is the top of the square. For
// column 1, row 2 and size 256, screen x is world x - 256 and screen y is 1536 - world y, so the
// tile covers world y from 1280 to 1536.
void UseTile(int32_t column, int32_t row, int32_t size) {
  g_drawTransform = DrawTransform();
  g_drawTransform.fwd[0] = 1;
  g_drawTransform.fwd[2] = -double(column) * size;
  g_drawTransform.fwd[4] = -1;
  g_drawTransform.fwd[5] = kWorld - double(row) * size;
  g_drawTransform.inv[0] = 1;
  g_drawTransform.inv[2] = double(column) * size;
  g_drawTransform.inv[4] = -1;
  // Equal to the forward offset, because y = c - y' undoes y' = c - y; the x offset has to change
  // its sign instead.
  g_drawTransform.inv[5] = kWorld - double(row) * size;
  g_drawTransform.cmPerPixel = 1;
  g_drawTransform.tolerance = 1;
  RenderRect = RectI{0, 0, size, size};
  RenderRectWide = RectI{-2, -2, size + 2, size + 2};
  // Has to follow the matrices and RenderRect, from which the world box is worked out.
  g_drawTransform.ScreenToWorldBox(RenderRect, RenderWorldBox);
}

// Arg: tile size in pixels; every tile of the 2048-pixel square per iteration.
void BM_TilePass(benchmark::State& state) {
  Bench& b = TheBench();
  const auto size = int32_t(state.range(0));
  testdata::ImageCanvas image(size, size);
  S52Painter painter;
  painter.library = &b.lib;
  painter.SelectPalette(0);
  painter.UpdateDashMetrics();
  painter.Begin(&image.canvas);
  painter.clip = PainterClipRange{0, 0, size, size};
  S52PassPainter passPainter(painter);
  S57DrawT pass;
  pass.painter = &passPainter;
  pass.UseSettings(&b.settings);
  pass.UseDictionary(&b.dictionary);
  // 256 gives 8 by 8 tiles and 1024 gives 2 by 2. A size that does not divide 2048 would leave a
  // strip of the square undrawn.
  const int32_t perSide = kWorld / size;
  int64_t tiles = 0;
  for (auto _ : state) {
    for (int32_t row = 0; row < perSide; ++row) {
      for (int32_t column = 0; column < perSide; ++column) {
        UseTile(column, row, size);
        pass.CollectCell(b.cell);
        pass.DrawCollected();
        pass.Reset();
        ++tiles;
      }
    }
  }
  painter.End();
  image.Finish();
  // Tiles are counted over all iterations, so the rate is tiles per second, whatever the number of
  // tiles in one iteration.
  state.SetItemsProcessed(tiles);
}
BENCHMARK(BM_TilePass)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// Measures every character 7 pixels wide and 14 high; draws nothing.
class MeasureOnly : public LabelTarget {
 public:
  void SetStyle(const LabelStyle&) override {}
  // The box starts at the given point whatever the unnamed arguments say. "Mark 12" has 7
  // characters and so measures 49 by 14.
  RectF Measure(float x, float y, float, std::u16string_view text, int, int, int8_t, int8_t) override {
    return RectF{x, y, x + 7.0f * float(text.size()), y + 14};
  }
  void Draw(float, float, float, std::u16string_view, int, int, int8_t, int8_t) override {}
};

// The view pass over the whole square: 2 000 named points de-cluttered.
void BM_ViewPassLabels(benchmark::State& state) {
  Bench& b = TheBench();
  testdata::ImageCanvas image(kWorld, kWorld);
  S52Painter painter;
  painter.library = &b.lib;
  painter.SelectPalette(0);
  painter.Begin(&image.canvas);
  S52PassPainter passPainter(painter);
  S57DrawC pass;
  pass.painter = &passPainter;
  pass.UseSettings(&b.settings);
  pass.UseDictionary(&b.dictionary);
  MeasureOnly labels;
  LabelDeclutter declutter;
  // One tile of size 2048 is the whole square, so the transform is the same for every iteration
  // and can be set before the loop.
  UseTile(0, 0, kWorld);
  for (auto _ : state) {
    declutter.Reset();
    pass.CollectCell(b.cell);
    pass.DrawCollected(labels, declutter, painter.colorTable);
    pass.Reset();
    benchmark::DoNotOptimize(declutter.count);
  }
  painter.End();
  image.Finish();
  // 2000 repeats the number of points that Build adds, and has to change with it.
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_ViewPassLabels)->Unit(benchmark::kMillisecond);

}  // namespace
