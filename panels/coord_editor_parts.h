#pragma once

// What the mark and route coordinate editors share: their size in the
// editing shelf, their buttons, labels and fields, the texts and projection
// of a point, and their way out of the shelf. UI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/geo_types.h"
#include "s52/color.h"

namespace Velmar {
class Canvas;
class uiBlock;
class uiEditView;
class uiRoot;
class uiView;
}  // namespace Velmar

namespace UI {

class TextView;

inline constexpr const char* kSaveFailedText = "保存失败";

// Returns the shelf frame's width; 0 while the block is in no shelf.
float EditorWidthPx(const Velmar::uiBlock& block);
// Returns the smaller of 120 units and half the height of the block's
// shelf (120 units in no shelf), pixels at the display scale.
float EditorHeightPx(const Velmar::uiBlock& block);

// A button of the editors: centred text over the editors' button colours.
TextView* MakeEditorButton(uint32_t id, const char16_t* text, float sizeFactor, Velmar::Color textColor);
// A left-aligned label.
TextView* MakeEditorLabel(uint32_t id, const char16_t* text, Velmar::Color textColor);
// A text field with the editors' dark background and light text.
Velmar::uiEditView* MakeEditorField(uint32_t id);

// Returns the longitude and latitude texts of a point (world metres) as the
// fields show them, blanks trimmed.
void PointTexts(const Velmar::PointD& pointM, std::u16string& lonText, std::u16string& latText);
// Parses the typed longitude, then latitude, into world metres (the
// projection clamps both); false, nothing written, when either is rejected.
bool ParseTypedPoint(const std::u16string& lonText, const std::u16string& latText, Velmar::PointD& pointM);
// Returns the points in whole world centimetres.
std::vector<Velmar::IntPoint> ToCentimetres(const std::vector<Velmar::PointD>& pointsM);

// True when the block stands in a shelf that a UI root shows.
bool InShownShelf(const Velmar::uiBlock& block);
// Centres the main chart on the point (world metres) and draws it again.
void CentreMainChartOn(const Velmar::PointD& pointM);
// Draws the main chart again.
void InvalidateMainChart();
// Shows a toast on the root that shows the block; nothing without one.
void ToastFrom(const Velmar::uiBlock& block, const char* utf8);

// Puts the panel of that key in the editor's place in its shelf and takes
// the editor out (the caller deletes it): a panel already in the shelf is
// moved there, else one comes from make (none when it makes none). Returns
// the panel, or null.
Velmar::uiBlock* ReplaceEditorInShelf(Velmar::uiBlock& editor, int32_t panelKey,
                                      const std::function<Velmar::uiBlock*()>& make);

// The chart window's state while a coordinate editor exists: objects are
// not draggable (and the layers see it).
void SetObjectsDraggable(bool draggable);

}  // namespace UI
