/*
 * Connects the information screens to the main window by filling in its factory and callback
 * slots. Registration stores handlers, most of which create or show a screen only when the window
 * calls them, and also installs the download starter at once.
 */
#include "screens/info/info_screens.h"

#include "app/chart_screens.h"
#include "screens/info/about_form.h"
#include "screens/info/bk_ais.h"
#include "screens/info/map_tips.h"
#include "screens/info/meeting_card.h"
#include "screens/info/playback.h"
#include "screens/info/self_update.h"
#include "screens/info/weather_panel.h"
#include "screens/routes/tool_bar.h"
#include "screens/routes/tool_others.h"
#include "screens/settings/settings_block.h"

namespace UI {

void RegisterInfoScreens() {
  Velmar::TheChartScreens().makeMapTip = [](float, float) -> Velmar::MapTipForm* { return new MapTips(); };
  PanelBlockMakers()[kAisSearchPanel].make = []() -> Velmar::SidePanelBlock* { return MakeAisSearchBlock(); };
  OtherToolScreens& tools = TheOtherToolScreens();
  tools.weatherShown = [] { return TheWeatherPanel().Shown(); };
  tools.showWeather = [](Velmar::uiRoot& root, const nlohmann::json& document) {
    TheWeatherPanel().Show(root, document);
  };
  SetMeetingCardMaker([]() -> MeetingItemView* { return new MeetingCard(); });
  TheRootPageMakers().openPlayback = [](Velmar::uiView* clicked) { Playback::Open(clicked); };
  TheRootPageMakers().openAbout = [](Velmar::uiView* clicked) {
    // A null view, or one that is not attached to a root, opens nothing.
    if (Velmar::uiRoot* root = clicked ? clicked->root() : nullptr) OpenAboutPage(*root);
  };
  PPU::InstallDownloadStarter();
  // The version check and the agreement wait for this callback because the agreement needs a built
  // root to open on.
  Velmar::TheChartScreens().onUiBuilt = [](Velmar::uiRoot& root, Velmar::KvTable* store) {
    PPU::PostVersionCheck();
    OpenAgreementUnlessAccepted(root, store);
  };
}

}  // namespace UI
