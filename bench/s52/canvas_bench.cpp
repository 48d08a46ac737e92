// Drawing speed of the canvas: a full 1920 x 1080 frame of fills, strokes and
// 500 labels, and label measurement with the canvas's cached text format and
// with the format rebuilt for every label.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/label_painter.h"

namespace {

std::vector<std::u16string> MakeLabels(int count) {
  std::vector<std::u16string> labels;
  const char16_t* words[] = {u"Buoy", u"Wreck", u"Depth", u"航道", u"Light", u"Anchorage", u"锚地", u"Pier"};
  for (int i = 0; i < count; ++i) {
    // Words repeat every eight labels while the numbers step by 7 modulo 1000, which gives no
    // repeat within 500 labels. Label 150 takes word 6 and the number 1050 % 1000 = 50.
    std::u16string text = words[i % 8];
    text += u" ";
    // to_string yields plain chars; digits have the same values in UTF-16, so each can be widened
    // directly.
    for (char c : std::to_string(i * 7 % 1000)) text += char16_t(c);
    labels.push_back(std::move(text));
  }
  return labels;
}

void BM_FullFrame(benchmark::State& state) {
  Velmar::Image image;
  Velmar::Canvas canvas;
  if (!image.Create(1920, 1080) || !canvas.BeginImage(image)) {
    state.SkipWithError("no image");
    return;
  }
  Velmar::LabelPainter label;
  label.Bind(&canvas);
  label.halo = true;
  label.haloColor = Velmar::Color(255, 255, 255, 255);
  const std::vector<std::u16string> labels = MakeLabels(500);
  for (auto _ : state) {
    canvas.BeginDraw();
    canvas.Clear(Velmar::Color(200, 220, 240, 255));
    for (int i = 0; i < 300; ++i) {
      // The multipliers scatter the shapes but give the same layout in every frame. With x below
      // 1800 and y below 1000, even the 80 x 50 rectangles stay inside the picture.
      const float x = float(i * 37 % 1800), y = float(i * 53 % 1000);
      // The casts wrap above 255, so shape 256 has red 0 and green 255 again. The fill colour
      // changes with each shape.
      canvas.SetFillColor(Velmar::Color(uint8_t(i), uint8_t(255 - i), 128, 200));
      // Makes 100 ellipses and 200 rectangles; half of the rectangles are filled without an
      // outline.
      if (i % 3 == 0) {
        canvas.DrawEllipse(Velmar::RectF{x, y, x + 60, y + 40}, Velmar::Canvas::kShapeFillStroke);
      } else {
        canvas.DrawRect(Velmar::RectF{x, y, x + 80, y + 50},
                        i % 2 ? Velmar::Canvas::kShapeFill : Velmar::Canvas::kShapeFillStroke);
      }
    }
    canvas.SetStrokeWidth(2);
    for (int i = 0; i < 200; ++i) {
      const float x = float(i * 29 % 1800), y = float(i * 41 % 1000);
      // Each path joins lines and an arc that ends at (x + 80, y + 50). Odd paths are stroked
      // only, even ones filled as well.
      canvas.MoveTo(x, y);
      canvas.LineTo(x + 40, y + 10);
      canvas.ArcTo(Velmar::PointF{x + 80, y + 50}, 40, 40, false, false, 0);
      canvas.LineTo(x + 20, y + 80);
      canvas.DrawPath(i % 2 ? Velmar::Canvas::kShapeStroke : Velmar::Canvas::kShapeFillStroke);
      canvas.DrawLine(x, y + 90, x + 120, y + 95);
    }
    for (int i = 0; i < 500; ++i) {
      // The two arguments after the text run through the pairs (3, 1), (2, 2) and (1, 3), so the
      // labels share three placements evenly.
      label.DrawText(float(i * 61 % 1850), float(i * 43 % 1060), labels[i], 3 - i % 3, 1 + i % 3, 0, 0);
    }
    canvas.EndDraw();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullFrame)->Unit(benchmark::kMillisecond);

// Measures 500 labels per iteration; with rebuild set the font changes before
// every label, so the canvas makes its text format again each time.
void LabelMeasure(benchmark::State& state, bool rebuild) {
  Velmar::Image image;
  Velmar::Canvas canvas;
  // Nothing is drawn here, so a tiny picture is enough to have a working canvas for measuring.
  if (!image.Create(16, 16) || !canvas.BeginImage(image)) {
    state.SkipWithError("no image");
    return;
  }
  Velmar::LabelPainter label;
  label.Bind(&canvas);
  const std::vector<std::u16string> labels = MakeLabels(500);
  float sink = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < labels.size(); ++i) {
      // Sizes alternate between 12.5 and 12. As the label count is even, the last label of one
      // pass and the first of the next differ too, so no two calls in a row ask for the same font.
      // The SetFont call itself is timed as well.
      if (rebuild) label.SetFont(u"", i % 2 ? 12.0f : 12.5f, false, false);
      const Velmar::RectF r = label.MeasureText(100, 100, labels[i], 1, 2, 0, 0);
      sink += r.right;
    }
  }
  // Using the summed edges keeps the compiler from dropping the measurements as unused.
  benchmark::DoNotOptimize(sink);
  // Items are labels here, not passes, so the reported rate is labels per second.
  state.SetItemsProcessed(state.iterations() * int64_t(labels.size()));
}

void BM_LabelMeasureCachedFormat(benchmark::State& state) { LabelMeasure(state, false); }
void BM_LabelMeasureRebuiltFormat(benchmark::State& state) { LabelMeasure(state, true); }
BENCHMARK(BM_LabelMeasureCachedFormat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelMeasureRebuiltFormat)->Unit(benchmark::kMicrosecond);

// Measuring and then drawing the same label lays it out once.
void BM_LabelMeasureThenDrawSameText(benchmark::State& state) {
  Velmar::Image image;
  Velmar::Canvas canvas;
  if (!image.Create(256, 64) || !canvas.BeginImage(image)) {
    state.SkipWithError("no image");
    return;
  }
  Velmar::LabelPainter label;
  label.Bind(&canvas);
  // Drawing begins once, outside the loop, so the timings hold the label work without the cost of
  // starting and ending a frame.
  canvas.BeginDraw();
  for (auto _ : state) {
    label.DrawText(10, 10, u"Wreck 12.5m", 3, 3, 0, 0);
  }
  canvas.EndDraw();
}
BENCHMARK(BM_LabelMeasureThenDrawSameText)->Unit(benchmark::kMicrosecond);

}  // namespace
