#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/selection_form.h"
#include "ui/shelf.h"

namespace Velmar {

// A label, a value text and a unit text, passed to the painters of rows.
struct LabelTriple {
  std::u16string label;
  std::u16string value;
  std::u16string unit;
};

// Returns the label of the first item whose value lies within 1e-6 of value,
// or an empty text.
std::u16string FindLabelByValue(const std::vector<PPU::SelectionItem>& items, float value);

// One option of an option list: a round mark, a dot while selected, and its
// text. A click reports its id through OnChosen.
class uiOptionItem : public uiBlock {
 public:
  uiOptionItem();

  // The list's width shared out among its options (12 units without a list).
  float Width() const override;
  // The list's height (0 without a list).
  float Height() const override;

  std::function<void(int32_t)> OnChosen;
  int32_t optionId = -1;  // negative: paints nothing
  std::u16string text;
  bool selected = false;
  float textExtent = 0;  // pixels, written by the paint

  static void Paint(uiView* view, Canvas* canvas, uiOptionItem* item);
};

}  // namespace Velmar

namespace UI {

// A row of mutually exclusive options sharing the list's width. The owner
// installs LayoutToFrame as the list's layout callback so that the options
// follow the list's size. UI thread only.
class uiOptionList : public Velmar::uiShelf {
 public:
  uiOptionList();

  // Appends an option whose id is the running count.
  void AddOption(const std::u16string& text, bool isSelected);
  // Selects the option of that id and clears the others.
  void SetSelected(int32_t optionId);
  // Stores the frame's size and reloads.
  static void LayoutToFrame(Velmar::uiView* view);

  int32_t selectedId = -1;
  int32_t optionCount = 0;
  std::function<void(int32_t)> OnSelect;
  float height = 0;  // pixels, from the frame at each layout
  float width = 0;
  bool disabled = false;
};

}  // namespace UI
