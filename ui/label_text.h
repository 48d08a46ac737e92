#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/group.h"

namespace Velmar {

// A row of label, value and unit. The value is static text, or, unless read
// only, an edit view (at most 20 characters) whose every change reports the
// whole text through OnValueChanged. UI thread only.
class LabelText : public uiGroup {
 public:
  explicit LabelText(bool readOnlyValue);

  // Creates the children with ids id + 1 (label), id + 2 (value) and, with a
  // unit text, id + 3 (unit). The owner sets the texts, the alignment, the
  // id and the callback first.
  // REQUIRES: the widget is in a pack.
  void BuildChildren();

  std::function<void(std::u16string)> OnValueChanged;
  std::u16string label;
  std::u16string value;
  std::u16string unit;
  const bool readOnly;
  int32_t labelAlign = 1;  // 0 left, 1 centre, 2 right; other values: no label
  uint32_t firstChildId = 0;
  std::u16string placeholder;

 private:
  uiView* MakeLabel();
  uiView* MakeValue();
  uiView* MakeUnit();
};

}  // namespace Velmar
