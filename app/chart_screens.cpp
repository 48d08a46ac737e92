/*
 * Holds the process-wide table of screen callbacks, built empty on the first call.
 */
#include "app/chart_screens.h"

namespace Velmar {

ChartScreens& TheChartScreens() {
  static ChartScreens screens;
  return screens;
}

}  // namespace Velmar
