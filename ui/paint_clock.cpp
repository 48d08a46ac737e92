/*
 * Keeps one shared state for the frame being drawn and the next one wanted. Beginning a frame
 * fixes its time and number; ending it records when it was shown and turns a wait asked for during
 * drawing into a due time. Among several requests the earliest survives.
 */
#include "ui/paint_clock.h"

#include <algorithm>
#include <limits>

#include "core/clock.h"

namespace Velmar {

namespace {

// The largest value stands for no request, so std::min and the due test need no special case.
constexpr int64_t kNone = std::numeric_limits<int64_t>::max();

struct State {
  bool inFrame = false;
  int64_t frameMs = 0;
  uint64_t frame = 0;  // the last frame begun
  uint64_t shownFrame = 0;
  int64_t shownMs = 0;
  int64_t wantAtMs = kNone;
  int64_t wantAfterShownMs = kNone;  // of the frame being drawn
  uint64_t generation = 0;
};

State& S() {
  static State state;
  return state;
}

}  // namespace

void PaintClock::BeginFrame() {
  State& s = S();
  s.inFrame = true;
  s.frameMs = GetClock().SteadyMs();
  ++s.frame;
  // A later request survives this frame and stays due at its own time.
  if (s.wantAtMs <= s.frameMs) s.wantAtMs = kNone;
}

void PaintClock::EndFrame() {
  State& s = S();
  if (!s.inFrame) return;
  s.inFrame = false;
  s.shownFrame = s.frame;
  s.shownMs = GetClock().SteadyMs();
  if (s.wantAfterShownMs != kNone) {
    // A wait of 500 ms in a frame shown at 10300 makes the next one due at 10800, unless an
    // earlier request stands.
    s.wantAtMs = std::min(s.wantAtMs, s.shownMs + s.wantAfterShownMs);
    s.wantAfterShownMs = kNone;
  }
}

bool PaintClock::InFrame() { return S().inFrame; }

int64_t PaintClock::FrameMs() { return S().inFrame ? S().frameMs : GetClock().SteadyMs(); }

uint64_t PaintClock::Frame() { return S().inFrame ? S().frame : 0; }

uint64_t PaintClock::LastShownFrame() { return S().shownFrame; }

int64_t PaintClock::LastShownMs() { return S().shownMs; }

void PaintClock::WantFrameAt(int64_t atMs) { S().wantAtMs = std::min(S().wantAtMs, atMs); }

void PaintClock::WantFrameAfterShown(int64_t afterMs) {
  State& s = S();
  if (!s.inFrame) {
    WantFrameAt(GetClock().SteadyMs() + afterMs);
    return;
  }
  s.wantAfterShownMs = std::min(s.wantAfterShownMs, afterMs);
}

bool PaintClock::FrameDue(int64_t nowMs) { return S().wantAtMs <= nowMs; }

void PaintClock::Reset() {
  // Frame numbers keep counting: a drawing waiting for its frame to be shown
  // must not wait for a number already passed.
  State& s = S();
  s = State{false, 0, s.frame, s.frame, GetClock().SteadyMs(), kNone, kNone, s.generation + 1};
}

uint64_t PaintClock::Generation() { return S().generation; }

}  // namespace Velmar
