#pragma once

// The navigation state as one text, so two runs over the same input can be
// compared whole: the own ship, then every target, aid and compact record.

#include <sstream>
#include <string>

#include "nav/own_ship.h"
#include "nav/target_registry.h"

namespace Velmar::test {

inline void AppendTargetText(std::ostringstream& out, const Target& t) {
  out << t.mmsi << ' ' << t.time << ' ' << t.lat << ' ' << t.lon << ' ' << t.sog << ' ' << t.cog << ' ' << t.heading
      << ' ' << t.rot << ' ' << int(t.navStatus) << ' ' << t.length << ' ' << t.width << ' ' << t.draught << ' '
      << t.imo << " [" << t.callSign << "] [" << t.name << "] [" << t.destination << "] " << int(t.shipType) << ' '
      << int(t.origin) << '\n';
}

inline std::string NavStateText() {
  std::ostringstream out;
  {
    MutexLock lock(g_ownShip.mutex);
    out << "own " << int(g_ownShip.state.load()) << ' ';
    AppendTargetText(out, g_ownShip.record);
  }
  MutexLock lock(g_targetRegistry.mutex);
  for (const auto& t : g_targetRegistry.targets) AppendTargetText(out, *t);
  for (const auto& a : g_targetRegistry.atons) {
    out << "aton " << a->mmsi << ' ' << a->time << ' ' << a->lat << ' ' << a->lon << " [" << a->name << "] "
        << int(a->source) << '\n';
  }
  for (const auto& c : g_targetRegistry.compacts) {
    out << "compact " << c->mmsi << ' ' << c->time << ' ' << c->lat << ' ' << c->lon << '\n';
  }
  return out.str();
}

}  // namespace Velmar::test
