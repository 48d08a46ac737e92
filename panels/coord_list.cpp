/*
 * Shows the edited object's points as a table and keeps the checked rows in step with clicks. The
 * model stores no points: Count, PaintRow and ClickRow read PPU::g_editObject each time they run,
 * so changes to it show at the next paint. The list takes row packs from ItemPack and hands them
 * back through Recycle for reuse. A click first updates the object's selected indices and then
 * reaches the list's OnSelect.
 */
#include "panels/coord_list.h"

#include <algorithm>
#include <string>

#include "core/engine_state.h"
#include "core/text_util.h"
#include "layers/edit_object.h"
#include "nav/nav_projection.h"
#include "core/mercator.h"
#include "panels/info_block.h"
#include "platform/host_window.h"
#include "platform/window_event.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/root.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;

constexpr Velmar::Color kCheckedFill = ColorFromWord(0x40FF8533);
constexpr Velmar::Color kHoverFill = ColorFromWord(0x409A860F);
constexpr Velmar::Color kRowText = ColorFromWord(0xE83B494B);
constexpr Velmar::Color kRowLine = ColorFromWord(0xFF808080);

PPU::EditObject& Edit() { return PPU::g_editObject; }

// True while the pointer hovers or presses the view.
bool UnderPointer(const Velmar::uiView* view) {
  const Velmar::uiRoot* root = view->root();
  return root && root->target == view && (root->targetState == 1 || root->targetState == 2);
}

}  // namespace

// Frees only the packs in the pool. Those still out with the list must come back through Recycle
// first, which is why ~CCoordList recycles before deleting the model.
CCoordModel::~CCoordModel() {
  for (Velmar::uiPack* p : pool_) delete p;
}

// Capped at INT32_MAX because rows are handled as int32_t everywhere else in the model.
uint32_t CCoordModel::Count() { return uint32_t(std::min<size_t>(Edit().points.size(), INT32_MAX)); }

Velmar::uiPack* CCoordModel::ItemPack(uint32_t index) {
  if (index >= Count()) return nullptr;
  Velmar::uiPack* p = nullptr;
  if (pool_.empty()) {
    p = new Velmar::uiPack();
    ++made_;
  } else {
    p = pool_.back();
    pool_.pop_back();
  }
  const int32_t row = int32_t(index);
  // Both handlers are set anew on each request, since a pooled pack still carries the closures of
  // its former row. They capture this, so a pack must not be used after the model is gone.
  p->rootGroup().OnDraw = [this, row](Velmar::uiView* v, Canvas* c) { PaintRow(row, v, c); };
  p->rootGroup().OnClick = [this, row](Velmar::uiView*, float, float) {
    // The keys as they are now, not as the click event saw them.
    ClickRow(row, Velmar::IsVirtualKeyDown(Velmar::VirtualKey::kControl),
             Velmar::IsVirtualKeyDown(Velmar::VirtualKey::kShift));
  };
  return p;
}

void CCoordModel::Recycle(uint32_t, Velmar::uiPack* pack) { pool_.push_back(pack); }

void CCoordModel::ItemSize(uint32_t, float*, float* height) {
  *height = float(owner_->rowHeightMm) / Velmar::DisplayScale();
}

bool CCoordModel::IsChecked(int32_t index) { return Edit().selectedIndices.count(index) != 0; }

// The anchor stays where it is, so successive Shift-clicks pivot on one row: with anchor 2, a
// Shift-click on 5 checks 2 to 5, and one on 0 then checks 0 to 2. A missing anchor, or one past
// the end after points were removed, becomes the clicked row.
void CCoordModel::AddRange(int32_t index) {
  if (anchor < 0 || uint32_t(anchor) >= Count()) anchor = index;
  const int32_t from = std::min(anchor, index), to = std::max(anchor, index);
  for (int32_t i = from; i <= to; ++i) Edit().selectedIndices.insert(i);
}

// Ctrl+Shift adds a range to the existing checks, Ctrl toggles one row, Shift replaces the checks
// with a range, and a plain click leaves one row checked. An index outside the points checks
// nothing, though without Ctrl it still clears the checks, and OnSelect is called in every case.
void CCoordModel::ClickRow(int32_t index, bool ctrl, bool shift) {
  std::set<int32_t>& checks = Edit().selectedIndices;
  const bool inside = index >= 0 && uint32_t(index) < Count();
  if (ctrl && shift) {
    if (inside) AddRange(index);
  } else if (ctrl) {
    if (inside) {
      anchor = index;
      // erase returns 0 when the row was not checked, and only then is it inserted. The anchor
      // moves to the row either way.
      if (!checks.erase(index)) checks.insert(index);
    }
  } else if (shift) {
    checks.clear();
    if (inside) AddRange(index);
  } else {
    checks.clear();
    if (inside) {
      anchor = index;
      checks.insert(index);
    }
  }
  if (owner_->OnSelect) {
    // Calls a copy, which stays alive if the handler replaces OnSelect or destroys the list.
    // Nothing of the model is touched after the call for the same reason.
    auto callback = owner_->OnSelect;
    callback(index);
  }
}

void CCoordModel::PaintRow(int32_t index, Velmar::uiView* view, Canvas* canvas) const {
  const RectF& f = view->frame;
  const std::vector<Velmar::PointD>& points = Edit().points;
  // A row's index is fixed when its pack is handed out, so it is checked again here in case the
  // points have become fewer since.
  if (index < 0 || size_t(index) >= points.size() || f.right <= f.left || f.bottom <= f.top) return;
  double lonDeg = 0, latDeg = 0;
  Velmar::NavMercator().Inverse(points[size_t(index)].x, points[size_t(index)].y, lonDeg, latDeg);
  const std::u16string lat = Velmar::ToWide(Velmar::FormatLatDM(latDeg));
  const std::u16string lon = Velmar::ToWide(Velmar::FormatLonDM(lonDeg));
  const float height = f.bottom - f.top, width = f.right - f.left;
  canvas->SetFont(u"Consolas", height / 2, false, false);
  if (IsChecked(index) || UnderPointer(view)) {
    canvas->SetFillColor(IsChecked(index) ? kCheckedFill : kHoverFill);
    canvas->DrawRect(f, 0);
  }
  canvas->SetTextColor(kRowText);
  // Numbers are shown from 1. The columns start at 0, 20 and 60 percent of the width: in a row 200
  // pixels wide, latitude starts at 40 and longitude at 120.
  DrawTextCentred(canvas, Velmar::ToWide(std::to_string(index + 1)), f.left, f.left + 0.2f * width, f.top, f.bottom);
  DrawTextLeft(canvas, lat, f.left + 0.2f * width, f.top, f.bottom);
  DrawTextLeft(canvas, lon, f.left + 0.6f * width, f.top, f.bottom);
  canvas->SetStrokeWidth(1);
  canvas->SetStrokeColor(kRowLine);
  canvas->DrawLine(f.left, f.bottom, f.right, f.bottom);
}

CCoordList::CCoordList() : model_(new CCoordModel(this)) {
  SetModel(model_);
  OnPreDraw = [](Velmar::uiView* v, Canvas* c) {
    const RectF& f = v->frame;
    if (f.right <= f.left || f.bottom <= f.top) return;
    // Read from the scheme at each paint, so a change of scheme needs no rebuilding of the list.
    c->SetFillColor(SchemeColorOf(SchemeColor::kForeground));
    c->DrawRect(f, 0);
  };
}

CCoordList::~CCoordList() {
  // The rows go back to the model before it goes; the base then finds none.
  RecycleItems();
  model = nullptr;
  delete model_;
  OnSelect = nullptr;
}

}  // namespace UI
