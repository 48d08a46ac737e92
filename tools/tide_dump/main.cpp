// tide_dump: reads one space from the program's cloud cache without a
// connection, refreshes the tide set at a given time and prints each station
// as one JSON line.
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "cloud/identity_checks.h"
#include "cloud/shoal_manager.h"
#include "cloud/tide_set.h"
#include "core/arg_parser.h"
#include "core/clock.h"
#include "core/device_id.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/home.h"
#include "core/kv_table.h"
#include "core/log.h"
#include "core/server_address.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr const char kHelp[] = R"(usage: tide_dump --space S --at T [--home DIR]

Sets the clock to T (seconds since 1970), reads the space S from the cloud
cache of the application folder (DIR/Velmar.Pilot/shoal/; DIR defaults to
$PELORIN_HOME, else the usual data folder) without connecting, refreshes the
tide set and prints one JSON line per station in name order:
  {"station":..,"lat":..,"lon":..,"prev":id|null,"cur":id,"next":id|null,
   "level":"%.9g"|null}
with the level at T. Months follow the local time zone (TZ).
)";

// How long the cache's disk reads may take.
constexpr auto kLoadTimeout = std::chrono::seconds(10);

// A month without a tide prints as null, whatever its dataId holds.
Json SlotId(const Velmar::TideSet::MonthEntry& entry) { return entry.tide ? Json(entry.dataId) : Json(nullptr); }

// Gives the level as text with nine significant digits, enough to restore a float exactly, or null
// when ValueAt finds no value at atS. ValueAt also needs a place for the segment, which is not
// used here.
Json Level(const Velmar::TideSet::Station& station, int64_t atS) {
  float value = 0;
  Velmar::TideSet::Samples segment;
  if (!Velmar::TideSet::ValueAt(station, atS, value, segment)) return nullptr;
  // The longest number this format makes has 15 characters, such as -1.17549435e-38, so 32 leaves
  // ample room.
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

// Ticks until the space's record and all its items have been read.
bool LoadSpace(Velmar::Shoal::ShoalManager& m, const std::string& space) {
  // The limit is measured on the standard steady clock, because main sets the program's own clock
  // by hand.
  const auto end = std::chrono::steady_clock::now() + kLoadTimeout;
  while (std::chrono::steady_clock::now() < end) {
    m.Tick();
    const auto it = m.cache().subscribedSpaces.find(space);
    // An empty pendingLoads counts only together with subLoaded. The space is looked up anew after
    // each Tick, so it may also appear in the map later than the first round.
    if (it != m.cache().subscribedSpaces.end() && it->second->subLoaded && it->second->pendingLoads.empty()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string space, home;
  int64_t atS = 0;
  Velmar::ArgParser args("tide_dump", kHelp);
  args.AddText("--space", &space);
  args.AddText("--home", &home);
  // The upper limit keeps atS * 1000 below from overflowing, and the lower limit of 1 leaves 0
  // free to mean that --at was not given.
  args.AddInteger("--at", &atS, 1, INT64_MAX / 1000);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  if (space.empty() || atS == 0) {
    std::fprintf(stderr, "tide_dump: --space and --at are required\n");
    return 2;
  }
  // The cloud client's rule for the spaces it subscribes.
  if (!Velmar::Shoal::IsServiceSpaceName(space)) {
    std::fprintf(stderr, "tide_dump: --space %s refused: not a space name of 1 to 32 characters\n",
                 Velmar::QuoteControls(Velmar::QuotedNameForLog(space)).c_str());
    return 2;
  }

  const std::optional<Velmar::Home> judged = Velmar::ToolHome("tide_dump", home);
  if (!judged) return 1;
  const std::string appFolder = *judged->Path();
  // The time is passed in milliseconds: --at 1700000000 becomes 1700000000000. The clock needs a
  // name, since a temporary would be gone at the end of this statement, before the cache is read
  // and the tides refreshed.
  Velmar::ScopedManualClock clock(1000000, atS * 1000);
  Velmar::SetEngineDeviceId(Velmar::MakeDeviceId());
  // A settings store that does not open is reported, but the run goes on without it.
  if (const Velmar::SettingsOpenResult store = Velmar::OpenAppSettingsStore(); !store.opened) {
    std::fprintf(stderr, "tide_dump: the settings store in %s could not be opened: %s\n",
                 Velmar::QuoteControls(appFolder).c_str(), store.note.c_str());
  }
  auto& m = Velmar::Shoal::ShoalManager::Instance();
  m.OpenCache();
  auto& tides = Velmar::TideSet::Instance();
  // LoadSpace waits for this space to be among the subscribed ones, so subscribing comes first.
  m.Subscribe(space);
  // A timeout does not end the run here: the stations found so far are still printed and the
  // shutdown below still runs, then the failure is reported with exit code 1.
  const bool loaded = LoadSpace(m, space);
  tides.Refresh(space, true);
  for (const auto& [name, station] : tides.stations) {
    // The loop relies on a listed station having a cur tide, which also gives the position; prev
    // and next may be missing.
    const Velmar::Tide& cur = *station.cur.tide;
    const Json line = {{"station", name},
                       {"lat", cur.lat},
                       {"lon", cur.lon},
                       {"prev", SlotId(station.prev)},
                       {"cur", SlotId(station.cur)},
                       {"next", SlotId(station.next)},
                       {"level", Level(station, atS)}};
    // Names that are not UTF-8 get replacement marks, where the default handler would throw. The
    // ordered JSON type keeps the keys in the order written above.
    std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  }
  m.Stop();
  Velmar::CloseSettingsStore();
  if (!loaded) {
    std::fprintf(stderr, "tide_dump: the space \"%s\" was not read from the cache in time\n",
                 Velmar::QuoteControls(space).c_str());
    return 1;
  }
  return 0;
}
