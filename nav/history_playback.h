#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace Velmar {

class FeatureCursor;

namespace History {

// History playback: one thread replays a recorded day into the own ship and
// the target registry at the pace of the playback clock, which every reader
// of Now() (nav/history_hooks.h) follows while playback mode is on. Each step
// applies `speed` recorded seconds, the ones after the previous step's, in
// time order, own rows first on ties, then waits for the next wall-clock
// second: a wall-clock second shows `speed` seconds of the record, a short
// gap without rows included. A gap of more than a minute of recorded seconds
// is crossed at once. After the last
// row of a day it goes on with the next listed day.
// The commands below are the playback screen's; they run on one thread (the
// UI's), the progress and flags are read from any thread.

// Enters playback mode: stops the recorder, so nothing played is recorded;
// the clock base is the wall clock, offset 0, pause cleared, and the day
// files are listed.
void EnterPlaybackMode();
// Stops the playback and leaves playback mode (Now() is the wall clock
// again), starting the recorder again when entering stopped it.
void LeavePlaybackMode();

// Opens a listed day (a stem such as "20260101", or a prefix and '_' before
// the eight-digit date) for playback from hours:minutes of that day. False,
// leaving nothing open, for a name not listed or not dated, or a file that
// does not open. REQUIRES: the playback thread is not running.
bool OpenPlayback(const std::string& name, int hours, int minutes);
// Starts the thread when not running.
void StartPlayback();
// Stops and joins the thread and closes the day.
void StopPlayback();

// The play command: stops a running playback, opens the day, marks every
// ship's static record as not yet loaded, clears the pause and starts. False
// when the day does not open.
bool Play(const std::string& name, int hours, int minutes);
// The play command carried out on the calling thread: returns once the day
// (and the listed days after it) has played to its end. Only for a caller
// whose process clock never makes a step wait, as the fuzz target's races.
// False when the day does not open. REQUIRES: the thread is not running.
bool PlayToEndHere(const std::string& name, int hours, int minutes);
void Pause();
void Resume();
// Moves the clock to percent (0-100) of the day's recorded span (first to
// last own record); the thread re-reads from there at its next row or step.
void Seek(int percent);
// Seconds of recorded time played per wall-clock second (1-255; 0 is
// taken as 1).
void SetSpeed(uint8_t speed);

bool PlaybackRunning();
// True while a pause holds the playback (Pause until Resume, Play or entering).
bool PlaybackPaused();
bool PlaybackFinished();
// Percentage of the open day's recorded span played, from its first own
// record (0) to its last (100); 0 while the span is empty.
int32_t PlaybackProgress();
// The time the open day's playback started from (its midnight plus the
// hours and minutes asked).
int64_t PlaybackStartTime();
// The open day's first and last own records, the span that the progress
// and Seek measure; both the start time when the day has no own rows.
int64_t PlaybackFirstTime();
int64_t PlaybackEndTime();
std::string PlaybackFileName();
std::set<std::string> PlaybackListedFiles();

// Runs a query on the playback day and returns column 0 of its first row as
// a 64-bit integer; 0 without a row. REQUIRES: the thread is not running.
int64_t HistoryQueryInt64(const std::string& sql);

// Applies the cursor's own row (stamped timeS) to the own ship, loading its
// static record at its first appearance in the day.
void ApplyOwnRow(FeatureCursor& cursor, int64_t timeS);
// Applies the cursor's oth row to the registry target of its MMSI (created
// when new); a row whose record is not 19 bytes is skipped.
void ApplyOtherRow(FeatureCursor& cursor, int64_t timeS);

// One row the playback applied.
struct AppliedRow {
  bool own = false;
  int64_t timeS = 0;
  uint32_t mmsi = 0;
  int32_t latMicroDeg = 0;
  int32_t lonMicroDeg = 0;
};
// Called on the playback thread after every applied row; an empty function
// removes it. REQUIRES: the thread is not running.
void SetRowObserver(std::function<void(const AppliedRow&)> observer);

// The recorded seconds one step played, first to last inclusive.
struct PlayedStep {
  int64_t firstS = 0;
  int64_t lastS = 0;
};
// Called on the playback thread when a step has applied its rows, before it
// waits for the next wall-clock second; an empty function removes it.
// REQUIRES: the thread is not running.
void SetStepObserver(std::function<void(const PlayedStep&)> observer);

}  // namespace History
}  // namespace Velmar
