/*
 * Fills the function slots through which the main window, the chart screens and the side panel
 * create or remove this subsystem's screens; the makers are only stored here and run when their
 * slot is called.
 */
#include "screens/routes/route_screens.h"

#include <string>

#include "app/chart_screens.h"
#include "app/frame_screens.h"
#include "panels/bk_meeting.h"
#include "panels/bk_xtd.h"
#include "screens/routes/app_title.h"
#include "screens/routes/cross_track_block.h"
#include "screens/routes/object_list_block.h"
#include "screens/routes/route_block.h"
#include "screens/routes/tide_panel.h"
#include "screens/routes/tool_bar.h"
#include "screens/routes/tool_others.h"
#include "screens/routes/tools_form.h"

namespace UI {

void RegisterRouteScreens() {
  Velmar::FrameScreens& frame = Velmar::TheFrameScreens();
  frame.makeAppTitle = MakeAppTitle;
  frame.makeToolBar = MakeToolBar;
  frame.makeOtherTools = MakeOtherTools;
  frame.makeChartTools = MakeChartTools;
  Velmar::TheChartScreens().removePanelBlock = RemovePanelBlock;
  Velmar::TheChartScreens().showTidePanel = [](Velmar::uiRoot& root, const std::string& station, float x, float y) {
    ShowTidePanel(root, station, x, y);
  };
  // The return type is spelled out because the maker must yield the base pointer, not a
  // CrossTrackBlock pointer.
  SetCrossTrackMaker([]() -> BkXTD* { return new CrossTrackBlock(); });
  RegisterRouteBlock();
  RegisterObjectListBlock();
  // The meeting block builds its rows once it is in the side panel.
  PanelBlockMakers()[kMeetingPanel] = PanelBlockMaker{[] { return new BkMeeting(); },
                                                      [](Velmar::SidePanelBlock& block) {
                                                        // The step receives the block as its base type, so
                                                        // the cast finds the meeting block again; a block of
                                                        // another class gives null and is left alone.
                                                        if (auto* meeting = dynamic_cast<BkMeeting*>(&block))
                                                          meeting->Build();
                                                      }};
}

}  // namespace UI
