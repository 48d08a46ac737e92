// The shell's settings at start: the load of a full settings store and the
// apply step (against recording stand-ins), and the coordinate parser.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/app_settings.h"
#include "app/coordinate_text.h"
#include "core/kv_table.h"
#include "tests/app/recording_targets.h"
#include "tests/support/temp_folder.h"

namespace {

// The store is opened and filled once, outside the timed loop. Each pass then builds a new
// AppSettings and new recording targets, so no pass starts with values loaded by the one before;
// their construction is part of the measured time.
void BM_SettingsLoadAndApply(benchmark::State& state) {
  const Velmar::testdata::TempFolder folder("pelorin-settings-bench");
  if (!Velmar::OpenSettingsStoreAt(folder.File("settings.db")).opened) {
    state.SkipWithError("no settings store");
    return;
  }
  Velmar::KvTable& store = Velmar::SettingsStore();
  store.Set("ChartScale", "50000");
  store.Set("ScreenSize", "15");
  store.Set("RouteName", "north channel");
  store.Set("SearchHistory", R"([{"mmsi":413000001,"name":"EVER ACE"},{"mmsi":413000002,"name":"COSCO"}])");
  for (auto _ : state) {
    Velmar::AppSettings settings;
    Velmar::test::RecordingTargets targets;
    settings.Load(targets);
    benchmark::DoNotOptimize(targets.calls.size());
  }
  state.SetLabel("microseconds per load");
  // The store is shared by the whole process, so it is closed here, before its folder goes out of
  // scope.
  Velmar::CloseSettingsStore();
}
BENCHMARK(BM_SettingsLoadAndApply)->Unit(benchmark::kMicrosecond);

void BM_ParseCoordinate(benchmark::State& state) {
  // Five ways of writing a coordinate, taken in turn, so the reported time is an average over
  // them. The modulus in the loop must match the length of this array.
  const std::u16string texts[] = {u"31.5", u"31°30'45\"", u"121 30.0E", u"-31.5", u"45N"};
  size_t i = 0;
  double degrees = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Velmar::ParseCoordinate(texts[i++ % 5], degrees));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseCoordinate);

}  // namespace
