#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "s52/color.h"
#include "ui/selection_form.h"
#include "ui/shelf.h"

namespace Velmar {
class Canvas;
class uiSwitch;
}  // namespace Velmar

namespace UI {

// The look the settings pages give their rows.
inline constexpr uint32_t kRowBackgroundWord = 0xe83b494b;
inline constexpr uint32_t kRowPressedWord = 0xe89a860f;
inline constexpr float kRowGapPx = 1;
inline constexpr float kGroupGapPx = 10;
// The switch of a switch row.
inline constexpr uint32_t kRowSwitchId = 126;

// Where a row draws its elements, in the pixels of its pack: each text's
// measured box (empty when there is none), its font size and what is shown
// of it, the chevron and the switch. The label takes the width it needs
// first, the value what is left; texts that do not fit side by side shrink
// together, down to a floor, and the value is then cut short with an
// ellipsis.
struct RowLayout {
  Velmar::RectF body;  // the row below its gap
  Velmar::RectF labelBox;
  float labelSizePx = 0;
  std::u16string label;
  Velmar::RectF valueBox;
  float valueSizePx = 0;
  std::u16string value;
  Velmar::RectF chevronBox;
  Velmar::RectF switchBox;
};

// A settings row with a label on the left and an optional value text on the
// right, optionally with a ">" chevron: values that open a form and links to
// sub-pages. It only draws; the page installs the tap as the click callback
// of its root group. Colours of 0 are not drawn; lengths in pixels. UI
// thread only.
class BkStNormalItem : public Velmar::uiBlock, public SelectionTarget {
 public:
  BkStNormalItem();
  // A selection form's OK writes the chosen value's text here.
  void SetValueText(const std::u16string& text) override { value = text; }
  float Width() const override;
  // height (8 units when not positive) plus the gap.
  float Height() const override;
  // Where the elements go in the row's current frame, texts measured on the
  // canvas.
  RowLayout LayOut(Velmar::Canvas* canvas);

  float height = 0;
  float gap = 0;
  Velmar::Color background;
  Velmar::Color hoverColour;
  Velmar::Color pressedColour;
  Velmar::Color accentColour;
  std::u16string label;
  std::u16string value;
  bool chevron = false;
  // Read only by the pages' own tap handlers.
  bool locked = false;

 private:
  static void Paint(Velmar::uiView* view, Velmar::Canvas* canvas);
};

// A settings row with a label and an on/off switch (view 126) whose state is
// the setting's value. The switch's own click calls onChange with its state
// (it does not toggle itself); pages replace it with their tap. UI thread
// only.
class BkStSwitchItem : public Velmar::uiBlock {
 public:
  BkStSwitchItem();
  float Width() const override;
  float Height() const override;
  // Where the elements go, the label left of the switch, measured on the
  // canvas.
  RowLayout LayOut(Velmar::Canvas* canvas);
  // Installs the tap on the row and on its switch, and centres the switch
  // in the visible part of the row (below the gap), as the pages do.
  void SetTap(std::function<void()> tap);

  std::function<void(bool on)> onChange;
  float height = 0;
  float gap = 0;
  Velmar::Color background;
  Velmar::Color hoverColour;
  Velmar::Color pressedColour;
  Velmar::Color accentColour;
  Velmar::Color disabledOnColour;  // copied from the scheme at construction
  Velmar::Color onColour;
  std::u16string label;
  Velmar::uiSwitch* switchView = nullptr;  // owned by the row's pack
  bool chevron = false;
  bool disabled = false;

 private:
  static void Paint(Velmar::uiView* view, Velmar::Canvas* canvas);
};

// A normal row with the pages' background, hover and pressed fills.
BkStNormalItem* MakeNormalRow(std::u16string label, float gapPx, bool chevron = true);
// A switch row with the pages' look, its switch set to on.
BkStSwitchItem* MakeSwitchRow(std::u16string label, float gapPx, bool on);

}  // namespace UI
