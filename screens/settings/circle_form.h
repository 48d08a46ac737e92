#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "ui/form.h"

namespace Velmar {
class uiEditView;
}

namespace UI {

class TextView;

// The answer of the range-ring form's result callback to a ring count and a
// spacing in nautical miles: 1 bad count, 2 bad spacing, other accepted.
using CircleResult = std::function<int32_t(uint32_t count, float spacingNm)>;

// The range-ring form (view 1014): ring count and spacing asked before a set
// of range rings is placed. It pre-reads the two texts; the limits and the
// rings are the result callback's. A rejected field and its hint turn red
// until the field is edited again. UI thread only.
class CircleForm : public Velmar::uiForm {
 public:
  static constexpr uint32_t kFormId = 1014;
  static constexpr uint32_t kCountFieldId = 4;
  static constexpr uint32_t kSpacingFieldId = 5;
  static constexpr uint32_t kOkId = 6;
  static constexpr uint32_t kCancelId = 7;
  static constexpr uint32_t kCountHintId = 8;
  static constexpr uint32_t kSpacingHintId = 9;

  CircleForm();
  ~CircleForm() override;

  // Reads the fields, calls the callback and acts on its answer.
  void Confirm();

  // The leading decimal digits of the text; 0 without any, saturated at the
  // largest 32-bit int.
  static int32_t ParseRingCount(std::u16string_view text);
  // -1 for a text that begins or ends with '.', holds two of them or any
  // character but digits and '.'; 0 for an empty text; else the number with
  // the typed digits after the second decimal cut off.
  static float ParseSpacing(std::u16string_view text);

  CircleResult onResult;
  int32_t ringCount = 0;
  float spacingNm = 0;

  Velmar::uiEditView* countField = nullptr;    // owned by the inner pack
  Velmar::uiEditView* spacingField = nullptr;  // owned by the inner pack

  // The valid flags of the two fields: cleared by a rejection, set again
  // when the field is edited. Shared by every range-ring form.
  static bool& CountValid();
  static bool& SpacingValid();
};

}  // namespace UI
