#include "program/program_composition.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/app_settings.h"
#include "app/chart_screens.h"
#include "app/shell_settings_targets.h"
#include "core/arg_parser.h"
#include "layers/chart_ui_services.h"
#include "panels/info_block_factory.h"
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

// "HOST" or "HOST:PORT" from the environment into host and port (0: none
// given); false, said in the log, for anything else.
bool ReadServerVariable(const char* name, std::string& host, uint16_t& port) {
  const char* text = std::getenv(name);
  host.clear();
  port = 0;
  if (text == nullptr || *text == '\0') return true;
  host = text;
  if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
    const std::optional<int64_t> p = ArgParser::ToInteger(host.substr(colon + 1), 1, 65535);
    if (!p || colon == 0) {
      std::fprintf(stderr, "pelorin: %s \"%s\" is not HOST or HOST:PORT (port 1 to 65535)\n", name, text);
      host.clear();
      return false;
    }
    port = static_cast<uint16_t>(*p);
    host.resize(colon);
  }
  return true;
}

// The base map follows the stored "MapType"; its tiles come from the
// deployment's tile server.
void ComposeBaseMap() {
  SetWebMapTypeReader([] { return CurrentMapType.load(); });
  std::string host;
  uint16_t port = 0;
  ReadServerVariable("PELORIN_TILE_HOST", host, port);
  SetWebMapTileServer(host, port);
}

// The target server of the deployment until the cloud configuration names
// one, on the service's port unless the variable gives another.
void ComposeTargetServer() {
  std::string host;
  uint16_t port = 0;
  if (!ReadServerVariable("PELORIN_TARGET_HOST", host, port) || host.empty()) return;
  SetTargetServerAddress(host, port != 0 ? port : kDefaultTargetServerPort);
}

}  // namespace

void ComposeProgram(const CompositionOptions& options) {
  UI::RegisterInfoBlockMakers();
  UI::RegisterRouteScreens();
  UI::RegisterSettingsScreens();
  UI::RegisterDeviceForms();
  UI::RegisterInfoScreens();
  if (!options.firstStartQuestions) TheChartScreens().onUiBuilt = nullptr;
  FollowColourScheme();
  ComposeBaseMap();
  ComposeTargetServer();
}

}  // namespace Velmar
