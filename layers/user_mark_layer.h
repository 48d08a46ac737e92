#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/geo_types.h"
#include "layers/style_painting.h"
#include "view/tracking_layer.h"

namespace Velmar {

class SymbolTable;
class UserMark;
struct ChartViewParams;

// The warning states of a mark (UserMark::proximity).
inline constexpr uint8_t kMarkWarnNone = 255;
inline constexpr uint8_t kMarkWarnOwnShip = 0;
inline constexpr uint8_t kMarkWarnTarget = 1;
inline constexpr uint8_t kMarkWarnBoth = 2;

// True when the position (degrees) lies closer to a warning plot than its
// warning distance: rhumb-line metres on the catalogue's ellipsoid to the
// point of a point mark, to the rim of a circle, to the nearest segment of a
// line or area. A free plot (markType 0) or a mark without points never
// qualifies.
bool MarkProximity(const UserMark& mark, double lonDeg, double latDeg);

// The two positions a warning plot is held against; a position that is not
// known (no fix, no picked target) tests nothing.
struct MarkWarningPositions {
  bool ownKnown = false;
  PointD own;  // x longitude, y latitude, degrees
  bool targetKnown = false;
  PointD target;
};

// Returns the state of one mark: 2 both qualify, 1 only the picked target, 0
// only the own ship, 255 neither.
uint8_t MarkWarningState(const UserMark& mark, const MarkWarningPositions& at);

// Reads the own ship's position (own-ship mutex) and the picked target's
// (registry mutex).
MarkWarningPositions CurrentMarkWarningPositions();

// One pass of the mark drawing, with everything it reads made explicit.
struct MarkPass {
  const ChartViewParams* view = nullptr;  // the pass's view; not owned
  StylePaint paint;                       // painter values and the sink
  const SymbolTable* points = nullptr;    // the style tables; not owned
  const SymbolTable* lines = nullptr;
  const SymbolTable* areas = nullptr;
  Color warning{0, 0, 0, 0};      // "DNGHL": marks in warning state are drawn again in it
  std::function<bool()> aborted;  // polled after each mark; empty: never
};

// Draws the marks in order as the layer does (step 4 of a pass), warned marks
// highlighted. scratch receives screen points.
void DrawUserMarks(const std::vector<std::unique_ptr<UserMark>>& marks, const MarkPass& pass,
                   std::vector<IntPoint>& scratch);

// The user marks of the process-wide store over the chart, each in its
// named style. Render thread; reads the store without its mutex (every change
// runs inside the render pause) and sets each mark's warning state.
class UserMarkLayer : public TrackingLayer {
 public:
  void Draw(Canvas* canvas, Chart* chart, Chart* view) override;

 private:
  std::vector<IntPoint> scratch_;
};

}  // namespace Velmar
