#include "screens/settings/settings_screens.h"

#include "screens/routes/tool_bar.h"
#include "screens/routes/tool_others.h"
#include "screens/settings/board_forms.h"
#include "screens/settings/settings_block.h"
#include "screens/settings/settings_pages.h"

namespace UI {

void RegisterSettingsScreens() {
  PanelBlockMakers()[kSettingsPanel].make = [] { return new BkSettings(); };
  SettingsPageBuilders()[kDisplayPage] = MakeDisplayPage;
  SettingsPageBuilders()[kOwnShipPage] = MakeOwnShipPage;
  SettingsPageBuilders()[kOtherShipsPage] = MakeOtherShipsPage;
  SettingsPageBuilders()[kSafetyPage] = MakeSafetyPage;
  SettingsPageBuilders()[kChartPage] = MakeChartPage;
  SettingsPageBuilders()[kShipDisplayPage] = MakeShipDisplayPage;
  TheOtherToolScreens().makeBoardSetting = MakeBoardSetting;
  TheOtherToolScreens().makeExitBoard = MakeExitBoard;
}

}  // namespace UI
