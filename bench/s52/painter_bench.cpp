// The symbology painter on a full-screen canvas with the program's own
// library: point symbols from a cold and a warm symbol cache (all of them, and
// those traced from the symbol sheet beside those with vector drawings),
// dashed polylines, and a pattern fill of the whole screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/reader.h"
#include "s52/canvas.h"
#include "s52/colour_adjusters.h"
#include "s52/image.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"

namespace {

using namespace Velmar;

constexpr int kWidth = 1920, kHeight = 1080;

// The library, a screen-sized canvas and a painter bound to both.
struct Screen {
  PresLib lib;
  Image image;
  Canvas canvas;
  S52Painter painter;
  std::vector<int32_t> drawable;  // symbols that draw something
  std::vector<int32_t> traced;    // symbols traced from the symbol sheet
  std::vector<int32_t> vector;    // symbols with vector drawings

  Screen() {
    FileReader file;
    if (!file.Open(std::string(PELORIN_SOURCE_DIR) + "/resources/velmar.pslb", "rb") || !lib.Read(&file, nullptr)) {
      return;
    }
    painter.library = &lib;
    painter.SelectPalette(0);
    if (!image.Create(kWidth, kHeight) || !canvas.BeginImage(image)) return;
    canvas.BeginDraw();
    painter.Begin(&canvas);
    for (int32_t i = 0; i < lib.symbols.size(); ++i) {
      ShortRect bounds;
      if (painter.GetSymbolBounds(i, 0, bounds, false)) drawable.push_back(i);
    }
    // The converter's report says how each symbol is drawn.
    std::ifstream report(std::string(PELORIN_SOURCE_DIR) + "/resources/velmar.pslb.report.txt");
    std::string line, collection, name, source;
    while (std::getline(report, line)) {
      std::istringstream fields(line);
      fields >> collection >> name >> source;
      const int32_t index = collection == "symbol" ? lib.symbols.Find(name) : -1;
      if (index >= 0 && source == "traced") traced.push_back(index);
      if (index >= 0 && source == "vector") vector.push_back(index);
    }
  }
  bool Ready() const { return painter.bound && !drawable.empty(); }
};

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

// 10 000 symbols over 240 symbols at four rotations: 960 pictures, which the
// symbol cache holds all at once.
void DrawSymbols(Screen& s, const std::vector<int32_t>& symbols) {
  const size_t kinds = std::min<size_t>(240, symbols.size());
  for (int i = 0; i < 10000; ++i) {
    const int32_t symbol = symbols[size_t(i) % kinds];
    const int32_t rotation = int((size_t(i) / kinds) % 4) * 90;
    s.painter.DrawSymbol(symbol, (i * 37) % kWidth, (i * 101) % kHeight, rotation);
  }
}

void BM_PointSymbolsColdCache(benchmark::State& state) {
  Screen& s = TheScreen();
  if (!s.Ready()) {
    state.SkipWithError("library not loaded");
    return;
  }
  for (auto _ : state) {
    s.painter.ClearCaches();
    DrawSymbols(s, s.drawable);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PointSymbolsColdCache)->Unit(benchmark::kMillisecond);

void BM_PointSymbolsWarmCache(benchmark::State& state) {
  Screen& s = TheScreen();
  if (!s.Ready()) {
    state.SkipWithError("library not loaded");
    return;
  }
  s.painter.ClearCaches();
  DrawSymbols(s, s.drawable);
  for (auto _ : state) DrawSymbols(s, s.drawable);
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PointSymbolsWarmCache)->Unit(benchmark::kMillisecond);

// The same 10 000 symbols drawn only from traced symbols (argument 1) or only
// from vector ones (argument 0), from a cold and from a warm cache.
const std::vector<int32_t>& SymbolsOfKind(Screen& s, int64_t traced) { return traced ? s.traced : s.vector; }

void BM_SymbolsByKindColdCache(benchmark::State& state) {
  Screen& s = TheScreen();
  const std::vector<int32_t>& symbols = SymbolsOfKind(s, state.range(0));
  if (!s.Ready() || symbols.empty()) {
    state.SkipWithError("library or its report not loaded");
    return;
  }
  for (auto _ : state) {
    s.painter.ClearCaches();
    DrawSymbols(s, symbols);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetLabel(state.range(0) ? "traced" : "vector");
}
BENCHMARK(BM_SymbolsByKindColdCache)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SymbolsByKindWarmCache(benchmark::State& state) {
  Screen& s = TheScreen();
  const std::vector<int32_t>& symbols = SymbolsOfKind(s, state.range(0));
  if (!s.Ready() || symbols.empty()) {
    state.SkipWithError("library or its report not loaded");
    return;
  }
  s.painter.ClearCaches();
  DrawSymbols(s, symbols);
  for (auto _ : state) DrawSymbols(s, symbols);
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetLabel(state.range(0) ? "traced" : "vector");
}
BENCHMARK(BM_SymbolsByKindWarmCache)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DashedPolylines(benchmark::State& state) {
  Screen& s = TheScreen();
  if (!s.Ready()) {
    state.SkipWithError("library not loaded");
    return;
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> step(-40, 40);
  std::vector<std::vector<IntPoint>> lines(1000);
  for (auto& line : lines) {
    IntPoint p{int32_t(random() % kWidth), int32_t(random() % kHeight)};
    for (int k = 0; k < 50; ++k) {
      line.push_back(p);
      p.x += step(random);
      p.y += step(random);
    }
  }
  for (auto _ : state) {
    for (const auto& line : lines) s.painter.DrawPolyline(line.data(), 50, 1, 2.0f, Color(10, 10, 10, 255));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DashedPolylines)->Unit(benchmark::kMillisecond);

void BM_PatternFillFullScreen(benchmark::State& state) {
  Screen& s = TheScreen();
  const int32_t pattern = s.lib.patterns.Find("DIAMOND1");
  if (!s.Ready() || pattern < 0) {
    state.SkipWithError("library not loaded");
    return;
  }
  const IntPoint screen[4] = {{0, 0}, {kWidth, 0}, {kWidth, kHeight}, {0, kHeight}};
  for (auto _ : state) s.painter.PatternFillPolygon(screen, 4, pattern);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PatternFillFullScreen)->Unit(benchmark::kMillisecond);

}  // namespace
