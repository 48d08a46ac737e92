#pragma once

#include <cstdint>
#include <vector>

#include "core/chart_view_params.h"

namespace Velmar {

// One active chart as the chart cells see it: its registry id (the tag of
// its downloads, 10001 or more) and a copy of its view taken under the chart
// lock.
struct ActiveChartView {
  int32_t registryId = 0;
  ChartViewParams view;
};

// The chart views, reached from below: the chart-view subsystem installs
// an implementation at start-up over its chart registry. Called on the UI
// thread.
class ActiveCharts {
 public:
  virtual ~ActiveCharts() = default;
  // Every active chart of the registry, in registry order.
  virtual std::vector<ActiveChartView> Snapshot() const = 0;
  // Sets the repaint flag of every active chart.
  virtual void RequestRepaint() = 0;
};

// Installs the charts (they must outlive their use); null: no chart.
void SetActiveCharts(ActiveCharts* charts);
// The installed charts, or null.
ActiveCharts* InstalledActiveCharts();

}  // namespace Velmar
