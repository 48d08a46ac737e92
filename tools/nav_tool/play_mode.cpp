// nav_tool play: a history day played into the navigation state.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/home.h"
#include "core/arg_parser.h"
#include "core/log.h"
#include "nav/history_playback.h"
#include "tools/nav_tool/nav_modes.h"

namespace navtool {

// Replays recorded days and prints each row as it is applied. RunPlay enters playback mode, sets
// the speed and the row observer, starts the day and then polls until playback has finished, while
// PrintRow writes the rows as the observer. Playback mode is left again on both the failing and
// the normal way out.
const char kPlaySummary[] = "a history day played back into the navigation state";

namespace {

constexpr const char kUsage[] = R"(usage: nav_tool play [--help] STEM [HH:MM] [--speed N] [--final]

Plays the history day file STEM ("YYYYMMDD") of $PELORIN_HOME/Velmar.Pilot/hisdb/ from
HH:MM local time (default 00:00) into the own ship and the target registry,
then the later listed days, on the playback clock. Prints one JSON line per
applied row: {"table":"own"|"oth","t":SECONDS,"mmsi":N,"lat":N,"lon":N}.

  --speed N   recorded seconds played per wall-clock second, 1 to 255
              (default 1)
  --final     at the end print what "nav_tool feed" prints
)";

// Latitude and longitude are printed as the integers the row holds, without conversion to degrees.
void PrintRow(const Velmar::History::AppliedRow& r) {
  std::printf("{\"table\":\"%s\",\"t\":%lld,\"mmsi\":%u,\"lat\":%d,\"lon\":%d}\n", r.own ? "own" : "oth",
              static_cast<long long>(r.timeS), r.mmsi, r.latMicroDeg, r.lonMicroDeg);
}

// Reads "HH:MM" (hours 0-23, minutes 0-59).
bool ParseClockTime(const std::string& text, int& hours, int& minutes) {
  // The fixed length makes text[2] valid and demands leading zeros: "07:05" gives 7 and 5, "7:05"
  // is refused.
  if (text.size() != 5 || text[2] != ':') return false;
  const auto h = Velmar::ArgParser::ToInteger(text.substr(0, 2), 0, 23);
  const auto m = Velmar::ArgParser::ToInteger(text.substr(3, 2), 0, 59);
  if (!h || !m) return false;
  hours = static_cast<int>(*h);
  minutes = static_cast<int>(*m);
  return true;
}

}  // namespace

int RunPlay(int argc, const char* const* argv) {
  // The optional HH:MM after the stem is taken out before the parser sees
  // the words.
  std::vector<const char*> words(argv, argv + argc);
  std::string clockText = "00:00";
  // words[0] is the mode name and words[1] the stem, so a time can only be words[2]; a leading "-"
  // there marks an option instead. For "play STEM 08:30 --final" the time is erased and the parser
  // sees "play STEM --final".
  if (words.size() > 2 && words[2][0] != '-') {
    clockText = words[2];
    words.erase(words.begin() + 2);
  }
  Velmar::ArgParser args("nav_tool", kUsage);
  std::string stem;
  int64_t speed = 1;
  bool final = false;
  args.AddPositional("STEM", &stem);
  args.AddInteger("--speed", &speed, 1, 255);
  args.AddFlag("--final", &final);
  if (const auto status = args.ParseOrExit(static_cast<int>(words.size()), words.data())) return *status;
  int hours = 0;
  int minutes = 0;
  // Checked before playback mode is entered, so a bad time leaves nothing to undo.
  if (!ParseClockTime(clockText, hours, minutes)) {
    std::fprintf(stderr, "nav_tool: start time \"%s\" is not HH:MM\n", Velmar::QuoteControls(clockText).c_str());
    return 2;
  }
  // Only the success of this call matters here; the folder itself is not used.
  if (!Velmar::ToolHome("nav_tool")) return 1;

  Velmar::History::EnterPlaybackMode();
  // The parser has limited the speed to 1 to 255, so the cast to eight bits loses nothing.
  Velmar::History::SetSpeed(static_cast<uint8_t>(speed));
  // Set before Play so that the first applied rows are printed too.
  Velmar::History::SetRowObserver(PrintRow);
  if (!Velmar::History::Play(stem, hours, minutes)) {
    std::fprintf(stderr, "nav_tool: cannot play \"%s\": not a listed, readable history day\n",
                 Velmar::QuoteControls(stem).c_str());
    Velmar::History::LeavePlaybackMode();
    return 1;
  }
  while (!Velmar::History::PlaybackFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Playback is stopped before its observer is removed, and the final state is printed before
  // playback mode is left.
  Velmar::History::StopPlayback();
  Velmar::History::SetRowObserver({});
  if (final) PrintNavState();
  Velmar::History::LeavePlaybackMode();
  return 0;
}

}  // namespace navtool
