#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/form.h"

namespace Velmar {
class uiEditView;
class uiRoot;
}  // namespace Velmar

namespace UI {

class StylePicker;
class TextView;
class uiOptionList;

// The add-plot form: a name, a plot type (free or warning), a geometry
// (point, line, area, circle) and a style tapped in that geometry's picker.
// "确定" stores the plot without points, readies the chart to take them and
// reloads the plot list; nothing is stored before that. UI thread only.
class AddObjectForm : public Velmar::uiForm {
 public:
  static constexpr uint32_t kFormId = 1010, kTitleId = 165, kNameLabelId = 11, kNameId = 12, kTypeLabelId = 13,
                            kTypeId = 14, kGeometryLabelId = 15, kGeometryId = 16, kOkId = 31, kCancelId = 32;
  static constexpr std::array<uint32_t, 4> kPickerIds{17, 18, 19, 30};

  AddObjectForm();

  // Shows the picker of geometry index 0..3 (made on first use) and hides
  // the others, dropping the chosen style.
  void ShowStylePicker(int32_t geometry);
  // The "确定" step; true when the plot was stored and the form closed.
  bool Create();
  // The name field's frame and text, or nothing while the user types.
  void PaintNameField(Velmar::Canvas* canvas);

  Velmar::uiEditView* name = nullptr;  // owned by the inner pack
  uiOptionList* typeList = nullptr;    // owned by the inner pack
  uiOptionList* geometryList = nullptr;
  int32_t geometry = 0;  // whose picker is shown
  std::string style;     // the chosen style's name; empty for none
  bool nameError = false;
  std::array<StylePicker*, 4> pickers{};  // owned by the inner pack
  std::function<void(int32_t id)> onCreated;

  // Opens a new form over the root, masked, not closed by an outside click.
  static void Open(Velmar::uiRoot& root);

 private:
  uiOptionList* AddOptions(uint32_t labelId, const char16_t* label, uint32_t listId, uint32_t belowId,
                           std::initializer_list<const char16_t*> options);
  void ShowFailure();
};

}  // namespace UI
