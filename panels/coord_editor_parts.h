#pragma once

// What the mark and route coordinate editors share: their size in the
// editing shelf, their buttons, labels and fields, the texts and projection
// of a point, and their way out of the shelf. UI thread only.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo_types.h"
#include "s52/color.h"

namespace Velmar {
class Canvas;
class CoordinateEditorPanel;
class uiBlock;
class uiEditView;
class uiPack;
class uiRoot;
class uiView;
struct uiAnchor;
}  // namespace Velmar

namespace UI {

class CCoordList;
class TextView;

inline constexpr const char* kSaveFailedText = "保存失败";

// Returns the shelf frame's width; 0 while the block is in no shelf.
float EditorWidthPx(const Velmar::uiBlock& block);
// Returns the smaller of 120 units and half the height of the block's
// shelf (120 units in no shelf), pixels at the display scale.
float EditorHeightPx(const Velmar::uiBlock& block);

// A button of the editors: centred text over the editors' button colours.
TextView* MakeEditorButton(uint32_t id, const char16_t* text, float sizeFactor, Velmar::Color textColor);
// How an editor draws its buttons' text: in textColor, unless paintHook
// (run before each paint) sets another.
struct EditorButtonLook {
  Velmar::Color textColor;
  std::function<void(Velmar::uiView*, Velmar::Canvas*)> paintHook;
};
// A button of the editors in that look that runs onClick when clicked.
TextView* MakeEditorButton(uint32_t id, const char16_t* text, float sizeFactor, const EditorButtonLook& look,
                           std::function<void()> onClick);

// One button of the row under an editor's title: its place as shares of
// the block's width.
struct EditorRowButton {
  uint32_t id;
  const char16_t* text;
  float leftShare, rightShare;
  std::function<void()> onClick;
};
// Adds the buttons as one row, 6 mm high, just under the block's title.
void AddEditorButtonRow(Velmar::uiPack& pack, std::initializer_list<EditorRowButton> buttons,
                        const EditorButtonLook& look);

// A left-aligned label.
TextView* MakeEditorLabel(uint32_t id, const char16_t* text, Velmar::Color textColor);
// A text field with the editors' dark background and light text.
Velmar::uiEditView* MakeEditorField(uint32_t id);

// Adds the editor's point list as view listId, across the block from the
// bottom of view rowId down to bottom; a click on a row runs onSelect with
// its index.
CCoordList* AddEditorList(Velmar::uiPack& pack, uint32_t listId, uint32_t rowId, const Velmar::uiAnchor& bottom,
                          std::function<void(int32_t)> onSelect);

// Fills the view's frame with the editors' translucent background.
void PaintEditorBackground(Velmar::uiView* view, Velmar::Canvas* canvas);
// Draws a field: its frame while it is not being edited, then its text
// left-aligned in "Consolas" of fontPx pixels; nothing for an empty frame.
void PaintEditorField(Velmar::uiEditView& field, Velmar::Canvas* canvas, float fontPx, Velmar::Color color);

// Returns the longitude and latitude texts of a point (world metres) as the
// fields show them, blanks trimmed.
void PointTexts(const Velmar::PointD& pointM, std::u16string& lonText, std::u16string& latText);
// Makes the edited object's point of that index the selected one and shows
// its longitude and latitude in the fields; false, nothing changed, for an
// index outside the points.
bool ShowEditedPoint(int32_t index, Velmar::uiEditView& lonField, Velmar::uiEditView& latField);
// Parses the typed longitude, then latitude, into world metres (the
// projection clamps latitudes beyond its limit); false, nothing written and
// refusal saying why, when either is not a coordinate of its axis.
bool ParseTypedPoint(const std::u16string& lonText, const std::u16string& latText, Velmar::PointD& pointM,
                     std::string_view& refusal);
// Returns the points in whole world centimetres.
std::vector<Velmar::IntPoint> ToCentimetres(const std::vector<Velmar::PointD>& pointsM);

// True when the block stands in a shelf that a UI root shows.
bool InShownShelf(const Velmar::uiBlock& block);
// A click on the editor's list row of that index: ends any adding or
// inserting, and in a shown shelf shows that point in the fields and centres
// the main chart on it; nothing more for an index outside the points.
void SelectEditorRow(Velmar::CoordinateEditorPanel& editor, int32_t index);
// Centres the main chart on the point (world metres) and draws it again.
void CentreMainChartOn(const Velmar::PointD& pointM);
// Draws the main chart again.
void InvalidateMainChart();
// Shows a toast on the root that shows the block; nothing without one.
void ToastFrom(const Velmar::uiBlock& block, std::string_view utf8);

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
