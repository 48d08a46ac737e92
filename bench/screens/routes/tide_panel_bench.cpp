// The tide chart of a day from a station holding seven days of 10-minute
// samples (microseconds), and the version form's note painter on 2 000
// characters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "cloud/tide_set.h"
#include "core/clock.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/routes/tide_panel.h"
#include "screens/routes/version_form.h"
#include "ui/line_chart.h"

namespace {

using namespace Velmar;

void BM_MakeTideChart(benchmark::State& state) {
  const int64_t now = GetClock().CalendarSeconds();
  auto tide = std::make_shared<Tide>();
  // The end is exclusive: seven days of 86400 s at 600 s steps give 1008 samples, from one day
  // before now to just short of six days after.
  for (int64_t t = now - 86400; t < now + 6 * 86400; t += 600) {
    // Values swing between 50 and 250, with a period of 2π × 7117 s, about 12.4 hours, so a day's
    // chart has roughly two highs.
    tide->samples[t] = float(150 + 100 * std::sin(double(t) / 7117.0));
  }
  TideSet::Station station;
  station.cur.tide = tide;
  TideSet::Instance().stations["bench"] = station;
  for (auto _ : state) {
    // Three days ahead lies well inside the sampled range of -1 to +6 days. The unique_ptr frees
    // the chart in each iteration, so its destruction is timed too.
    std::unique_ptr<uiLineChart> chart(UI::MakeTideChart("bench", now + 3 * 86400));
    benchmark::DoNotOptimize(chart->series[0].points.data());
  }
  TideSet::Instance().stations.clear();
}
BENCHMARK(BM_MakeTideChart)->Unit(benchmark::kMicrosecond);

void BM_NotePainter2000(benchmark::State& state) {
  std::u16string note;
  // Every seventh character is a space (i = 6, 13, ...), which leaves runs of six characters. The
  // others cycle through 40 consecutive code points.
  for (int i = 0; i < 2000; ++i) note.push_back(i % 7 == 6 ? u' ' : char16_t(u'修' + i % 40));
  Image picture;
  Canvas canvas;
  if (!picture.Create(400, 300) || !canvas.BeginImage(picture)) {
    state.SkipWithError("no canvas");
    return;
  }
  for (auto _ : state) {
    canvas.BeginDraw();
    UI::VersionForm::PaintNote(note, RectF{10, 10, 390, 290}, &canvas);
    canvas.EndDraw();
  }
}
BENCHMARK(BM_NotePainter2000)->Unit(benchmark::kMillisecond);

}  // namespace
