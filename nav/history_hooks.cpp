/*
 * Chooses the time that ages navigation data and forwards change notices to the one installed
 * sink. While the mode flag is set, time is a base plus an offset that playback moves; otherwise
 * it is the wall clock. The shared state is held in atomics, and notices that find no sink are
 * dropped.
 */
#include "nav/history_hooks.h"

#include <atomic>

#include "core/time_util.h"

namespace Velmar::History {

namespace {

std::atomic<RecorderSink*> g_sink{nullptr};
std::atomic<bool> g_playbackMode{false};
std::atomic<int64_t> g_clockBaseS{0};
std::atomic<int32_t> g_clockOffsetS{0};

}  // namespace

int64_t Now() {
  // With base 1000 and offset -400 this gives 600.
  if (g_playbackMode.load()) return g_clockBaseS.load() + g_clockOffsetS.load();
  return NowSeconds();
}

void SetPlaybackMode(bool on, int64_t baseS) {
  g_clockBaseS.store(baseS);
  g_clockOffsetS.store(0);
  // Stored last, so a reader that sees the mode turned on also sees the new base.
  g_playbackMode.store(on);
}

bool PlaybackMode() { return g_playbackMode.load(); }
int64_t PlaybackClockBase() { return g_clockBaseS.load(); }
void SetPlaybackClockOffset(int32_t offsetS) { g_clockOffsetS.store(offsetS); }
int32_t PlaybackClockOffset() { return g_clockOffsetS.load(); }

// The release pairs with the acquire loads below: a notifying thread that sees the pointer also
// sees the sink's construction.
void SetRecorderSink(RecorderSink* sink) { g_sink.store(sink, std::memory_order_release); }

void OnTargetPosition(uint32_t mmsi) {
  // Loaded once into a local, so a removal between test and call cannot turn the tested pointer
  // null.
  if (RecorderSink* s = g_sink.load(std::memory_order_acquire)) s->OnTargetPosition(mmsi);
}

void OnOwnPosition() {
  if (RecorderSink* s = g_sink.load(std::memory_order_acquire)) s->OnOwnPosition();
}

void OnTargetStatic(uint32_t mmsi) {
  if (RecorderSink* s = g_sink.load(std::memory_order_acquire)) s->OnTargetStatic(mmsi);
}

void OnOwnStatic() {
  if (RecorderSink* s = g_sink.load(std::memory_order_acquire)) s->OnOwnStatic();
}

void OnTargetGone(uint32_t mmsi) {
  if (RecorderSink* s = g_sink.load(std::memory_order_acquire)) s->OnTargetGone(mmsi);
}

}  // namespace Velmar::History
