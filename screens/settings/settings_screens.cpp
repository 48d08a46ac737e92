/*
 * Connects the settings screens to the rest of the program by filling hooks that other code reads:
 * the tool bar's panel makers, the page builders, the opener the value rows use and the makers of
 * two board forms. A tap on a value row then reaches OpenNumberInput, which turns the page's
 * request into an input form and opens it in the given root.
 */
#include "screens/settings/settings_screens.h"

#include <set>
#include <string>
#include <utility>

#include "app/settings_follow.h"
#include "screens/routes/input_form.h"
#include "screens/routes/tool_bar.h"
#include "screens/routes/tool_others.h"
#include "screens/settings/board_forms.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "screens/settings/settings_block.h"
#include "screens/settings/settings_pages.h"

namespace UI {
namespace {

// Every value row of the pages takes a decimal number.
void OpenNumberInput(Velmar::uiRoot& root, NumberInput input) {
  auto* form = new InputForm();
  form->numericOnly = true;
  if (form->title) form->title->title = input.title;
  if (form->label) form->label->text = input.label;
  form->placeholder = input.placeholder;
  if (form->edit) form->edit->SetText(input.text);
  // An empty handler is not copied over, so the form then keeps the onAccept it was built with.
  if (input.onAccept) form->onAccept = std::move(input.onAccept);
  form->refusal = std::move(input.refusal);
  InputForm::Open(root, form);
}

}  // namespace

void RegisterSettingsScreens() {
  PanelBlockMakers()[kSettingsPanel].make = [] { return new BkSettings(); };
  NumberInputOpener() = OpenNumberInput;
  SettingsPageBuilders()[kRootPage] = MakeSettingsRootPage;
  SettingsPageBuilders()[kDisplayPage] = MakeDisplayPage;
  SettingsPageBuilders()[kOwnShipPage] = MakeOwnShipPage;
  SettingsPageBuilders()[kOtherShipsPage] = MakeOtherShipsPage;
  SettingsPageBuilders()[kSafetyPage] = MakeSafetyPage;
  SettingsPageBuilders()[kChartPage] = MakeChartPage;
  SettingsPageBuilders()[kShipDisplayPage] = MakeShipDisplayPage;
  TheOtherToolScreens().makeBoardSetting = MakeBoardSetting;
  TheOtherToolScreens().makeExitBoard = MakeExitBoard;
  // The pages show the settings another process wrote once they are taken
  // up; one listener however often the screens are registered.
  static int32_t listener = 0;
  Velmar::SettingsFollower& follower = Velmar::SettingsFollower::Instance();
  follower.taken.Disconnect(listener);
  // The set passed in is ignored: whatever it holds, the pages are refreshed in the same way.
  listener = follower.taken.Connect([](const std::set<std::string, std::less<>>&) { RefreshSettingsPages(); });
}

}  // namespace UI
