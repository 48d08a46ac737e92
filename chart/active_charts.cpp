/*
 * Holds one process-wide pointer to the installed charts in an atomic, without owning the object.
 */
#include "chart/active_charts.h"

#include <atomic>

namespace Velmar {

namespace {
std::atomic<ActiveCharts*> g_activeCharts{nullptr};
}  // namespace

void SetActiveCharts(ActiveCharts* charts) { g_activeCharts.store(charts); }

ActiveCharts* InstalledActiveCharts() { return g_activeCharts.load(); }

}  // namespace Velmar
