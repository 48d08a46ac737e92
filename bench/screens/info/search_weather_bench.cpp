// The ship search and the weather panel: one keystroke with 10 000 named
// targets in the registry (the name search, the result rows and the list's
// reload; microseconds), and a document of 500 forecasts shown with the
// first one's details, then closed (milliseconds).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "core/clock.h"
#include "nav/nav_queries.h"
#include "nav/target_registry.h"
#include "screens/info/search_list.h"
#include "screens/info/weather_panel.h"
#include "ui/root.h"

namespace {

using namespace Velmar;

constexpr uint32_t kFirstMmsi = 413000000;
constexpr int kTargets = 10000;

void NameTargets() {
  MutexLock lock(g_targetRegistry.mutex);
  for (int i = 0; i < kTargets; ++i) {
    const uint32_t mmsi = kFirstMmsi + uint32_t(i);
    Target* t = g_targetRegistry.GetOrCreate(mmsi);
    // Names spread over a few prefixes, so a first letter finds many.
    const std::string name = std::string(1, char('A' + i % 6)) + "SHIP " + std::to_string(i);
    std::snprintf(t->name, sizeof t->name, "%s", name.c_str());
    g_targetRegistry.RenameTarget("", name, mmsi);
  }
}

void BM_SearchKeystroke(benchmark::State& state) {
  NameTargets();
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, 300, 600};
  auto* list = new UI::SearchList();
  uiAnchor a;
  uiAnchor::Make(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0));
  list->SetLeftAnchor(a);
  list->SetTopAnchor(a);
  list->SetSize(300, 600, 0);
  root.AddView(list);
  root.Layout();
  const char* const queries[] = {"A", "AS", "ASH", "B"};
  size_t n = 0;
  for (auto _ : state) {
    list->searchModel->SetResults(SearchShipsByName(queries[n++ % 4]));
    list->Reload();
    benchmark::DoNotOptimize(list->searchModel->items.size());
  }
  SearchShipsByName("");
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);

void BM_WeatherPanel500(benchmark::State& state) {
  nlohmann::json data = nlohmann::json::array();
  for (int i = 0; i < 500; ++i) {
    data.push_back({{"wFlag", std::to_string(1 + i % 4)},
                    {"area", "区域" + std::to_string(i % 17)},
                    {"forecastTime", std::to_string(6 * (i % 8))},
                    {"publishTime", "2026-12-12 08:00"},
                    {"weatherPhenomena", "多云转小雨"},
                    {"windDirection", "东北风"},
                    {"windPower", "4-5级"},
                    {"remark", "午后局部有阵雨，能见度短时下降"}});
  }
  const nlohmann::json document = {{"data", data}};
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, 1920, 1080};
  UI::WeatherPanel& panel = UI::TheWeatherPanel();
  for (auto _ : state) {
    panel.Show(root, document);
    benchmark::DoNotOptimize(panel.detail);
    panel.Close(root);
    root.RunDueTasks();
  }
}
BENCHMARK(BM_WeatherPanel500)->Unit(benchmark::kMillisecond);

}  // namespace
