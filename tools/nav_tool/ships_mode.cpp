// nav_tool ships: the ships database kept in step with a ships data server,
// or one vessel looked up by MMSI.

#include <cstdio>
#include <string>

#include "core/home.h"
#include "core/arg_parser.h"
#include "core/server_address.h"
#include "core/file_util.h"
#include "nav/cache_db.h"
#include "nav/ship_db_sync.h"
#include "nav/ship_search_task.h"
#include "nav/target_registry.h"
#include "net/task_manager.h"
#include "tools/nav_tool/nav_modes.h"

#include <chrono>
#include <thread>

namespace navtool {

const char kShipsSummary[] = "sync the ships database, or look up one vessel";

namespace {

constexpr const char kUsage[] = R"(usage: nav_tool ships [--help] sync HOST:PORT
       nav_tool ships [--help] find HOST:PORT MMSI

sync  brings the ships database (cacheDb/cache.db under the data folder,
      $PELORIN_HOME when set) up to date from the ships data server: the block
      list, then every block with the version held. Prints the blocks asked
      for and the ships then stored; ends 1 when the sync failed (the server
      not reached, answering wrongly, stalling, a block not brought), saying
      what the server did.
find  looks one vessel up, in the ships database first, then on the server,
      and prints its registry target as "nav_tool feed" does; ends 1 saying
      "not found" when the server answered without it, or what the server
      did when it looked nothing up (not reached, answering wrongly,
      stalling).
)";

int Fail(const std::string& message) {
  std::fprintf(stderr, "nav_tool ships: %s\n", message.c_str());
  return 1;
}

int Sync() {
  Velmar::TaskManager& tasks = Velmar::TaskManager::Instance();
  Velmar::ShipDbSync::Start();
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tasks.Pump();
  } while (tasks.HasTask(0));
  const std::string failure = Velmar::ShipDbSync::LastFailure();
  if (!failure.empty()) std::fprintf(stderr, "nav_tool ships: %s\n", failure.c_str());
  Velmar::CacheDb db;
  if (!db.Open(Velmar::ShipsDbPath(false), false)) return Fail("no ships database after the run");
  std::printf("blocks asked: %llu\nships stored: %d\n",
              static_cast<unsigned long long>(Velmar::ShipDbSync::BlocksRequested()),
              db.QueryInt("SELECT count(*) FROM ships"));
  // A sync that failed (no server reached, a block refused) is no sync for
  // a script: said above, and the status says it.
  return failure.empty() ? 0 : 1;
}

int Find(uint32_t mmsi) {
  Velmar::ShipSearchTask task(mmsi);
  task.Run();
  // A server that was not reached, or answered wrongly or stalled, looked
  // nothing up: said as what it did, never as a vessel not found.
  if (!task.failure().empty()) return Fail(task.failure());
  Velmar::MutexLock lock(Velmar::g_targetRegistry.mutex);
  const Velmar::Target* t = Velmar::g_targetRegistry.Find(mmsi);
  if (t == nullptr) return Fail("vessel " + std::to_string(mmsi) + " not found");
  PrintTargetLine(*t);
  return 0;
}

}  // namespace

int RunShips(int argc, const char* const* argv) {
  Velmar::ArgParser args("nav_tool", kUsage);
  std::string action, server;
  args.AddPositional("action", &action);
  args.AddPositional("HOST:PORT", &server);
  // "find" takes one more word; read the MMSI from the words given.
  const bool find = argc >= 2 && std::string(argv[1]) == "find";
  int64_t mmsi = 0;
  if (find) args.AddPositionalInteger("MMSI", &mmsi, 0, 4294967295);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  std::string host;
  int port = 0;
  if (!SplitHostPort(server, host, port)) return Fail("want HOST:PORT, not " + Velmar::QuotedForLog(server));
  if (action != "sync" && action != "find") return Fail("unknown action \"" + action + "\" (sync or find)");
  if (!Velmar::ToolHome("nav_tool")) return 1;
  Velmar::SetShipsServer({host, static_cast<uint16_t>(port)});
  if (action == "sync") return Sync();
  if (action == "find") return Find(static_cast<uint32_t>(mmsi));
  return Fail("unknown action \"" + action + "\" (sync or find)");
}

}  // namespace navtool
