// The shared forms: painting a line chart of 10 000 points with ticks and the
// cursor box, and opening and closing a selection form of 50 items.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/line_chart.h"
#include "ui/root.h"
#include "ui/selection_form.h"

namespace {

using namespace Velmar;

// The chart is filled and laid out once before the loop, so an iteration is one BeginDraw, Draw
// and EndDraw on the same canvas, with no set-up.
void BM_PaintLineChart10000Points(benchmark::State& state) {
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, 1200, 600};
  auto* chart = new uiLineChart();
  uiView::FillParent(chart);
  root.AddView(chart);
  root.Layout();
  chart->dataBounds = {0, -2, 10000, 2};
  for (int i = 0; i <= 10000; i += 2000)
    chart->xTicks.push_back({std::to_string(i), float(i), {Color(220, 220, 220), 1, 0.2f}});
  for (int i = -2; i <= 2; ++i) chart->yTicks.push_back({std::to_string(i), float(i), {Color(220, 220, 220), 1, 0.2f}});
  uiLineChart::Series s{{Color(30, 90, 200), 1, 0.4f}, {}, 1, 0.3f, Color(30, 90, 200)};
  // One sine wave takes about 628 points (2 pi / 0.01), so the 10 000 points make some 16 waves
  // between -1 and 1, half of the -2 to 2 bounds.
  for (int i = 0; i < 10000; ++i) s.points.push_back({float(i), std::sin(float(i) * 0.01f)});
  chart->series.push_back(s);
  chart->cursorX = 4000;
  Image image;
  image.Create(1200, 600);
  Canvas canvas;
  canvas.BeginImage(image);
  for (auto _ : state) {
    canvas.BeginDraw();
    root.Draw(&canvas);
    canvas.EndDraw();
  }
}
BENCHMARK(BM_PaintLineChart10000Points)->Unit(benchmark::kMicrosecond);

// Each iteration makes, fills, opens and closes a form of its own; the item list is built once,
// outside the loop.
void BM_OpenAndCloseSelectionForm50(benchmark::State& state) {
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, 1920, 1080};
  std::vector<PPU::SelectionItem> items;
  // The labels repeat after 26 items (item 26 is Item A again), but the numbers 0 to 49 do not, so
  // 7 belongs to one item only.
  for (int i = 0; i < 50; ++i) items.push_back({u"Item " + std::u16string(1, char16_t(u'A' + i % 26)), float(i)});
  for (auto _ : state) {
    auto* form = new UI::SelectionForm();
    form->SetItems(items);
    form->SelectValue(7);
    root.OpenForm(form, Color(0, 0, 0, 0x50), false);
    root.CloseTopForm();
  }
}
BENCHMARK(BM_OpenAndCloseSelectionForm50)->Unit(benchmark::kMicrosecond);

}  // namespace
