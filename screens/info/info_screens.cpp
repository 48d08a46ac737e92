#include "screens/info/info_screens.h"

#include "app/chart_screens.h"
#include "screens/info/map_tips.h"
#include "screens/info/meeting_card.h"

namespace UI {

void RegisterInfoScreens() {
  Velmar::TheChartScreens().makeMapTip = [](float, float) -> Velmar::MapTipForm* { return new MapTips(); };
  SetMeetingCardMaker([]() -> MeetingItemView* { return new MeetingCard(); });
}

}  // namespace UI
