// The program's entry point: one instance, the services started in order,
// the main window until it ends, the shutdown and, after an update, the
// relaunch (app/pelorin_app.h).
#include <cstdio>
#include <string>

#include "app/pelorin_app.h"
#include "core/arg_parser.h"
#include "panels/info_block_factory.h"

namespace {

constexpr const char kHelp[] = R"(usage: pelorin [--help] [--version] [--quit-after MS] [--capture out.png]
               [--relaunch-after MS]

Starts the program in its data folder: $PELORIN_HOME when set, else
$XDG_DATA_HOME/pelorin. One instance runs per user; a later start raises the
running one's window and ends. Without a display the program starts its
services, says that no window can open, and stops them again.

For checking the whole program:
  --quit-after MS      ends the main window after MS milliseconds, as its
                       quit request would
  --capture out.png    saves what the window showed last when it ends
  --relaunch-after MS  takes the path of an installed update after MS
                       milliseconds: ends and starts the program again
)";

constexpr int64_t kMaxMs = 24LL * 3600 * 1000;

}  // namespace

int main(int argc, char** argv) {
  bool version = false;
  Velmar::AppOptions options;
  Velmar::ArgParser args("pelorin", kHelp);
  args.AddFlag("--version", &version);
  args.AddInteger("--quit-after", &options.quitAfterMs, 0, kMaxMs);
  args.AddInteger("--relaunch-after", &options.relaunchAfterMs, 0, kMaxMs);
  args.AddText("--capture", &options.capturePath);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  std::printf("Pelorin %s\n", PELORIN_VERSION);
  if (version) return 0;
  std::fflush(stdout);
  // The later subsystems' parts of the main window.
  UI::RegisterInfoBlockMakers();
  return Velmar::RunPelorinApp(options);
}
