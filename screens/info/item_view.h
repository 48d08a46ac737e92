#pragma once

#include <cstdint>
#include <string>

#include "core/geodesy.h"
#include "s52/color.h"
#include "screens/info/info_group.h"
#include "ui/group.h"

namespace Velmar {
class Canvas;
}

namespace UI {

class ImageGroup;
class ItemGroup;

// The ship information card, the body of a map tip. In ship mode it shows an
// AIS target on two pages (motion over the row group; particulars, report
// age, call sign and position) and keeps the target's entry in the CPA
// layer's request table while it lives; in point mode it shows a chart
// point's bearing, distance and time to go and its position. Every paint
// reads the registry, the own ship and the CPA values again. The card lives
// in a pack (its tip's) and owns nothing beyond its views, which the pack
// owns. UI thread only.
class ItemView : public Velmar::uiGroup {
 public:
  static constexpr uint32_t kNone = 0x7fffffff;  // no target (point mode)

  ItemView();
  // Drops the card's CPA request and a pick of its MMSI (ship mode).
  ~ItemView() override;

  // Shows the ship: SetMmsi, then the row group (view 500) in the lower part.
  // REQUIRES: the card is in a pack.
  void SetShip(uint32_t shipMmsi);
  // Shows a chart point (pointX, pointY): the point group (view 500) on the
  // left. REQUIRES: the card is in a pack.
  void SetPoint();
  // Removes the views 500, 600 and 700 with their subtrees.
  void RemoveGroups();
  // Drops the old MMSI's request, takes the new one, refreshes and posts its
  // request with the current switches.
  void SetMmsi(uint32_t shipMmsi);
  // Reads every value again for the MMSI (the card's own in practice).
  void Refresh(uint32_t shipMmsi);
  // Shows (state 0, in front) or hides (state 1) the views 500, 600 and 700
  // that exist, then lays out the pack.
  void ShowGroups(bool show);

  // The request table of the CPA layer; each does nothing without the layer.
  void PostCpaRequest(uint32_t shipMmsi);
  void UpdateCpaRequest(uint32_t shipMmsi);
  void DropCpaRequest(uint32_t shipMmsi);

  // The one-time centring and hover time-out step of the UI timer.
  void Tick();
  // The pointer-move and click reactions; (x, y) host-window pixels.
  void PointerMoved();
  void Clicked(float x, float y);
  // The row group's click: picks the ship and centres on it.
  void SelectAction();
  // The point group's click: centres the main chart on the point.
  void CentrePointAction();

  uint8_t pageCount = 2;
  uint8_t page = 0;
  uint8_t arrowState = 3;      // 0 next arrow only, 1 both, 2 previous only, 3 none
  Velmar::RectF prevArrowBox;  // drawing coordinates, from the last paint
  Velmar::RectF nextArrowBox;
  std::u16string sogText;
  std::u16string cogText;
  std::u16string headingText;
  int64_t lastReportTime = 0;  // seconds since 1970
  std::u16string callSignText;
  std::u16string lengthText;
  std::u16string beamText;
  std::u16string draughtText;
  std::u16string lonText;
  std::u16string latText;
  std::u16string bearingText = u"-1";  // degrees, one decimal; "-1" unknown
  double distance = -1;                // metres; -1 unknown
  double timeToGo = -1;                // seconds; -1 unknown
  // The CPA layer's values for the target; kUnsetValue (shown "---") while
  // there are none: the target unknown, not yet worked out, or no crossing.
  double tcpa = Velmar::kUnsetValue;  // seconds
  double cpa = Velmar::kUnsetValue;   // metres
  double bcr = Velmar::kUnsetValue;   // metres
  double bct = Velmar::kUnsetValue;   // seconds
  uint32_t mmsi = kNone;
  double pointX = 0;  // Web Mercator metres, point mode
  double pointY = 0;
  bool pointMode = false;
  InfoGroup cellStyle;
  bool centreDone = true;
  bool showCpa = false;
  bool showBcr = false;
  Velmar::Color cpaColour{0, 0, 255, 255};
  Velmar::Color bcrColour{210, 0, 0, 255};

  // Shared by every card: when the arrows were last due (steady
  // milliseconds, 0 when not due) and the last one-time centring attempt.
  static int64_t lastHover;
  static int64_t lastCentreAttempt;

  static void Paint(Velmar::uiView* view, Velmar::Canvas* canvas);

 private:
  void ForgetTarget();
  void ForgetRange();
  void PaintMotionPage(Velmar::Canvas* canvas, const Velmar::RectF& band);
  void PaintParticularsPage(Velmar::Canvas* canvas, const Velmar::RectF& band);
  void PaintPositionFrame(Velmar::Canvas* canvas);
  void PaintArrows(Velmar::Canvas* canvas);
  void StrokeOutline(Velmar::Canvas* canvas, const Velmar::RectF& box) const;
  float UnitPx() const;
};

}  // namespace UI
