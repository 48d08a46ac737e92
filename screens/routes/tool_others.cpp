/*
 * Builds the column of five tool buttons, paints them and carries out their clicks. A click
 * handler reads live state from the shared chart state, the own ship, the target registry or the
 * weather data set, then changes a flag, opens a form or answers with a toast. Painting reads the
 * live state as well, so a button's look follows a change made elsewhere at the next redraw. The
 * forms and the weather panel come from a table of functions that other screens fill, and an empty
 * entry is skipped.
 */
#include "screens/routes/frame_parts.h"
#include "screens/routes/tool_others.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>

#include "app/chart_screens.h"
#include "app/chart_ui_state.h"
#include "app/main_chart_window.h"
#include "app/shell_operations.h"
#include "cloud/msgpack_body.h"
#include "cloud/shoal_manager.h"
#include "cloud/typed_data_set.h"
#include "layers/edit_object.h"
#include "nav/history_hooks.h"
#include "nav/notice_store.h"
#include "nav/own_ship.h"
#include "nav/target.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "screens/routes/tool_modes.h"
#include "ui/anchor.h"
#include "ui/color_scheme.h"
#include "ui/form.h"
#include "ui/mm_anchor.h"
#include "ui/root.h"
#include "ui/shelf.h"
#include "ui/view_paint.h"
#include "view/layer_visibility.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::uiAnchor;
using Velmar::uiEdgeRef;
using Velmar::uiRoot;
using Velmar::uiView;

constexpr uint32_t kRulerId = 103;
constexpr uint32_t kNoticesId = 104;
constexpr uint32_t kBoardingId = 133;
constexpr uint32_t kTideId = 134;
constexpr uint32_t kWeatherId = 135;
constexpr uint32_t kButtons[] = {kRulerId, kNoticesId, kBoardingId, kTideId, kWeatherId};
constexpr float kPanelGapMm = 5;
constexpr float kPanelWidthMm = 8;
// Five buttons of kButtonMm fill this height exactly: 5 * 8 = 40. Another button or a different
// button height needs this value changed too.
constexpr float kPanelHeightMm = 40;
constexpr float kButtonMm = 8;
constexpr float kIconInsetMm = 1;
// Read from the low byte up, this is 75, 73, 59, 232, the same numbers as kPanelFill of the chart
// tool panel.
constexpr uint32_t kPanelFillWord = 0xe83b494b;
constexpr uint32_t kActiveFillWord = 0xe89a860f;
constexpr uint32_t kHoverWord = 0x80a0a0a0;
constexpr uint32_t kPressedWord = 0x80606060;
constexpr uint32_t kFormMaskWord = 0x50000000;
constexpr int64_t kBoardingMaxAgeS = 60;
constexpr int32_t kBlocksEndedByRuler[] = {Velmar::kObjectListPanel, Velmar::kMarkEditorPanel, Velmar::kRoutePanel,
                                           Velmar::kRouteEditorPanel};

// Either flag is enough to hide the notices: the chart state's or the notice store's.
bool NoticesHidden() { return Velmar::TheChartUiState().noticesHidden || Velmar::Notices().hidden.load(); }

uint32_t IconOfButton(uint32_t id) {
  switch (id) {
    case kRulerId: return 151;
    case kNoticesId: return 144;
    case kBoardingId: return Velmar::g_ownShip.boarding() ? 209 : 208;
    case kTideId: return 210;
    default: return 211;
  }
}

bool ShowsActive(uint32_t id) {
  if (id == kRulerId) return Velmar::TheChartUiState().rulerMode;
  if (id == kTideId) return Velmar::IsTideLayerVisible();
  return false;
}

// Deletes the form when the root refuses it, so a caller hands it over either way and must not
// touch it afterwards. A null form opens nothing.
bool OpenForm(uiRoot& root, Velmar::uiForm* form) {
  if (!form) return false;
  if (root.OpenForm(form, ColorFromWord(kFormMaskWord), false)) return true;
  delete form;
  return false;
}

// The boarding form's place: centred, 100 by 60 units, its middle at 45 %
// of the parent's height.
void PlaceBoardingForm(uiView* form) {
  uiAnchor a;
  uiAnchor::Make(a, 0.5f, uiEdgeRef::Of(Velmar::kUiRootGroupId, 0.5f));
  form->SetAnchor(0, a);
  form->SetAnchor(1, MmSize(100));
  uiAnchor::Make(a, 0.5f, uiEdgeRef::Of(Velmar::kUiRootGroupId, 0.45f));
  form->SetAnchor(2, a);
  form->SetAnchor(3, MmSize(60));
}

}  // namespace

OtherToolScreens& TheOtherToolScreens() {
  static OtherToolScreens screens;
  return screens;
}

// The base constructor has already run; its id and draw callback are replaced here, while its
// layoutMode of 0 stays.
ToolOthers::ToolOthers() {
  id = Velmar::kOtherToolsId;
  OnDraw = [](uiView* self, Canvas* c) {
    Velmar::DrawViewFrame(c, self, ColorFromWord(kPanelFillWord), Velmar::Color(), 0);
  };
}

void ToolOthers::Build() {
  // Id of the button placed last, 0 while there is none; the next button's top hangs from the
  // bottom edge of that one.
  uint32_t above = 0;
  for (const uint32_t buttonId : kButtons) {
    auto* button = new uiView();
    button->id = buttonId;
    button->SetAnchor(0, MmAt(0, uiEdgeRef::Of(Velmar::kOtherToolsId, 0)));
    button->SetAnchor(1, MmAt(1, uiEdgeRef::Of(Velmar::kOtherToolsId, 1)));
    button->SetAnchor(2,
                      above == 0 ? MmAt(0, uiEdgeRef::Of(Velmar::kOtherToolsId, 0)) : MmAt(0, uiEdgeRef::Of(above, 1)));
    button->SetAnchor(3, MmSize(kButtonMm));
    button->OnDraw = &ToolOthers::PaintButton;
    switch (buttonId) {
      case kRulerId: button->OnClick = [this](uiView*, float, float) { ToggleRuler(); }; break;
      case kNoticesId: button->OnClick = [this](uiView*, float, float) { NextNotice(); }; break;
      case kBoardingId: button->OnClick = [this](uiView*, float, float) { VirtualBoarding(); }; break;
      case kTideId: button->OnClick = [this](uiView*, float, float) { ToggleTide(); }; break;
      default: button->OnClick = [this](uiView*, float, float) { ShowWeather(); }; break;
    }
    button->OnDoubleClick = Velmar::NoOperation<float, float>;
    // A refused button is deleted and the build stops, because the next one would be anchored to
    // an id that is not in the panel.
    if (!AddChild(button)) {
      delete button;
      return;
    }
    above = buttonId;
  }
}

void ToolOthers::PaintButton(uiView* view, Canvas* canvas) {
  if (!view || !canvas) return;
  const Velmar::RectF& f = view->frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  // The order of drawing is the stacking: active fill, then the half-transparent hover or pressed
  // fill, then the icon on top.
  if (ShowsActive(view->id)) Velmar::DrawViewFrame(canvas, view, ColorFromWord(kActiveFillWord), Velmar::Color(), 0);
  if (uiRoot* root = view->root(); root && root->target == view) {
    if (root->targetState == 1) Velmar::DrawViewFrame(canvas, view, ColorFromWord(kHoverWord), Velmar::Color(), 0);
    if (root->targetState == 2) Velmar::DrawViewFrame(canvas, view, ColorFromWord(kPressedWord), Velmar::Color(), 0);
  }
  // Millimetres divided by the root scale give frame units. An 8 mm button leaves a 6 mm box for
  // the icon, and DrawIcon takes another 0.8 mm off its height.
  const float inset = kIconInsetMm / view->RootScale();
  DrawIcon(IconOfButton(view->id), canvas, f.left + inset, f.top + inset, f.right - inset, f.bottom - inset);
}

void ToolOthers::ToggleRuler() {
  // Runs before the root test, so a chart edit ends even when the panel is not hosted.
  EndChartEdits();
  uiRoot* root = HostRoot();
  if (!root) return;
  // The blocks are taken out whether the ruler is being switched on or off; without an edit shelf
  // this step is skipped.
  if (auto* shelf = dynamic_cast<Velmar::uiShelf*>(root->FindView(Velmar::kEditShelfId))) {
    for (const int32_t type : kBlocksEndedByRuler) RemoveBlockOfType(*shelf, type);
  }
  Velmar::ChartUiState& s = Velmar::TheChartUiState();
  if (!s.rulerMode) {
    s.rulerMode = true;
  } else {
    s.rulerMode = false;
    Velmar::ClearRuler();
  }
  root->redraw = true;
}

void ToolOthers::NextNotice() {
  EndChartEdits();
  uiRoot* root = HostRoot();
  if (NoticesHidden()) {
    if (root) root->ShowToast("航行通告已隐藏");
  } else if (!Velmar::GotoNextNotice()) {
    if (root) root->ShowToast("没有航行通告");
  }
  // Following the own ship ends on every path, also when only a toast was shown.
  Velmar::TheChartUiState().followOwnShip = false;
}

void ToolOthers::ToggleTide() {
  // A running chart edit is left alone here, unlike in the ruler and notice handlers.
  Velmar::SetTideLayerVisible(!Velmar::IsTideLayerVisible());
  if (uiRoot* root = HostRoot()) root->redraw = true;
}

void ToolOthers::VirtualBoarding() {
  uiRoot* root = HostRoot();
  if (!root) return;
  Velmar::TargetRegistry& registry = Velmar::g_targetRegistry;
  uint32_t picked = Velmar::kNoMmsi;
  {
    // The pick is copied under the lock, which is released before toasts and forms are shown.
    Velmar::MutexLock lock(registry.mutex);
    picked = registry.pickedMmsi;
  }
  const bool boarding = Velmar::g_ownShip.boarding();
  if (picked == Velmar::kNoMmsi && !boarding) {
    root->ShowToast("请选择一个AIS船舶");
    return;
  }
  OtherToolScreens& screens = TheOtherToolScreens();
  // While boarding is on, the button offers the way out, whatever target is picked.
  if (boarding) {
    if (screens.makeExitBoard) OpenForm(*root, screens.makeExitBoard());
    return;
  }
  bool found = false;
  int64_t lastS = 0;
  {
    Velmar::MutexLock lock(registry.mutex);
    // The target may have gone since the first lock, so it is looked up afresh. Its time is copied
    // out because the pointer must not be used once the lock is released.
    if (const Velmar::Target* target = registry.Find(picked)) {
      found = true;
      lastS = target->time;
    }
  }
  if (!found) {
    root->ShowToast("虚拟登船失败，该船舶已被删除");
    return;
  }
  // An age of exactly 60 s still passes; 61 s is refused.
  if (Velmar::History::Now() - lastS > kBoardingMaxAgeS) {
    root->ShowToast("虚拟登船失败，该船舶已超过1分钟没有更新");
    return;
  }
  Velmar::uiForm* form = screens.makeBoardSetting ? screens.makeBoardSetting() : nullptr;
  if (form) PlaceBoardingForm(form);
  OpenForm(*root, form);
}

void ToolOthers::ShowWeather() {
  OtherToolScreens& screens = TheOtherToolScreens();
  uiRoot* root = HostRoot();
  if (!root || (screens.weatherShown && screens.weatherShown())) return;
  Velmar::TypedDataSet& ports = Velmar::WeatherPortSet();
  if (ports.signature().empty()) {
    root->ShowToast("没有天气预报");
    return;
  }
  // One forecast is shown, that of the first id in the signature. A query result without that id,
  // or with a null entry for it, counts as no forecast.
  const int64_t firstId = ports.signature().begin()->first;
  std::map<int64_t, std::shared_ptr<Velmar::Shoal::DataAll>> items;
  Velmar::Shoal::ShoalManager::Instance().QueryData(ports.spaceName(), items, nullptr);
  const auto item = items.find(firstId);
  if (item == items.end() || !item->second) {
    root->ShowToast("没有天气预报");
    return;
  }
  const std::shared_ptr<Velmar::Shoal::DataAll> held = item->second;
  nlohmann::json forecast;
  if (!Velmar::ReadMsgpackBody(held->body.bytes, forecast)) {
    root->ShowToast("解析天气预报失败");
    return;
  }
  if (screens.showWeather) screens.showWeather(*root, forecast);
}

uiView* MakeOtherTools(uiRoot& root) {
  // The panel's right edge stands 5 mm left of the title bar's left edge, and its top 5 mm below
  // the top of the root group.
  return AddFrameView(root, new ToolOthers(), MmAt(1, uiEdgeRef::Of(Velmar::kAppTitleId, 0), -kPanelGapMm),
                      MmSize(kPanelWidthMm), MmAt(0, uiEdgeRef::Of(Velmar::kUiRootGroupId, 0), kPanelGapMm),
                      MmSize(kPanelHeightMm));
}

}  // namespace UI
