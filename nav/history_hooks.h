#pragma once

#include <cstdint>

namespace Velmar::History {

// The navigation state's view of history: the current time that ages data, and
// the notifications that tell the history recorder what changed. Until
// playback and recording exist, Now is the wall clock and the notifications go
// to whatever sink is installed (none by default).

// Returns the navigation state's current time in seconds since 1970: while
// playback mode is on, the playback clock (base + offset); otherwise the
// process wall clock (core/clock.h), so tests can drive it.
int64_t Now();

// The playback clock. Entering playback mode sets the base (the wall-clock
// second it was entered) and an offset of 0; the playback moves the offset.
// Lock-free: every reader of Now() may race the playback thread.
void SetPlaybackMode(bool on, int64_t baseS);
bool PlaybackMode();
int64_t PlaybackClockBase();
void SetPlaybackClockOffset(int32_t offsetS);
int32_t PlaybackClockOffset();

// Receives the recorder notifications. Called with the registry mutex (or the
// own-ship mutex for the own-ship record) held: an implementation takes only
// its own locks and never calls back into the registry.
class RecorderSink {
 public:
  virtual ~RecorderSink() = default;
  virtual void OnTargetPosition(uint32_t mmsi) = 0;
  virtual void OnTargetStatic(uint32_t mmsi) = 0;
  virtual void OnOwnPosition() = 0;
  virtual void OnOwnStatic() = 0;
  // The registry let the target go (aged out, or made room for another):
  // nothing of it is left to record.
  virtual void OnTargetGone(uint32_t /*mmsi*/) {}
};

// Installs the sink that receives the notifications; nullptr removes it.
// REQUIRES: the sink outlives its installation.
void SetRecorderSink(RecorderSink* sink);

// A registry target's position (or the own ship's) changed enough to record.
void OnTargetPosition(uint32_t mmsi);
void OnOwnPosition();
// A registry target's static data (or the own ship's) changed.
void OnTargetStatic(uint32_t mmsi);
void OnOwnStatic();
// A registry target was removed.
void OnTargetGone(uint32_t mmsi);

}  // namespace Velmar::History
