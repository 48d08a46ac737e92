// nav_tool record: receiver bytes as they arrive, dispatched into the
// navigation state and recorded into the history day files.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "core/home.h"
#include "core/arg_parser.h"
#include "core/clock.h"
#include "core/time_util.h"
#include "nav/history_files.h"
#include "nav/history_recorder.h"
#include "nav/input_dispatcher.h"
#include "nav/nmea_parser.h"
#include "nav/sentence_buffer.h"
#include "tools/nav_tool/nav_modes.h"

namespace navtool {

const char kRecordSummary[] = "receiver bytes dispatched and recorded into the history day files";

namespace {

constexpr const char kUsage[] = R"(usage: nav_tool record [--help] [--log-time] < bytes

Reads raw receiver bytes on standard input as they arrive, dispatches every
frame into the navigation state and records it into the history day files of
$PELORIN_HOME/Velmar.Pilot/hisdb/ (one "YYYYMMDD.hdb" per local day, TZ honoured). After
every successful commit prints

  commit STEM own=N oth=N sta=N FILE

(the rows in that day file so far, and the file's path). Every frame is
recorded before the next one is read, so a log piped in at full speed is
recorded as it would be live. At the end of input stops the recorder and
prints what "nav_tool feed" prints; ends with status 1 when rows could not
be recorded, and when the home is refused (nothing is recorded then).

  --log-time   run on the log's own clock: every RMC sentence sets the clock
               to its UTC date and time (until the first, the wall clock's);
               commits do not wait for the disk (the log can be replayed);
               each day file is flushed once as it closes, before the end
)";

void PrintCommit(const Velmar::History::CommitReport& r) {
  std::printf("commit %s own=%lld oth=%lld sta=%lld %s\n", r.stem.c_str(), static_cast<long long>(r.ownRows),
              static_cast<long long>(r.otherRows), static_cast<long long>(r.staticRows),
              Velmar::History::DayFilePath(r.stem).c_str());
  std::fflush(stdout);
}

// Hands standard input to the buffer chunk by chunk as it arrives.
void ReadInput(Velmar::SentenceBuffer& buffer) {
  uint8_t chunk[4096];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n > 0) {
      buffer.Append(chunk, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace

int RunRecord(int argc, const char* const* argv) {
  Velmar::ArgParser args("nav_tool", kUsage);
  bool logTime = false;
  args.AddFlag("--log-time", &logTime);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  if (!Velmar::ToolHome("nav_tool")) return 1;

  std::unique_ptr<Velmar::ManualClock> clock;
  if (logTime) {
    clock = std::make_unique<Velmar::ManualClock>(1000000, Velmar::NowMilliseconds());
    Velmar::SetClock(clock.get());
    // A log is replayed frame by frame, a commit each: not each to the disk.
    Velmar::History::SetSyncedCommits(false);
  }
  Velmar::History::SetCommitObserver(PrintCommit);
  Velmar::History::StartRecorder();
  Velmar::SentenceBuffer buffer([&clock](std::string_view frame) {
    int64_t seconds = 0;
    if (clock && Velmar::RmcUtcSeconds(frame, seconds)) clock->SetCalendarMs(seconds * 1000);
    Velmar::DispatchFrame(frame);
    // The recorder reads the state when it runs: the next frame must not
    // change it before it was written.
    Velmar::History::WaitRecorderIdle();
  });
  ReadInput(buffer);
  const uint64_t lost = Velmar::History::StopRecorder();
  Velmar::History::SetCommitObserver({});
  PrintNavState();
  std::fflush(stdout);
  Velmar::SetClock(nullptr);
  Velmar::History::SetSyncedCommits(true);
  // A partial record is no success.
  if (lost > 0) {
    std::fprintf(stderr, "nav_tool: %llu rows were not recorded\n", static_cast<unsigned long long>(lost));
    return 1;
  }
  return 0;
}

}  // namespace navtool
