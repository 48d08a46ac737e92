#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/chart_screens.h"
#include "layers/map_tip_cards.h"

namespace Velmar {
class Canvas;
}

namespace UI {

class ItemView;
class PilotView;

// A map tip: a small draggable panel next to a picked ship or chart point
// with a title bar (collapse, pin and close buttons) over the ship
// information card, and one pilot-plan row per plan of the ship stacked
// below it in the UI root. The chart window adds it to the root group and
// re-targets unpinned tips; the map-tips layer draws its leader line. The
// tip owns its card and title views (its inner pack); the plan rows belong
// to the UI root, and the tip removes those it made. UI thread only.
class MapTips : public Velmar::MapTipForm, public Velmar::MapTipCard {
 public:
  static constexpr uint32_t kCardId = 11;
  static constexpr uint32_t kCloseId = 118;
  static constexpr uint32_t kPinId = 144;
  static constexpr uint32_t kCollapseId = 145;
  static constexpr uint32_t kTitleId = 146;
  static constexpr uint32_t kNone = 0x7fffffff;

  MapTips();
  // Removes the plan rows it made that are still in their pack.
  ~MapTips() override;

  // MapTipForm: window pixels.
  uint32_t ShownMmsi() const override { return mmsi; }
  bool Pinned() const override { return pinned; }
  void ShowShip(float x, float y, uint32_t shipMmsi) override;
  void ShowPoint(float x, float y) override;
  void UpdateShipTip(float x, float y, uint32_t shipMmsi) override;
  void UpdatePointTip(float x, float y) override;

  // MapTipCard: the fields the map-tips layer reads, brought up to date.
  Velmar::MapTipFields& Fields() override;
  void PinLeft(float xPx) override;
  void PinTop(float yPx) override;

  // Makes the title bar views 146, 118, 144 and 145 in the tip's pack.
  void BuildTitleBar(bool forShip);
  // Removes the plan rows this tip made, when they are still in the root.
  void ClearPilotViews();
  // Makes or refreshes one row per plan of the ship under the tip.
  void ShowPilotPlans(uint32_t shipMmsi);
  void ShowCollapseButton(bool show);
  void ToggleCollapsed();
  // Hides the tip, drops its rows and its card's CPA request.
  void Close();
  void TitleClicked();
  void TitleTick();

  ItemView* card = nullptr;  // view 11 of the inner pack
  uint32_t mmsi = kNone;
  double pointX = 0;  // Web Mercator metres of a point tip
  double pointY = 0;
  std::u16string title;
  bool pinned = false;
  bool collapsed = false;
  bool centreDone = true;

  // The view ids of the plan rows this tip made, with the rows.
  struct PlanRow {
    PilotView* view = nullptr;
    std::shared_ptr<bool> alive;
  };
  std::unordered_map<uint32_t, PlanRow> pilotRows;

  // The tips' last one-time centring attempt (steady ms), shared by all tips.
  static int64_t lastCentreAttempt;

 private:
  void MakeCard(bool ship);
  void PlaceAt(float leftPx, float topPx);
  // The left edge of a tip that many units wide shown at x: 5 units right
  // of it, or left of the shelf where it would reach under it.
  float TipLeftPx(float x, float widthUnits);
  void SetSizeUnits(float widthUnits, float heightUnits);
  void LayoutRoot();
  bool RowStillOurs(uint32_t rowId, const PlanRow& row) const;
  Velmar::uiView* AddButton(uint32_t buttonId, Velmar::uiView* rightOf);

  Velmar::MapTipFields fields_;  // dragging and justShown live here
};

}  // namespace UI
