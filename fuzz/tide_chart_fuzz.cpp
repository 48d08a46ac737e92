// The tide chart over arbitrary samples: the bytes give a station's month
// tables (time, level pairs, levels of any float including NaN and
// infinities) and a day; the points, the level axis and the drawn chart with
// its overlay must stay finite and inside their arrays (UBSan clean).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "cloud/tide_set.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/routes/tide_panel.h"
#include "ui/line_chart.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

template <class T>
bool Read(const uint8_t*& p, const uint8_t* end, T& out) {
  if (size_t(end - p) < sizeof(T)) return false;
  std::memcpy(&out, p, sizeof(T));
  p += sizeof(T);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  uint32_t daySeed = 0;
  if (!Read(p, end, daySeed)) return 0;
  const int64_t dayStart = 1700000000 + int64_t(daySeed % 4000) * 3600;
  std::map<int64_t, float> months[3];
  uint8_t which = 0;
  int16_t offsetMin = 0;
  float level = 0;
  while (Read(p, end, which) && Read(p, end, offsetMin) && Read(p, end, level)) {
    months[which % 3][dayStart + int64_t(offsetMin) * 60] = level;
  }
  const std::vector<Velmar::PointF> points = UI::TideDayPoints({&months[0], &months[1], &months[2]}, dayStart);
  double lo = 0, hi = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    Check(std::isfinite(points[i].y));
    lo = i == 0 ? points[i].y : std::min(lo, double(points[i].y));
    hi = i == 0 ? points[i].y : std::max(hi, double(points[i].y));
  }
  const UI::TideAxis axis = UI::TideLevelAxis(!points.empty(), lo, hi);
  Check(std::isfinite(axis.top) && axis.n >= 0 && axis.n <= 12);
  Check(points.empty() || axis.bottom + double(axis.n) * axis.step >= hi);

  // The chart of a station holding these tables, drawn with its overlay.
  Velmar::TideSet& set = Velmar::TideSet::Instance();
  Velmar::TideSet::Station station;
  Velmar::TideSet::MonthEntry* entries[] = {&station.prev, &station.cur, &station.next};
  for (int m = 0; m < 3; ++m) {
    auto tide = std::make_shared<Velmar::Tide>();
    tide->samples = months[m];
    entries[m]->tide = tide;
  }
  set.stations["fuzz"] = station;
  std::unique_ptr<Velmar::uiLineChart> chart(UI::MakeTideChart("fuzz", dayStart + 3600));
  set.stations.clear();
  Check(chart && chart->yTicks.size() <= 13);
  static Velmar::Image picture;
  static Velmar::Canvas canvas;
  static const bool ready = picture.Create(300, 200) && canvas.BeginImage(picture);
  if (!ready) return 0;
  chart->frame = Velmar::RectF{0, 0, 300, 200};
  canvas.BeginDraw();
  Velmar::uiLineChart::Paint(chart.get(), &canvas);
  if (chart->OnPostDraw) chart->OnPostDraw(chart.get(), &canvas);
  canvas.EndDraw();
  return 0;
}
