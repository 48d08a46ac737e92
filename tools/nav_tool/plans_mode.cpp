// nav_tool plans: the pilotage-plan document of a space, printed at each
// change, as the plan store receives it from the plan server.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/arg_parser.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/server_address.h"
#include "nav/plan_store.h"
#include "net/net_manager.h"
#include "net/source_watch.h"
#include "net/sized_string.h"
#include "tools/nav_tool/nav_modes.h"

namespace navtool {

const char kPlansSummary[] = "print a space's pilotage-plan document at each change";

namespace {

constexpr const char kUsage[] = R"(usage: nav_tool plans [--help] HOST:PORT SPACE [--seconds S]

Follows the pilotage plans of SPACE on the plan server at HOST:PORT as the
program does (the document fetched on connection and after every
"AddOrUpdate" message) and prints the document as one JSON line at each
change. Runs for S seconds (default: until interrupted); ends 1 when no
document came in that time, saying what the server did (not reached,
answering wrongly, stalling, lost, or answering without a document).
)";

// The plan server's part in a run without a document, in a few words.
std::string Standing(const Velmar::SourceWatch::Standing& standing) {
  using State = Velmar::SourceWatch::State;
  if (standing.last.state == State::kConnected) return "the plan server answers, but sent no plan document";
  if (standing.last.state == State::kNothingYet) return "nothing was heard from the plan server";
  return "the plan server " + Velmar::SourceWatch::StandingText(standing);
}

}  // namespace

int RunPlans(int argc, const char* const* argv) {
  Velmar::ArgParser args("nav_tool", kUsage);
  std::string server, space;
  int64_t seconds = 0;
  args.AddPositional("HOST:PORT", &server);
  args.AddPositional("SPACE", &space);
  args.AddInteger("--seconds", &seconds, 0, 86400 * 365);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  std::string host;
  int port = 0;
  if (!SplitHostPort(server, host, port)) {
    std::fprintf(stderr, "nav_tool plans: want HOST:PORT, not %s\n", Velmar::QuotedForLog(server).c_str());
    return 1;
  }
  // The program's rule for the space name it sends the plan server.
  if (const std::string_view refusal = Velmar::SpaceNameRefusal(space); !refusal.empty()) {
    std::fprintf(stderr, "nav_tool plans: SPACE %s refused: %s\n",
                 Velmar::QuoteControls(Velmar::QuotedNameForLog(space)).c_str(), std::string(refusal).c_str());
    return 1;
  }
  Velmar::SetPlanServer({host, static_cast<uint16_t>(port)});
  Velmar::NetManager::Instance().Start();
  Velmar::UpdateBizClientFor(2, space);
  uint64_t seen = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (seconds == 0 || std::chrono::steady_clock::now() < end) {
    const uint64_t changes = Velmar::PlanDocumentChanges();
    if (changes != seen) {
      seen = changes;
      std::printf("%s\n", Velmar::SpaceDocumentLine().c_str());
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Read before the client goes: dropping it stops the watch.
  const Velmar::SourceWatch::Standing standing = Velmar::PlanServerWatch().LastStanding();
  Velmar::DropBizClient();
  Velmar::NetManager::Instance().Stop();
  // No document in the whole run, which a script must not take for plans
  // followed: said with what the server did (not reached, answering
  // wrongly, stalling, lost, or answering without a document).
  if (seen == 0) {
    std::fprintf(stderr, "nav_tool plans: no plan document came from %s in %lld s: %s\n",
                 Velmar::QuotedForLog(server).c_str(), static_cast<long long>(seconds), Standing(standing).c_str());
    return 1;
  }
  return 0;
}

}  // namespace navtool
