#pragma once

#include <string>

#include "cloud/space_document.h"
#include "ui/view.h"

namespace Velmar {
class Canvas;
}

namespace UI {

// One pilotage plan of a ship, shown under the ship's map tip: the ship's
// Chinese name and movement on the left, the pilots, the planned time and
// the berths on the right. It holds its own copy of the plan and only paints
// it; the tip sets its id, place and height. UI thread only.
class PilotView : public Velmar::uiView {
 public:
  explicit PilotView(const Velmar::ShipPlan& shipPlan);
  ~PilotView() override;

  // The texts of the cells (tests and the paint).
  static std::u16string PilotsText(const Velmar::ShipPlan& plan);
  static std::u16string TimeText(const Velmar::ShipPlan& plan);
  static std::u16string BerthsText(const Velmar::ShipPlan& plan);

  static void Paint(Velmar::uiView* view, Velmar::Canvas* canvas);

  Velmar::ShipPlan plan;
};

}  // namespace UI
