/*
 * Provides the tool bar on the root's left edge, whose five buttons each open one block in the
 * side shelf. A click ends the chart edits or ruler that would get in its way, where there are any
 * to end, and passes a panel type to OpenBlock. That empties the shelf, makes the new block
 * through the maker registered in PanelBlockMakers, and moves the playback bar beside the shelf;
 * closing the block moves it back beside the tool bar. The functions at the end clear or remove
 * blocks, keeping the shelf's list from holding views of deleted blocks.
 */
#include "screens/routes/frame_parts.h"
#include "screens/routes/tool_bar.h"

#include <string>

#include "app/chart_screens.h"
#include "app/chart_ui_state.h"
#include "app/main_chart_window.h"
#include "app/shell_operations.h"
#include "app/side_panel_block.h"
#include "core/engine_state.h"
#include "layers/edit_object.h"
#include "nav/route_store.h"
#include "s52/canvas.h"
#include "screens/routes/tool_icon.h"
#include "screens/routes/tool_modes.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/mm_anchor.h"
#include "ui/root.h"
#include "ui/shelf.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::Color;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::uiAnchor;
using Velmar::uiEdgeRef;
using Velmar::uiRoot;
using Velmar::uiShelf;
using Velmar::uiView;

constexpr float kBarWidthMm = 10;
constexpr float kButtonMm = 10;
constexpr float kBottomGapMm = 3;
constexpr float kLabelStripMm = 3;
constexpr float kIconInsetMm = 1;
constexpr float kIconHeightMm = 6;
constexpr uint32_t kSearchFieldId = 120;
const Color kBarFill(75, 73, 59, 232);
const Color kHoverFill(160, 160, 160, 128);
const Color kPressedFill(96, 96, 96, 128);

struct ButtonSpec {
  uint32_t id;
  const char16_t* label;
  uint32_t icon;
};
// In the order they are added (drawing and hit-test order).
constexpr ButtonSpec kButtons[] = {
    {102, u"设置", 156}, {108, u"航线", 150}, {107, u"船舶", 135}, {164, u"标绘", 185}, {173, u"会遇", 203},
};

// Button 102 hangs from the bar's top; the others stand on each other from
// the root's bottom up: 108, 107, 164, 173.
uiAnchor VerticalAnchor(uint32_t id) {
  // Anchors refer to other buttons by id, so a changed id in kButtons must be changed here too.
  // With 10 mm buttons and 3 mm gaps, the lower edges of 108, 107, 164 and 173 stand 3, 16, 29 and
  // 42 mm above the root's bottom.
  switch (id) {
    case 102: return MmAt(0, uiEdgeRef::Of(Velmar::kToolBarId, 0));
    case 108: return MmAt(1, uiEdgeRef::Of(Velmar::kUiRootGroupId, 1), -kBottomGapMm);
    case 107: return MmAt(1, uiEdgeRef::Of(108, 0), -kBottomGapMm);
    case 164: return MmAt(1, uiEdgeRef::Of(107, 0), -kBottomGapMm);
    // Button 173 lands here; a further id without its own case would get the same place.
    default: return MmAt(1, uiEdgeRef::Of(164, 0), -kBottomGapMm);
  }
}

uint32_t IconOf(uint32_t id) {
  for (const ButtonSpec& b : kButtons) {
    if (b.id == id) return b.icon;
  }
  return 0;
}

// Null when the root has no such view or it is not a shelf, so callers must check.
uiShelf* SidePanel(uiRoot& root) { return dynamic_cast<uiShelf*>(root.FindView(Velmar::kEditShelfId)); }

// The tool modes the tool panel starts, and the edit they began.
// Anchors the playback bar's left edge to the right edge of view `to`.
void MovePlaybackBar(uiRoot& root, uint32_t to) {
  uiView* bar = root.FindView(kPlaybackBarId);
  // Without a playback bar no layout is run either; a caller that depends on fresh frames has to
  // call Layout itself, as OpenShips does.
  if (!bar) return;
  bar->SetLeftAnchor(MmAt(0, uiEdgeRef::Of(to, 1)));
  root.Layout();
}

uiRoot* RootOf(uiView* clicked) { return clicked && clicked->pack() ? clicked->pack()->root() : nullptr; }

}  // namespace

// The map is created on the first call, so makers can be registered in whatever order the
// program's parts start up. OpenBlock returns null for a type with no entry or an empty make
// function.
std::map<int32_t, PanelBlockMaker>& PanelBlockMakers() {
  static std::map<int32_t, PanelBlockMaker> makers;
  return makers;
}

ToolBar::ToolBar() {
  id = Velmar::kToolBarId;
  OnDraw = [](uiView* self, Canvas* c) { Velmar::DrawViewFrame(c, self, kBarFill, Color(), 0); };
}

void ToolBar::Build() {
  for (const ButtonSpec& spec : kButtons) {
    auto* button = new uiView();
    button->id = spec.id;
    button->SetAnchor(0, MmAt(0, uiEdgeRef::Of(Velmar::kToolBarId, 0)));
    button->SetAnchor(1, MmAt(1, uiEdgeRef::Of(Velmar::kToolBarId, 1)));
    button->SetAnchor(2, VerticalAnchor(spec.id));
    button->SetAnchor(3, MmSize(kButtonMm));
    button->OnDraw = [label = spec.label](uiView* v, Canvas* c) {
      // The label comes first; the half-transparent hover or pressed fill from DrawButton then
      // covers the whole button, label included, and the icon goes on top.
      DrawLabel(v, c, label);
      DrawButton(v, c);
    };
    switch (spec.id) {
      case 102: button->OnClick = [this](uiView* v, float, float) { OpenSettings(v); }; break;
      case 108: button->OnClick = [this](uiView* v, float, float) { OpenRoutes(v); }; break;
      case 107: button->OnClick = [this](uiView* v, float, float) { OpenShips(v); }; break;
      case 164: button->OnClick = [this](uiView* v, float, float) { OpenPlots(v); }; break;
      default: button->OnClick = [this](uiView* v, float, float) { OpenMeeting(v); }; break;
    }
    button->OnDoubleClick = Velmar::NoOperation<float, float>;
    // A button the bar does not accept still belongs to this function and is deleted.
    if (!AddChild(button)) delete button;
  }
}

void ToolBar::DrawLabel(uiView* view, Canvas* canvas, std::u16string_view text) {
  if (!view || !canvas) return;
  const float scale = view->RootScale();
  const Velmar::RectF& f = view->frame;
  // The lowest 3 mm of the button, converted to pixels; the text takes 80 % of that height.
  const Velmar::RectF strip{f.left, f.bottom - kLabelStripMm / scale, f.right, f.bottom};
  canvas->SetFont(u"Consolas", 0.8f * kLabelStripMm / scale, false, false);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
  Velmar::DrawAlignedText(canvas, text, strip, 1, 2, false);
}

void ToolBar::DrawButton(uiView* view, Canvas* canvas) {
  if (!view || !canvas) return;
  const Velmar::RectF& f = view->frame;
  // An empty frame, as before a layout, has no room for an icon.
  if (f.right <= f.left || f.bottom <= f.top) return;
  if (uiRoot* root = view->root(); root && root->target == view) {
    if (root->targetState == 1) Velmar::DrawViewFrame(canvas, view, kHoverFill, Color(), 0);
    if (root->targetState == 2) Velmar::DrawViewFrame(canvas, view, kPressedFill, Color(), 0);
  }
  const float inset = kIconInsetMm / view->RootScale();
  DrawIcon(IconOf(view->id), canvas, f.left + inset, f.top + inset, f.right - inset, f.bottom - inset);
}

// The bottom edge is ignored: the icon has a fixed height of 6 mm. In a 10 mm button it spans 1 to
// 7 mm from the top, and the label strip takes the remaining 3 mm.
void ToolBar::DrawIcon(uint32_t resourceId, Canvas* canvas, float left, float top, float right, float) {
  const float scale = Velmar::DisplayScale() > 0 ? Velmar::DisplayScale() : Velmar::kUiDefaultScale;
  DrawToolIcon(resourceId, canvas, left, top, right, kIconHeightMm / scale);
}

// Replaces whatever the shelf shows with one new block of the given type. Returns it, or null when
// there is no shelf, no maker, or the model refuses the block; the model holds the returned block.
Velmar::SidePanelBlock* ToolBar::OpenBlock(uiRoot& root, int32_t type, bool scrollTo) {
  uiShelf* shelf = SidePanel(root);
  if (!shelf) return nullptr;
  const size_t removed = ClearPanelBlocks(*shelf);
  const auto maker = PanelBlockMakers().find(type);
  Velmar::SidePanelBlock* block =
      maker != PanelBlockMakers().end() && maker->second.make ? maker->second.make() : nullptr;
  // A refused block was not taken over by the model, so it is deleted here.
  if (block && !shelf->shelfModel()->Append(block)) {
    delete block;
    block = nullptr;
  }
  if (!block) {
    // The deleted blocks' views must not stay in the list.
    if (removed > 0) shelf->Reload();
    root.redraw = true;
    return nullptr;
  }
  // Runs when the block is in the model but before the reload, so the list is built from what this
  // hook changed. The maker entry exists here, because a block can only have come from it.
  if (maker->second.afterAppend) maker->second.afterAppend(*block);
  shelf->Reload();
  if (scrollTo) {
    // Item offsets are read after Reload so that they belong to the new content; the size check
    // covers a list with fewer items than the model.
    const int32_t index = shelf->shelfModel()->IndexOf(type);
    if (index >= 0 && size_t(index) < shelf->itemOffsets.size()) shelf->ScrollTo(shelf->itemOffsets[index], true);
  }
  // The handler keeps a reference to the root, which therefore has to outlive the block.
  block->onClose = [&root] { onBlockClosed(root); };
  MovePlaybackBar(root, Velmar::kEditShelfId);
  root.redraw = true;
  return block;
}

void ToolBar::OpenSettings(uiView* clicked) {
  uiRoot* root = RootOf(clicked);
  if (!root) return;
  EndChartEdits();
  OpenBlock(*root, kSettingsPanel, true);
}

// Unlike the settings, plots and routes buttons, this one leaves running chart edits and the ruler
// alone.
void ToolBar::OpenMeeting(uiView* clicked) {
  uiRoot* root = RootOf(clicked);
  if (!root) return;
  OpenBlock(*root, kMeetingPanel, false);
}

void ToolBar::OpenPlots(uiView* clicked) {
  uiRoot* root = RootOf(clicked);
  if (!root) return;
  EndRuler();
  EndChartEdits();
  OpenBlock(*root, Velmar::kObjectListPanel, false);
}

void ToolBar::OpenShips(uiView* clicked) {
  uiRoot* root = RootOf(clicked);
  if (!root) return;
  Velmar::SidePanelBlock* block = OpenBlock(*root, kAisSearchPanel, true);
  if (!block) return;
  // Laid out before editing begins, so the search field has its place when it takes the input.
  root->Layout();
  root->redraw = true;
  // Looked up in the block's own pack; if the field is absent, the panel simply opens without a
  // cursor.
  if (auto* field = dynamic_cast<Velmar::uiEditView*>(block->pack.FindView(kSearchFieldId))) field->BeginEdit();
}

void ToolBar::OpenRoutes(uiView* clicked) {
  uiRoot* root = RootOf(clicked);
  if (!root) return;
  EndChartEdits();
  EndRuler();
  if (!OpenBlock(*root, Velmar::kRoutePanel, false)) return;
  // A local selection wins over a shared one.
  if (!Velmar::LocalRouteStore().GetSelectedName().empty()) {
    Velmar::LocalRouteStore().ShowSelected();
  } else if (!Velmar::SharedRouteStore().GetSelectedName().empty()) {
    Velmar::SharedRouteStore().ShowSelected();
  } else {
    root->ShowToast("还没有选择航线");
  }
  // OpenBlock reloaded the shelf before the selected route was shown, so a second reload brings
  // the list up to date with it.
  if (uiShelf* shelf = SidePanel(*root)) shelf->Reload();
}

void ToolBar::onBlockClosed(uiRoot& root) { MovePlaybackBar(root, Velmar::kToolBarId); }

// Returns how many blocks were deleted. It does not reload the shelf; OpenBlock uses the count to
// decide whether a reload is needed when no new block follows.
size_t ClearPanelBlocks(uiShelf& shelf) {
  Velmar::uiShelfModel* model = shelf.shelfModel();
  // The list gives back the packs it shows before their blocks go, or its
  // next reload would reach into deleted blocks.
  if (!model->blocks.empty()) shelf.ClearItems();
  size_t removed = 0;
  while (!model->blocks.empty()) {
    Velmar::uiBlock* block = model->blocks.back();
    // A block the model will not give up ends the loop, which would otherwise try the same one
    // forever.
    if (!model->Remove(block)) break;
    delete block;
    ++removed;
  }
  return removed;
}

// Removes the one block with this key and does nothing if there is none. The current edit object
// is cleared first.
void RemovePanelBlock(uiShelf& shelf, int32_t key) {
  Velmar::uiShelfModel* model = shelf.shelfModel();
  const int32_t index = model->IndexOf(key);
  if (index < 0) return;
  PPU::g_editObject.Clear();
  Velmar::uiBlock* block = model->blocks[size_t(index)];
  if (!model->Remove(block)) return;
  // The reload stands between Remove and delete: the list lets go of the block's views while they
  // still exist.
  shelf.Reload();
  delete block;
}

// The bar spans the root's full height at the left edge, 10 mm wide.
uiView* MakeToolBar(uiRoot& root) {
  return AddFrameView(root, new ToolBar(), MmAt(0, uiEdgeRef::Of(Velmar::kUiRootGroupId, 0)), MmSize(kBarWidthMm),
                      MmAt(0, uiEdgeRef::Of(Velmar::kUiRootGroupId, 0)),
                      MmAt(1, uiEdgeRef::Of(Velmar::kUiRootGroupId, 1)));
}

}  // namespace UI
