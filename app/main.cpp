// The program's entry point: one instance, the services started in order,
// the main window until it ends, the shutdown and, after an update, the
// relaunch (app/pelorin_app.h).
#include <cstdio>
#include <string>

#include "app/pelorin_app.h"
#include "app/program_version.h"
#include "core/arg_parser.h"
#include "core/log.h"
#include "program/program_composition.h"

namespace {

// A raw string, so line breaks and indentation are kept exactly as typed. It is plain text handed
// to the parser: an option added in main needs its lines here too.
constexpr const char kHelp[] = R"(usage: pelorin [--help] [--version] [--center LAT,LON] [--scale N]
               [--source tcp:HOST:PORT|serial:DEVICE]
               [--quit-after MS] [--capture out.png] [--relaunch-after MS]

Starts the program in its data folder (its home): $PELORIN_HOME when set,
else $XDG_DATA_HOME/pelorin, else ~/.local/share/pelorin; it keeps its
settings, charts ("data/", see enc_convert --home), lists and history in
"Velmar.Pilot/" there. One program runs per home, however the home is named:
a later start on it hands over to the running program, whose window comes to
the front, and ends (beside a program still starting it waits for its
window, 60 s at most; beside one whose start failed it waits for it to end
and starts itself). The lock is "Velmar.Pilot/instance.lock"; only starts of
the same user are answered, and nothing another user holds keeps the program
from running. Two homes run two programs.
Without a display the program starts its services, says that no window can
open, and stops them again.

  --center LAT,LON     centre of the chart in degrees (e.g. 38.95,-76.45),
                       stored as the window stores its view
  --scale N            scale denominator of the chart (1:N), stored alike
  --source tcp:HOST:PORT
                       the position source of this run: the NMEA/AIS stream
                       of a Wi-Fi/TCP receiver
  --source serial:DEVICE
                       the position source of this run: a serial device path
                       (e.g. /dev/ttyUSB0, or a pseudo-terminal), at the
                       stored baud rate
What becomes of the source is said in the log, once per change: connected,
lost or cannot be reached (with the reason; it is tried again), no valid
sentence for 30 s, valid sentences again. A source that keeps dropping is
summed up once a minute.

For checking the whole program:
  --quit-after MS      ends the main window after MS milliseconds, as its
                       quit request would (a first-start screen-size
                       question is left unanswered after MS milliseconds)
  --capture out.png    saves what the window showed last when it ends; when
                       it cannot (the main window never opened), says why
                       and ends with status 1
  --relaunch-after MS  takes the path of an installed update after MS
                       milliseconds: ends and starts the program again
)";

// One day, 24 x 3600 x 1000 = 86,400,000 ms, the upper limit of both MS options.
constexpr int64_t kMaxMs = 24LL * 3600 * 1000;

}  // namespace

// Options are read and checked before anything starts, so a bad option or --version ends the
// program before ComposeProgram runs.
int main(int argc, char** argv) {
  bool version = false;
  std::string center, source;
  Velmar::AppOptions options;
  Velmar::ArgParser args("pelorin", kHelp);
  // The parser gets pointers to these locals and fills them during ParseOrExit. Centre and source
  // arrive as plain text and are taken apart further down; the scale goes straight into the
  // options, within 100 to 1e9.
  args.AddText("--center", &center);
  args.AddReal("--scale", &options.scale, 100, 1e9);
  args.AddText("--source", &source);
  args.AddFlag("--version", &version);
  args.AddInteger("--quit-after", &options.quitAfterMs, 0, kMaxMs);
  args.AddInteger("--relaunch-after", &options.relaunchAfterMs, 0, kMaxMs);
  args.AddText("--capture", &options.capturePath);
  // A status here means the run ends now with that exit code; an empty result means carry on.
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  std::string why;
  // Empty text counts as not given and leaves the options alone. The centre is checked first, and
  // if it fails the source is not looked at, so why holds the reason for the first failure only.
  if ((!center.empty() && !Velmar::ParseCenterOption(center, options, why)) ||
      (!source.empty() && !Velmar::ParseSourceOption(source, options, why))) {
    Velmar::LogLine(why);
    return 2;
  }
  // Printed on an ordinary start as well as for --version, but not after a refused option.
  std::printf("Pelorin %s\n", Velmar::GetProgramVersion().c_str());
  if (version) return 0;
  // Output to a pipe or file is usually held in a buffer; without the flush the version line could
  // stay there for as long as the program runs.
  std::fflush(stdout);
  Velmar::ComposeProgram();
  return Velmar::RunPelorinApp(options);
}
