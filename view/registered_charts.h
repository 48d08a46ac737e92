#pragma once

#include <vector>

#include "chart/active_charts.h"

namespace Velmar {

// The chart cells' view of the active charts: the charts of the chart
// registry, each view copied under the chart lock. The engine installs the
// one instance at start-up (SetActiveCharts) and removes it at shutdown.
// REQUIRES: called on the UI thread, like every registry change.
class RegisteredCharts : public ActiveCharts {
 public:
  static RegisteredCharts& Instance();
  std::vector<ActiveChartView> Snapshot() const override;
  void RequestRepaint() override;
};

}  // namespace Velmar
