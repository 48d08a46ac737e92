/*
 * Copies the picked record's chart and geographic coordinates out of the registry under its mutex,
 * then validates the geographic pair and centres the chart on the other.
 */
#include "nav/picked_target.h"

#include "nav/target_registry.h"
#include "view/chart.h"

namespace Velmar {

bool CentreOnPickedTarget() {
  bool found = false;
  double xM = 0;
  double yM = 0;
  int32_t latMicroDeg = kUnknownMicroDeg;
  int32_t lonMicroDeg = kUnknownMicroDeg;
  {
    TargetRegistry& r = g_targetRegistry;
    MutexLock lock(r.mutex);
    if (const Target* t = r.Find(r.pickedMmsi)) {
      found = true;
      // Copied out so that the record pointer is used only while the mutex is held.
      xM = t->x;
      yM = t->y;
      latMicroDeg = t->lat;
      lonMicroDeg = t->lon;
    } else if (const CompactTarget* c = r.FindCompact(r.pickedMmsi)) {
      found = true;
      xM = c->x;
      yM = c->y;
      latMicroDeg = c->lat;
      lonMicroDeg = c->lon;
    }
  }
  if (!found || !IsValidPosition(latMicroDeg, lonMicroDeg)) return false;
  MainChart().CenterOn(xM, yM, false);
  return true;
}

}  // namespace Velmar
