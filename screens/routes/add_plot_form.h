#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/form.h"

namespace Velmar {
class uiEditView;
class uiRoot;
}  // namespace Velmar

namespace UI {

class StylePicker;
class TextView;

// The add-plot form: a name, a plot type (free or warning), a geometry
// (point, line, area, circle) and a style tapped in that geometry's picker.
// "确定" stores the plot without points, readies the chart to take them and
// reloads the plot list; nothing is stored before that. UI thread only.
class AddObjectForm : public Velmar::uiForm {
 public:
  static constexpr uint32_t kNameId = 12, kTypeId = 14, kGeometryId = 16, kOkId = 20, kCancelId = 21;

  AddObjectForm();

  // Shows the picker of geometry index 0..3 (made on first use) and hides
  // the others, dropping the chosen style.
  void ShowStylePicker(int32_t geometry);
  void SelectType(int32_t type);
  // The "确定" step; true when the plot was stored and the form closed.
  bool Create();

  Velmar::uiEditView* name = nullptr;  // owned by the inner pack
  int32_t type = 0;
  int32_t geometry = 0;
  std::string style;  // the chosen style's name; empty for none
  bool nameError = false;
  std::array<StylePicker*, 4> pickers{};  // owned by the inner pack
  std::vector<TextView*> typeButtons, geometryButtons;
  std::function<void(int32_t id)> onCreated;

  // Opens a new form over the root, masked, not closed by an outside click.
  static void Open(Velmar::uiRoot& root);
};

}  // namespace UI
