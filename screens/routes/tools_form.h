#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ui/group.h"

namespace Velmar {
class Canvas;
class uiForm;
class uiRoot;
class uiShelf;
}  // namespace Velmar

namespace UI {

// What the range-ring form's confirmation gives back: 1 count out of range,
// 2 spacing out of range, 3 rings placed on the own ship, 4 rings waiting
// for their centre.
using RangeRingsChosen = std::function<int32_t(uint32_t count, float spacingNm)>;
// Makes the range-ring form with its result callback; the settings screens
// fill it. Empty, or a null form: the range-ring button opens no form.
std::function<Velmar::uiForm*(RangeRingsChosen onChosen)>& RangeRingFormMaker();

// The strip of six buttons at the bottom right (view 1017) that steps the
// display category, the colour scheme and the chart orientation, starts the
// EBL and range-ring tools and locks the chart on the own ship. It stores
// nothing; the state it changes belongs to the display settings, the colour
// scheme, the own ship, the chart window and the user-tool stores. The
// other-tools panel derives from it. UI thread only.
class ToolsForm : public Velmar::uiGroup {
 public:
  ToolsForm();
  // Creates the six buttons. REQUIRES: the panel is in the root's pack.
  void Build();

  // Draws the label in the button's bottom strip of 3 units.
  static void DrawLabel(Velmar::uiView* view, Velmar::Canvas* canvas, std::u16string_view text);
  void DrawButton(Velmar::uiView* view, Velmar::Canvas* canvas) const;
  // The PNG resource icon, 0.8 units less high than the box, from its top,
  // centred; nothing when the resource is missing.
  static void DrawIcon(uint32_t resourceId, Velmar::Canvas* canvas, float left, float top, float right, float bottom);
  // Takes the side-panel block of that type out of the shelf, through the
  // chart screens' removePanelBlock when one is installed.
  static void RemoveBlockOfType(Velmar::uiShelf& shelf, int32_t type);

  void CycleCategory();
  void CycleColorScheme();
  void CycleOrientation();
  void StartEbl();
  void StartRangeRings();
  void ToggleLock();
  // The range-ring form's result callback; see RangeRingsChosen. A count
  // outside 1..10 gives 1, a spacing outside 0.1..2 nautical miles (or not a
  // number) 2; otherwise new rings wait for their centre without an own
  // fix (4) or follow the own ship from its position (3).
  int32_t OnRangeRingsChosen(uint32_t count, float spacingNm);

  // The icon resource and the label a button shows now.
  uint32_t IconOf(uint32_t buttonId) const;
  std::u16string LabelOf(uint32_t buttonId) const;

  // The orientation button's label.
  std::u16string label = u"真北";

 protected:
  // The root, when the panel is hosted.
  Velmar::uiRoot* HostRoot() const { return root(); }

 private:
  void Redraw() const;
};

// Makes the chart tool panel at its place in the root group and builds it.
Velmar::uiView* MakeChartTools(Velmar::uiRoot& root);

}  // namespace UI
