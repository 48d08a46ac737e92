/*
 * Walks the chart registry, either copying each chart's id and view into a list or raising each
 * chart's atomic repaint flag; nothing is drawn here.
 */
#include "view/registered_charts.h"

#include "view/chart.h"
#include "view/chart_registry.h"

namespace Velmar {

RegisteredCharts& RegisteredCharts::Instance() {
  static RegisteredCharts instance;
  return instance;
}

std::vector<ActiveChartView> RegisteredCharts::Snapshot() const {
  std::vector<ActiveChartView> charts;
  ChartRegistry::Instance().ForEach([&charts](Chart* chart) {
    charts.push_back(ActiveChartView{chart->registryId, chart->Snapshot()});
  });
  // Empty when no chart is registered.
  return charts;
}

void RegisteredCharts::RequestRepaint() {
  ChartRegistry::Instance().ForEach([](Chart* chart) { chart->repaint.store(true); });
}

}  // namespace Velmar
