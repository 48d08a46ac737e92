#include "screens/settings/settings_screens.h"

#include "screens/routes/tool_bar.h"
#include "screens/settings/settings_block.h"
#include "screens/settings/settings_pages.h"

namespace UI {

void RegisterSettingsScreens() {
  PanelBlockMakers()[kSettingsPanel].make = [] { return new BkSettings(); };
  SettingsPageBuilders()[kDisplayPage] = MakeDisplayPage;
  SettingsPageBuilders()[kSafetyPage] = MakeSafetyPage;
  SettingsPageBuilders()[kChartPage] = MakeChartPage;
  SettingsPageBuilders()[kShipDisplayPage] = MakeShipDisplayPage;
}

}  // namespace UI
