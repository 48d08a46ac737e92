#pragma once

#include <atomic>
#include <cstdint>

namespace PPU {

// The chart window's interaction flags that the layers read. The shell's
// pointer handlers write them on the UI thread; they are atomic because the
// snap-point layer reads CursorSnapped from the render thread.

// A set of range rings is selected for editing.
extern std::atomic<bool> RangeRingsSelected;
// An EBL is selected; the EBL layer writes a followed end into the edit
// state only while this is set.
extern std::atomic<bool> EblSelected;
// The pointer hovers over a range ring (updated on pointer move while the
// edit mode is neither append nor drag).
extern std::atomic<bool> PointerOverRing;
// A button or finger is down over the chart.
extern std::atomic<bool> PointerDown;
// The press in progress started on a range ring.
extern std::atomic<bool> RingGrabbed;
// No coordinate-editing block is open (set by default).
extern std::atomic<bool> CoordinatePanelClosed;
// The edit state's cursor point is snapped to a hovered AIS target or the
// own ship.
extern std::atomic<bool> CursorSnapped;
// The index of the edited object's vertex grabbed by the pointer, -1 none.
extern std::atomic<int32_t> DragPointIndex;

// Puts every flag back to its start value (tests, and the shell when the
// chart window is made again).
void ResetChartWindowFlags();

}  // namespace PPU
