#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/mutex.h"
#include "core/rect_clip.h"
#include "core/thread_annotations.h"
#include "nav/ship_meeting.h"
#include "s52/label_painter.h"
#include "view/tracking_layer.h"

namespace Velmar {

class S52Painter;
class TargetRegistry;

// One meeting label drawn by the last pass with a valid snapshot.
struct LabelBox {
  uint32_t mmsi = 0;
  float anchorX = 0;  // the meeting point on screen, pixels
  float anchorY = 0;
  float boxLeft = 0;  // the label's box, pixels
  float boxTop = 0;
  float boxRight = 0;
  float boxBottom = 0;
};

// The encounter prediction on the chart: the meeting range round the
// waypoint of interest, a symbol and a boxed label per predicted meeting,
// and for the target whose label was clicked last, where the other ship is
// when the first of the two reaches the waypoint. It answers clicks on its
// labels by picking the target, centring the chart on it and calling back.
//
// Draw and HitTest run on the UI thread; the label boxes are guarded by a
// mutex and the highlight changes only by atomic exchange.
class MeetingLayer : public TrackingLayer {
 public:
  static constexpr uint32_t kNoHighlight = 2147483647;

  // What the layer reads from its neighbours. The defaults: the encounter
  // prediction's snapshot and trial-manoeuvre byte, the display's painter,
  // no online ship search, and the meeting switch off until the shell
  // installs the "MeetingPoint" setting.
  struct Inputs {
    std::function<bool()> meetingOn;
    std::function<ShipMeeting::Snapshot()> snapshot;
    std::function<bool()> trial;
    // Asks the online ship search for a target known only by its MMSI; the
    // search itself ignores a second request while one for that MMSI runs.
    std::function<void(uint32_t mmsi)> startShipSearch;
    std::function<bool(S52Painter&)> preparePainter;
  };

  MeetingLayer();
  // REQUIRES: the registry outlives the layer.
  MeetingLayer(Inputs inputs, TargetRegistry& registry);
  ~MeetingLayer() override;

  void Draw(Canvas* canvas, Chart* chart, Chart* view) override;

  // A click at window pixels (x, y): clears the highlight, and on the first
  // label or meeting point within 3 mm picks its target, centres the chart
  // on it, calls onTargetClicked with the target's new screen place ((0, 0)
  // when it could not be placed) and highlights it. True on a hit.
  bool HitTest(float x, float y) EXCLUDES(mutex_);
  // Picks the target and centres the chart drawn first on it; x and y get
  // its new screen place, and stay as they are for an unknown target or one
  // without a valid position.
  void CenterOnTarget(uint32_t mmsi, float& x, float& y);

  // Shows the map tip of the clicked target; installed by the layer factory.
  std::function<void(uint32_t mmsi, float x, float y)> onTargetClicked;
  std::atomic<uint32_t> highlightMmsi{kNoHighlight};

  std::vector<LabelBox> LabelBoxes() const EXCLUDES(mutex_);
  bool drawn() const { return drawn_.load(); }

 private:
  struct Pass;
  void DrawEntries(Pass& pass, const ShipMeeting::Snapshot& snap) EXCLUDES(mutex_);
  void DrawRange(Pass& pass, const ShipMeeting::Snapshot& snap);
  void DrawMeetingDetail(Pass& pass, const ShipMeeting::ShipInfo& info);
  void DrawMeetingSymbol(Pass& pass, float left, float top, float right, float bottom, int32_t kind);
  void DrawMeetingArrowhead(Pass& pass, float tipX, float tipY, double directionDeg, float widthPx);
  void DrawLabel(Pass& pass, const ShipMeeting::ShipInfo& info, double sx, double sy) EXCLUDES(mutex_);

  Inputs inputs_;
  TargetRegistry& registry_;
  std::unique_ptr<S52Painter> painter_;
  LabelPainter labelStyle_;
  PolygonClipper clipper_;
  Chart* chart_ = nullptr;  // the live chart of the first Draw; not owned
  std::atomic<bool> drawn_{false};
  mutable Mutex mutex_;
  std::vector<LabelBox> labelBoxes_ GUARDED_BY(mutex_);
};

}  // namespace Velmar
