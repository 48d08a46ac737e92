/*
 * Builds two rows of chart tool buttons and carries out their clicks. One draw callback serves
 * them, looking up label and icon by button id at each paint, so a handler changes the setting and
 * asks for a redraw. The cycling and lock handlers first end chart edits, while the bearing-line
 * and range-ring handlers take blocks out of the side panel, leave ruler mode and set up the
 * shared edit object themselves. Range rings need a second step: the form calls back with a count
 * and a spacing, and the rings are created then.
 */
#include "screens/routes/frame_parts.h"
#include "screens/routes/tools_form.h"

#include <vector>

#include "app/chart_screens.h"
#include "app/chart_settings.h"
#include "app/chart_ui_state.h"
#include "app/main_chart_window.h"
#include "app/render_driver.h"
#include "app/shell_operations.h"
#include "core/engine_state.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "layers/edit_object.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "nav/range_ring_store.h"
#include "nav/ebl_store.h"
#include "s52/canvas.h"
#include "s52/display_settings.h"
#include "screens/routes/tool_bar.h"
#include "screens/routes/tool_icon.h"
#include "screens/routes/tool_modes.h"
#include "ui/color_scheme.h"
#include "ui/form.h"
#include "ui/mm_anchor.h"
#include "ui/root.h"
#include "ui/shelf.h"
#include "ui/view_paint.h"
#include "view/chart.h"
#include "view/web_map.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::Color;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::uiEdgeRef;
using Velmar::uiRoot;
using Velmar::uiView;

constexpr uint32_t kCategoryId = 105;
constexpr uint32_t kSchemeId = 106;
constexpr uint32_t kOrientationId = 109;
constexpr uint32_t kEblId = 167;
constexpr uint32_t kRingsId = 169;
constexpr uint32_t kLockId = 110;
// Half the height less the row gap makes a button 32.9 / 2 - 2 = 14.45 mm high. The 10 mm icon box
// round its centre starts at 2.225, and the icon, 9.2 high, ends at 11.425, just above the label
// strip that starts at 11.45. Change these five sizes together.
constexpr float kPanelHeightMm = 32.9f;
constexpr float kRowGapMm = 2;
constexpr float kLabelStripMm = 3;
constexpr float kIconBoxMm = 10;
constexpr float kIconShrinkMm = 0.8f;
constexpr uint32_t kRangeRingMask = 0x50000000;  // black at alpha 0x50
constexpr uint32_t kMaxRings = 10;
constexpr float kMinSpacingNm = 0.1f;
constexpr float kMaxSpacingNm = 2.0f;
// Value of the first own-ship status entry when there is no position; the entries after it are not
// read then.
constexpr int32_t kNoFixAge = -1;
const Color kPanelFill(75, 73, 59, 232);
const Color kHoverFill(160, 160, 160, 128);
const Color kPressedFill(96, 96, 96, 128);
const Color kLockedFill(15, 134, 154, 232);

// The blocks a measuring tool takes out of the side panel, in this order.
constexpr int32_t kBlocksEndedByTools[] = {Velmar::kObjectListPanel, Velmar::kMarkEditorPanel, Velmar::kRoutePanel,
                                           Velmar::kRouteEditorPanel};

struct ButtonSpec {
  uint32_t id;
  float left;  // fractions of the panel width
  float right;
  bool upper;
};
// Neighbours share an edge fraction, so the columns leave no gap; the last column takes the
// remaining 0.34 of the width.
constexpr ButtonSpec kButtons[] = {
    {kCategoryId, 0, 0.33f, true}, {kSchemeId, 0.33f, 0.66f, true}, {kOrientationId, 0.66f, 1, true},
    {kEblId, 0, 0.33f, false},     {kRingsId, 0.33f, 0.66f, false}, {kLockId, 0.66f, 1, false},
};

uiEdgeRef Panel(float fraction) { return uiEdgeRef::Of(Velmar::kChartToolsId, fraction); }

// Does nothing when the view is missing or is not a shelf, since the cast gives null in both
// cases.
void RemoveToolBlocks(uiRoot& root) {
  auto* shelf = dynamic_cast<Velmar::uiShelf*>(root.FindView(Velmar::kEditShelfId));
  if (!shelf) return;
  for (const int32_t type : kBlocksEndedByTools) ToolsForm::RemoveBlockOfType(*shelf, type);
}

// StartRangeRings asks this to avoid attaching a second set to the own ship. The store's mutex is
// held for the whole walk, and an empty store gives false.
bool AnyRingsFollowOwnShip() {
  Velmar::FRMs& rings = Velmar::RangeRings();
  Velmar::MutexLock lock(rings.mutex);
  for (const auto& set : rings.sets) {
    if (set->followsOwnShip) return true;
  }
  return false;
}

}  // namespace

// Handed out by reference so that a screen can assign the maker; it is empty until then.
std::function<Velmar::uiForm*(RangeRingsChosen)>& RangeRingFormMaker() {
  static std::function<Velmar::uiForm*(RangeRingsChosen)> maker;
  return maker;
}

// Also runs for the derived other-tools panel, which then sets its own id and draw callback.
ToolsForm::ToolsForm() {
  id = Velmar::kChartToolsId;
  layoutMode = 0;
  OnDraw = [](uiView* self, Canvas* c) { Velmar::DrawViewFrame(c, self, kPanelFill, Color(), 0); };
}

void ToolsForm::Build() {
  for (const ButtonSpec& spec : kButtons) {
    auto* button = new uiView();
    button->id = spec.id;
    button->SetAnchor(0, MmAt(0, Panel(spec.left)));
    button->SetAnchor(1, MmAt(1, Panel(spec.right)));
    button->SetAnchor(2, MmAt(0, Panel(spec.upper ? 0 : 0.5f)));
    button->SetAnchor(3, MmAt(1, Panel(spec.upper ? 0.5f : 1), -kRowGapMm));
    // The lock fill lies under the label; DrawButton then paints its hover or pressed fill over
    // both, and the icon last.
    button->OnDraw = [this](uiView* v, Canvas* c) {
      if (v->id == kLockId && Velmar::TheChartUiState().followOwnShip) {
        Velmar::DrawViewFrame(c, v, kLockedFill, Color(), 0);
      }
      DrawLabel(v, c, LabelOf(v->id));
      DrawButton(v, c);
    };
    switch (spec.id) {
      case kCategoryId: button->OnClick = [this](uiView*, float, float) { CycleCategory(); }; break;
      case kSchemeId: button->OnClick = [this](uiView*, float, float) { CycleColorScheme(); }; break;
      case kOrientationId: button->OnClick = [this](uiView*, float, float) { CycleOrientation(); }; break;
      case kEblId: button->OnClick = [this](uiView*, float, float) { StartEbl(); }; break;
      case kRingsId: button->OnClick = [this](uiView*, float, float) { StartRangeRings(); }; break;
      default: button->OnClick = [this](uiView*, float, float) { ToggleLock(); }; break;
    }
    button->OnDoubleClick = Velmar::NoOperation<float, float>;
    // A refused button is dropped and the loop goes on, since the buttons are anchored to the
    // panel and not to one another.
    if (!AddChild(button)) delete button;
  }
}

uint32_t ToolsForm::IconOf(uint32_t buttonId) const {
  switch (buttonId) {
    case kCategoryId: {
      const uint8_t category = Velmar::GlobalDisplaySettings().displayCategory;
      // Category 2 and unknown values share icon 157, whereas LabelOf gives an unknown value an
      // empty text.
      return category == 1 ? 136 : category == 3 ? 141 : 157;
    }
    case kSchemeId: {
      const uint8_t palette = Velmar::GlobalDisplaySettings().palette;
      return palette == 1 ? 139 : palette == 2 ? 145 : 138;
    }
    case kOrientationId: {
      const uint8_t mode = Velmar::g_ownShip.chartMotionMode.load();
      return mode == Velmar::kChartCourseUp ? 137 : mode == Velmar::kChartHeadUp ? 142 : 146;
    }
    case kEblId: return 188;
    case kRingsId: return 205;
    default: return 143;
  }
}

std::u16string ToolsForm::LabelOf(uint32_t buttonId) const {
  switch (buttonId) {
    case kCategoryId: {
      const uint8_t category = Velmar::GlobalDisplaySettings().displayCategory;
      return category == 1 ? u"基本" : category == 2 ? u"标准" : category == 3 ? u"全部" : u"";
    }
    case kSchemeId: {
      const uint8_t palette = Velmar::GlobalDisplaySettings().palette;
      return palette == 0 ? u"白天" : palette == 1 ? u"晨昏" : palette == 2 ? u"夜晚" : u"";
    }
    // This is the stored text that CycleOrientation sets, not one worked out here from the mode.
    case kOrientationId: return label;
    case kEblId: return u"EBL";
    case kRingsId: return u"距标圈";
    default: return u"锁定";
  }
}

void ToolsForm::DrawLabel(uiView* view, Canvas* canvas, std::u16string_view text) {
  if (!view || !canvas) return;
  const float strip = kLabelStripMm / view->RootScale();
  const Velmar::RectF& f = view->frame;
  // The font takes 0.8 of the strip, 2.4 of its 3 mm, which leaves some room around the text.
  canvas->SetFont(u"Consolas", 0.8f * strip, false, false);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
  Velmar::DrawAlignedText(canvas, text, Velmar::RectF{f.left, f.bottom - strip, f.right, f.bottom}, 1, 2, false);
}

void ToolsForm::DrawButton(uiView* view, Canvas* canvas) const {
  if (!view || !canvas) return;
  const Velmar::RectF& f = view->frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  if (uiRoot* root = view->root(); root && root->target == view) {
    if (root->targetState == 1) Velmar::DrawViewFrame(canvas, view, kHoverFill, Color(), 0);
    if (root->targetState == 2) Velmar::DrawViewFrame(canvas, view, kPressedFill, Color(), 0);
  }
  const float half = kIconBoxMm / view->RootScale() / 2;
  const Velmar::PointF c = f.Center();
  DrawIcon(IconOf(view->id), canvas, c.x - half, c.y - half, c.x + half, c.y + half);
}

void ToolsForm::DrawIcon(uint32_t resourceId, Canvas* canvas, float left, float top, float right, float bottom) {
  // A scale of zero would break the division below and a negative one would enlarge the icon, so
  // the default replaces both.
  const float scale = Velmar::DisplayScale() > 0 ? Velmar::DisplayScale() : Velmar::kUiDefaultScale;
  DrawToolIcon(resourceId, canvas, left, top, right, bottom - top - kIconShrinkMm / scale);
}

void ToolsForm::RemoveBlockOfType(Velmar::uiShelf& shelf, int32_t type) {
  const auto& remove = Velmar::TheChartScreens().removePanelBlock;
  // An installed hook replaces the plain removal altogether; the two are not run one after the
  // other.
  if (remove) {
    remove(shelf, type);
  } else {
    RemovePanelBlock(shelf, type);
  }
}

void ToolsForm::Redraw() const {
  if (uiRoot* root = HostRoot()) root->redraw = true;
}

void ToolsForm::CycleCategory() {
  EndChartEdits();
  const uint8_t current = Velmar::GlobalDisplaySettings().displayCategory;
  // Steps 1, 2, 3 and back to 1; a value of 0 goes to 1 as well.
  Velmar::DisplaySettings::SetCategory(current < 3 ? uint8_t(current + 1) : uint8_t(1));
  Redraw();
}

void ToolsForm::CycleColorScheme() {
  EndChartEdits();
  const uint8_t current = Velmar::GlobalDisplaySettings().palette;
  // Steps 0, 1, 2 and back to 0. The chart palette is the starting point, and both the interface
  // scheme and the palette get the new value, so one press brings them together if they differed.
  const uint8_t next = current < 2 ? uint8_t(current + 1) : uint8_t(0);
  SetColorScheme(next);
  Velmar::SetChartPalette(next);
  Velmar::ReselectWebMapBase();
  Redraw();
}

void ToolsForm::CycleOrientation() {
  EndChartEdits();
  Velmar::OwnShip& own = Velmar::g_ownShip;
  const uint8_t old = own.chartMotionMode.load();
  // The mode being left is kept in toolPanelMode before the new one is stored.
  own.toolPanelMode.exchange(old);
  own.chartMotionMode.exchange(old < Velmar::kChartCourseUp ? uint8_t(old + 1) : Velmar::kChartNorthUp);
  (void)Velmar::CentreChartOnOwnShip();
  Redraw();
  // The texts are chosen from the old mode and must match the step taken above: north-up leads to
  // head-up, head-up to course-up, and the rest to north-up, whose texts are the defaults here.
  const char* toast = "真北向上";
  label = u"真北";
  if (old == Velmar::kChartNorthUp) {
    label = u"船首";
    toast = "船首向上";
  } else if (old == Velmar::kChartHeadUp) {
    label = u"航向";
    toast = "航向向上";
  }
  if (uiRoot* root = HostRoot()) root->ShowToast(toast);
}

void ToolsForm::StartEbl() {
  uiRoot* root = HostRoot();
  if (!root) return;
  // The blocks go first: RemovePanelBlock clears the edited object, so a removal further down
  // could wipe the edit being set up.
  RemoveToolBlocks(*root);
  EndRuler();
  Velmar::ChartUiState& s = Velmar::TheChartUiState();
  s.rangeRingTool = false;
  s.eblTool = true;
  PPU::EditObject& edit = PPU::g_editObject;
  edit.Clear();
  edit.kind = PPU::kEditKindLine;
  edit.enabled = true;
  edit.mode = PPU::kEditModeAppend;
  // The line is added to the store at once, and the edit object refers to it by id.
  edit.id = Velmar::BearingLines().Add();
}

void ToolsForm::StartRangeRings() {
  uiRoot* root = HostRoot();
  if (!root) return;
  // Checked before anything is changed, so a refusal leaves the running tool and the side panel as
  // they were.
  if (AnyRingsFollowOwnShip()) {
    root->ShowToast("本船已有固定距标圈");
    return;
  }
  RemoveToolBlocks(*root);
  EndRuler();
  Velmar::TheChartUiState().eblTool = false;
  PPU::EditObject& edit = PPU::g_editObject;
  edit.Clear();
  edit.kind = PPU::kEditKindPoint;
  edit.enabled = true;
  // The maker is tested because calling an empty std::function throws. The callback holds this
  // panel by raw pointer, so it must not be called once the panel is gone.
  Velmar::uiForm* form = RangeRingFormMaker() ? RangeRingFormMaker()([this](uint32_t count, float spacingNm) {
    return OnRangeRingsChosen(count, spacingNm);
  })
                                              : nullptr;
  // A form that the root does not take is still owned here and has to be deleted.
  if (form && !root->OpenForm(form, ColorFromWord(kRangeRingMask), false)) delete form;
  root->redraw = true;
}

int32_t ToolsForm::OnRangeRingsChosen(uint32_t count, float spacingNm) {
  const std::vector<int32_t> status = Velmar::GetOwnShipStatus();
  Velmar::ChartUiState& s = Velmar::TheChartUiState();
  // Set ahead of the range checks, so a return of 1 or 2 leaves the ring tool on with a fresh edit
  // object and no new rings.
  s.rangeRingTool = true;
  PPU::EditObject& edit = PPU::g_editObject;
  edit.Clear();
  edit.kind = PPU::kEditKindPoint;
  edit.enabled = true;
  if (count < 1 || count > kMaxRings) return 1;
  // A spacing that is not a number is out of range too.
  if (!(spacingNm >= kMinSpacingNm && spacingNm <= kMaxSpacingNm)) return 2;
  const int32_t id = Velmar::RangeRings().Add(spacingNm, count);
  edit.id = id;
  // The size test guards the reads of entries 1 and 2 further down.
  if (status.size() < 3 || status[0] == kNoFixAge) {
    // The next tap on the chart places the centre.
    edit.mode = PPU::kEditModeAppend;
    return 4;
  }
  double xM = 0, yM = 0;
  // The status holds the position in millionths: 31230000 becomes 31.23. The projected pair is
  // used twice, as world integers for the store and in its double form for the edit object.
  Velmar::CatalogueProjection().Forward(status[1] / 1e6, status[2] / 1e6, xM, yM);
  Velmar::IntPoint centre;
  Velmar::ToWorldInt(xM, yM, centre.x, centre.y);
  edit.mode = PPU::kEditModeNone;
  {
    // The inner scope releases the mutex before MoveCentre is called on the same store. The set is
    // looked up by id, and a missing one is skipped.
    Velmar::FRMs& rings = Velmar::RangeRings();
    Velmar::MutexLock lock(rings.mutex);
    if (Velmar::FRM* set = rings.Find(id)) set->followsOwnShip = true;
  }
  // A failed move shows a toast and the rest still runs, so the result is 3 in that case too.
  if (!Velmar::RangeRings().MoveCentre(id, centre)) {
    if (uiRoot* root = HostRoot()) root->ShowToast("保存失败");
  }
  edit.points.push_back(Velmar::PointD{xM, yM});
  s.rangeRingTool = true;
  s.eblTool = false;
  Velmar::MainChart().Invalidate(false);
  return 3;
}

void ToolsForm::ToggleLock() {
  EndChartEdits();
  Velmar::ChartUiState& s = Velmar::TheChartUiState();
  const bool wasOn = s.followOwnShip;
  // The flag goes on before centring and is taken back when centring fails, so following is not
  // left on without a position.
  s.followOwnShip = !wasOn;
  if (wasOn) {
    s.panning = false;
  } else if (Velmar::CentreChartOnOwnShip()) {
    Velmar::UpdateOwnShipScreenPoint(s);
  } else {
    if (uiRoot* root = HostRoot()) root->ShowToast("本船未定位");
    s.followOwnShip = false;
  }
  Redraw();
}

uiView* MakeChartTools(uiRoot& root) {
  // Both sides are pinned to the title bar, so the panel takes its width; the lower edge sits on
  // the bottom of the root group.
  return AddFrameView(root, new ToolsForm(), MmAt(0, uiEdgeRef::Of(Velmar::kAppTitleId, 0)),
                      MmAt(1, uiEdgeRef::Of(Velmar::kAppTitleId, 1)), MmAt(1, uiEdgeRef::Of(Velmar::kUiRootGroupId, 1)),
                      MmSize(kPanelHeightMm));
}

}  // namespace UI
