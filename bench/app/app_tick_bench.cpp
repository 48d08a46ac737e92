// The whole program's costs: the main tick when nothing changed (the real
// services after the core start-up in a fresh data folder, no connections),
// and the time from the start-up to the main window's first frame (needs a
// display; run under xvfb-run).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_lifecycle.h"
#include "app/app_settings.h"
#include "app/layer_factory.h"
#include "app/main_chart_window.h"
#include "app/main_dialog.h"
#include "app/shell_settings_targets.h"
#include "core/kv_table.h"
#include "tests/support/temp_folder.h"
#include "ui/root_window.h"
#include "view/chart.h"

namespace {

void BM_IdleMainTick(benchmark::State& state) {
  const Velmar::testdata::TempHome home("pelorin-tick-bench");
  Velmar::SettingsTargets& targets = Velmar::ShellSettingsTargets();
  std::unique_ptr<Velmar::ShellServices> services = Velmar::RealShellServices(targets);
  if (!Velmar::AppStartup(*services, Velmar::CloudAccount{})) {
    state.SkipWithError("the core did not start");
    return;
  }
  Velmar::AppTick(*services);  // the first tick starts the housekeeping's count
  for (auto _ : state) Velmar::AppTick(*services);
  Velmar::AppShutdown(*services);
}
BENCHMARK(BM_IdleMainTick)->Unit(benchmark::kMicrosecond);

void BM_StartToFirstFrame(benchmark::State& state) {
  const Velmar::testdata::TempHome home("pelorin-frame-bench");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Velmar::SettingsTargets& targets = Velmar::ShellSettingsTargets();
    std::unique_ptr<Velmar::ShellServices> services = Velmar::RealShellServices(targets);
    if (!Velmar::AppStartup(*services, Velmar::CloudAccount{})) {
      state.SkipWithError("the core did not start");
      return;
    }
    Velmar::AppSettings::Instance().Load(targets);
    std::unique_ptr<Velmar::MainDialog> dialog = Velmar::MainDialog::Open(&Velmar::SettingsStore());
    if (!dialog) {
      Velmar::AppShutdown(*services);
      state.SkipWithError("no display (run under xvfb-run)");
      return;
    }
    Velmar::uiRootWindow& host = dialog->window().window();
    while (host.paintCount() == 0) host.PumpOnce(10);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    dialog.reset();
    Velmar::AppShutdown(*services);
    Velmar::MainChart().SetActive(false);
    Velmar::ResetFirstPaint();
  }
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
