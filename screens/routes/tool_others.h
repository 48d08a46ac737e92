#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>

#include "screens/routes/tools_form.h"

namespace Velmar {
class Canvas;
class uiForm;
class uiRoot;
}  // namespace Velmar

namespace UI {

// The forms and panel the other-tools panel opens, filled by the screens
// that own them; an empty one opens nothing.
struct OtherToolScreens {
  // The virtual-boarding form and the form that ends boarding.
  std::function<Velmar::uiForm*()> makeBoardSetting;
  std::function<Velmar::uiForm*()> makeExitBoard;
  // True while the weather panel is shown.
  std::function<bool()> weatherShown;
  // Builds and shows the weather panel of a forecast document.
  std::function<void(Velmar::uiRoot& root, const nlohmann::json& forecast)> showWeather;
};
OtherToolScreens& TheOtherToolScreens();

// The column of five buttons left of the title bar (view 1018): the ruler,
// the notices, virtual boarding, the tide display and the weather forecast.
// Each toggles a state another part owns or opens a form. UI thread only.
class ToolOthers : public ToolsForm {
 public:
  ToolOthers();
  // Creates the five buttons. REQUIRES: the panel is in the root's pack.
  void Build();
  static void PaintButton(Velmar::uiView* view, Velmar::Canvas* canvas);

  void ToggleRuler();
  void NextNotice();
  void VirtualBoarding();
  void ToggleTide();
  void ShowWeather();
};

// Makes the other-tools panel at its place in the root group and builds it.
Velmar::uiView* MakeOtherTools(Velmar::uiRoot& root);

}  // namespace UI
