// The tide set at its expected size: level look-ups, and refreshes of 300
// stations with three months each (hourly levels), once with every body
// unchanged (reused parses) and once with every body new.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/shoal_manager.h"
#include "cloud/tide_set.h"
#include "core/clock.h"
#include "core/time_util.h"

namespace {

namespace Shoal = Velmar::Shoal;
using Velmar::TideSet;

// Fills a manager's cache in memory with tide items and times a TideSet reading from it. The
// manual clock has to be set before TideSpace is built, because the three months are chosen around
// the current time. Both benchmarks refresh the set once before timing. One then looks up levels
// at a single station, and the other refreshes again and again, with or without raised body
// versions.
constexpr int kStations = 300;
constexpr int kHoursPerMonth = 24 * 31;
constexpr const char* kSpace = "pilots";

// Produces one flat array that alternates time in seconds and level, 744 pairs long. Levels climb
// in steps of 12.5 from 200 to 337.5 and start again every 12 hours. The station number shifts the
// phase, so station 1 starts at 212.5.
std::vector<uint8_t> MonthBody(int64_t startS, int station) {
  nlohmann::json pairs = nlohmann::json::array();
  for (int h = 0; h < kHoursPerMonth; ++h) {
    pairs.push_back(startS + int64_t{h} * 3600);
    pairs.push_back(200.0 + 150.0 * ((h + station) % 12) / 12.0);
  }
  return nlohmann::json::to_msgpack(pairs);
}

// A manager whose subscribed space holds 300 stations x 3 months.
struct TideSpace {
  TideSpace() {
    auto sub = std::make_shared<Shoal::SubSpace>();
    sub->subscribeState = 2;
    manager.cache().subscribedSpaces[kSpace] = sub;
    const int64_t now = Velmar::NowSeconds();
    int32_t year = 0;
    int32_t month = 0;
    Velmar::LocalYearMonth(now, year, month);
    // Previous, current and next month, with the year adjusted at either end. In January 2026 the
    // first is December 2025, and in December the last is January of the next year.
    const int64_t starts[3] = {Velmar::LocalMonthStart(month == 1 ? year - 1 : year, month == 1 ? 12 : month - 1),
                               Velmar::LocalMonthStart(year, month),
                               Velmar::LocalMonthStart(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1)};
    int64_t id = 1;
    for (int s = 0; s < kStations; ++s) {
      for (const int64_t start : starts) {
        auto item = std::make_shared<Shoal::DataAll>();
        item->basic.type = "Tide";
        item->basic.version = 1;
        // Item times are in milliseconds, while the times inside the body are in seconds.
        item->basic.times = {start * 1000};
        // The three items of a station carry the same tags, so 900 items make 300 stations, the
        // number the benchmarks check for.
        item->basic.tags = {
            {"name", "station " + std::to_string(s)}, {"lat", "31000000"}, {"lon", "121000000"}, {"datum", "CD"}};
        item->body.version = 1;
        item->body.bytes = MonthBody(start, s);
        manager.cache().dataItems[id] = item;
        sub->dataVersions[id] = {0, 1, 1};
        ++id;
      }
    }
    // The local variable hides the member of the same name, hence this->.
    this->sub = sub;
  }
  // Raises the version in the item and in the space's list together, so the two stay in step. The
  // bytes do not change, so a refresh with new bodies works on the same data as one without.
  void NewBodies() {
    for (auto& [id, item] : manager.cache().dataItems) {
      ++item->body.version;
      sub->dataVersions[id].bodyVersion = item->body.version;
    }
  }
  Shoal::ShoalManager manager;
  std::shared_ptr<Shoal::SubSpace> sub;
};

void BM_TideValueAt(benchmark::State& state) {
  Velmar::ScopedManualClock clock(1000000, 1768478400000);  // mid-January 2026
  TideSpace space;
  TideSet set(space.manager);
  set.Refresh(kSpace, true);
  if (set.stations.size() != kStations) state.SkipWithError("the stations did not load");
  const TideSet::Station& station = set.stations.begin()->second;
  // The range runs from the first sample of the previous month to the last sample of the next.
  const int64_t from = station.prev.tide->samples.begin()->first;
  const int64_t span = station.next.tide->samples.rbegin()->first - from;
  int64_t step = 0;
  float value = 0;
  TideSet::Samples segment;
  for (auto _ : state) {
    // The stride wraps at span, so step stays in 0 to span - 1 and the look-ups spread over the
    // three months instead of repeating one time.
    step = (step + 7919) % span;
    benchmark::DoNotOptimize(TideSet::ValueAt(station, from + step, value, segment));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TideValueAt);

void BM_TideRefresh(benchmark::State& state) {
  const bool newBodies = state.range(0) != 0;
  Velmar::ScopedManualClock clock(1000000, 1768478400000);
  TideSpace space;
  TideSet set(space.manager);
  // Loads every station before timing, so the first timed refresh already finds earlier parses.
  set.Refresh(kSpace, true);
  for (auto _ : state) {
    if (newBodies) {
      // Raising 900 versions is preparation and is kept out of the refresh time.
      state.PauseTiming();
      space.NewBodies();
      state.ResumeTiming();
    }
    set.Refresh(kSpace, false);
  }
  if (set.stations.size() != kStations) state.SkipWithError("the stations did not load");
}
BENCHMARK(BM_TideRefresh)->ArgName("newBodies")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
