#include "program/program_composition.h"

#include "app/app_settings.h"
#include "app/chart_screens.h"
#include "layers/chart_ui_services.h"
#include "panels/info_block_factory.h"
#include "platform/memory_policy.h"
#include "program/deployment_settings.h"
#include "screens/info/info_screens.h"
#include "screens/routes/route_screens.h"
#include "screens/settings/device_forms.h"
#include "screens/settings/settings_screens.h"
#include "ui/color_scheme.h"
#include "view/chart.h"
#include "view/web_map.h"

namespace Velmar {
namespace {

// The layers draw the range rings and the editing aids in the toolkit's
// scheme: they learn every change, not only the one at their making.
void FollowColourScheme() {
  UI::SetColorSchemeObserver([](int32_t scheme) {
    SetLayerColourScheme(scheme);
    MainChart().Invalidate(false);
  });
  SetLayerColourScheme(UI::CurrentColorScheme().id);
}

// The base map follows the stored "MapType"; its tiles come from the
// deployment's tile server (DeploymentSettings).
void ComposeBaseMap() {
  SetWebMapTypeReader([] { return CurrentMapType.load(); });
}

}  // namespace

void ComposeProgram(const CompositionOptions& options) {
  // Replies of megabytes come and go on every task worker: their blocks go
  // back to the system when freed, not to the worker's arena.
  MapLargeBlocksOnTheirOwn();
  UI::RegisterInfoBlockMakers();
  UI::RegisterRouteScreens();
  UI::RegisterSettingsScreens();
  UI::RegisterDeviceForms();
  UI::RegisterInfoScreens();
  if (!options.firstStartQuestions) TheChartScreens().onUiBuilt = nullptr;
  FollowColourScheme();
  ComposeBaseMap();
  // Every remote service and the cell key, from the environment.
  DeploymentSettings::FromEnvironment().Apply();
}

}  // namespace Velmar
