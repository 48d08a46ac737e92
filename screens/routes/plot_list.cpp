/*
 * Turns the user-mark store into grouped rows, paints them and handles taps on them. Reload builds
 * three things that must stay in step: the row pointers, the positions that tell headers from
 * plots, and the headers that the model owns. The row packs carry just an index back into these
 * arrays, so painting and tapping check it again before use. A tap changes the selection, asks for
 * a redraw and then runs the list's callback.
 */
#include "screens/routes/plot_list.h"

#include <algorithm>
#include <sstream>

#include "core/text_util.h"
#include "nav/user_mark.h"
#include "platform/host_window.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::Color;
using Velmar::RectF;

constexpr float kHeaderHeightMm = 10;
constexpr float kPlotHeightMm = 15;
const Color kSelectedRow(51, 133, 255, 232);
const Color kLineColor(200, 200, 200, 128);

// Scheme colour n of the list's palette is the scheme's slot n + 1.
Color Scheme(int32_t n) { return SchemeColorOf(static_cast<SchemeColor>(n + 1)); }

const char16_t* KindText(uint8_t kind) {
  switch (kind) {
    case 1: return u"点";
    case 2: return u"线";
    case 3: return u"面";
    case 4: return u"圆";
    // An unknown kind gives an empty text, so the row is painted without a kind word.
    default: return u"";
  }
}

}  // namespace

std::u16string PlotDistanceText(const Velmar::UserMark& mark) {
  // Only type 1 shows a distance: a value of 500 reads 距500米时明显显示.
  if (mark.markType != 1) return u"该标绘始终显示";
  std::ostringstream number;
  number << mark.toDistance;
  return u"距" + Velmar::ToWide(number.str()) + u"米时明显显示";
}

GroupListModel::~GroupListModel() {
  // Deletes the recycled packs. Those still in use must have come back before this, which is why
  // the list clears its items first.
  for (Velmar::uiPack* p : spareRows) delete p;
}

Velmar::uiPack* GroupListModel::ItemPack(uint32_t index) {
  if (index >= rows.size()) return nullptr;
  // The handlers keep the row's index and not its record, so they read whatever the arrays hold at
  // the time of the call.
  return Velmar::TakeRowPack(
      spareRows, [this, index](Velmar::uiView* v, Canvas* c) { PaintRow(v, c, index); },
      [this, index](Velmar::uiView*, float, float) { TapRow(index); }, true);
}

void GroupListModel::ItemSize(uint32_t index, float*, float* height) {
  // Without a root the default scale stands in. At 0.2 mm per unit a header is 50 units high and a
  // plot 75; the width is left untouched.
  const float scale = list && list->root() ? list->RootScale() : Velmar::kUiDefaultScale;
  const bool header = index < rows.size() && positions[index] == 0;
  *height = (header ? kHeaderHeightMm : kPlotHeightMm) / scale;
}

// Makes one pass over the store per type. Marks of types 1, 0, 1 give the rows header, plot,
// header, plot, plot with positions 0, 1, 0, 1, 2.
void GroupListModel::Reload() {
  headers.clear();
  rows.clear();
  positions.clear();
  selection.clear();
  // The anchor is a row index, which means nothing once the rows are rebuilt.
  anchor = -1;
  Velmar::UserMarkStore& store = Velmar::UserMarks();
  Velmar::MutexLock lock(store.mutex);
  std::vector<int32_t> types;
  for (const auto& mark : store.marks) {
    if (std::find(types.begin(), types.end(), mark->markType) == types.end()) types.push_back(mark->markType);
  }
  std::sort(types.begin(), types.end());
  // Headers count down from -1, so each has its own negative id for the select callback.
  int32_t headerId = -1;
  for (int32_t type : types) {
    auto header = std::make_unique<Velmar::UserMark>();
    header->id = headerId--;
    header->markType = type;
    rows.push_back(header.get());
    positions.push_back(0);
    // Moving the pointer leaves the record where it is, so the address already in rows stays
    // valid.
    headers.push_back(std::move(header));
    int32_t position = 1;
    for (const auto& mark : store.marks) {
      if (mark->markType != type) continue;
      rows.push_back(mark.get());
      positions.push_back(position++);
    }
  }
}

void GroupListModel::PaintRow(Velmar::uiView* v, Canvas* canvas, uint32_t index) const {
  const RectF& f = v->frame;
  // A stale index or a frame without area paints nothing, and the heights below stay positive or
  // at least sensible.
  if (index >= rows.size() || f.right <= f.left || f.bottom <= f.top) return;
  const Velmar::UserMark& row = *rows[index];
  const float scale = v->RootScale();
  // One unit stays unpainted at the top and separates the row from the one above.
  const RectF r{f.left, f.top + 1, f.right, f.bottom};
  const float h = r.bottom - r.top;
  if (positions[index] == 0) {
    canvas->SetFillColor(Scheme(2));
    canvas->DrawRect(r, 0);
    canvas->SetFont(u"Consolas", 0.6f * h, false, false);
    canvas->SetTextColor(Scheme(1));
    Velmar::DrawAlignedText(canvas, row.markType == 0 ? u"自由标绘" : u"预警标绘",
                            RectF{r.left + 2 / scale, r.top, r.right, r.bottom}, 0, 2, false);
    return;
  }
  const Velmar::uiRoot* root = v->root();
  const bool pointed = root && root->target == v && (root->targetState == 1 || root->targetState == 2);
  // Selection wins over the pointer highlight, which wins over the plain fill.
  canvas->SetFillColor(selection.count(row.id) ? kSelectedRow : pointed ? Scheme(8) : Scheme(9));
  canvas->DrawRect(r, 0);
  // The position number takes the left fifth; the rest splits at 60% of the height. A row 75 units
  // high has h = 74, an upper band of 44.4 and a text size of 18.5.
  const float split = r.left + 0.2f * (r.right - r.left);
  const float bandY = r.top + 0.6f * h;
  canvas->SetStrokeColor(kLineColor);
  canvas->SetStrokeWidth(1);
  canvas->DrawLine(split, f.top + 1 / scale, split, f.bottom - 1 / scale);
  canvas->DrawLine(split, bandY, r.right, bandY);
  canvas->SetFont(u"Consolas", 0.25f * h, false, false);
  canvas->SetTextColor(Scheme(1));
  Velmar::DrawAlignedText(canvas, Velmar::ToWide(std::to_string(positions[index])),
                          RectF{r.left + 1 / scale, r.top, split, r.bottom}, 1, 2, false);
  const RectF upper{split + 1 / scale, r.top, r.right, bandY};
  Velmar::DrawAlignedText(canvas, Velmar::ToWide(row.markName), upper, 0, 2, false);
  canvas->SetTextColor(Scheme(0));
  canvas->SetFont(u"Consolas", 0.4f * (bandY - r.top), false, false);
  Velmar::DrawAlignedText(canvas, KindText(row.kind), RectF{upper.left, upper.top, r.right - 1.5f / scale, bandY}, 2, 2,
                          false);
  canvas->SetFont(u"Consolas", 0.25f * h, false, false);
  Velmar::DrawAlignedText(canvas, PlotDistanceText(row), RectF{upper.left, bandY, r.right, r.bottom}, 0, 2, false);
}

// A plain tap selects just that plot, while Ctrl toggles one plot and keeps the others. A plain
// tap on a header leaves selection and anchor alone, yet the callback still runs with the header's
// id.
void GroupListModel::TapRow(uint32_t index) {
  if (index >= rows.size()) return;
  const bool ctrl = Velmar::IsVirtualKeyDown(Velmar::VirtualKey::kControl);
  const bool shift = Velmar::IsVirtualKeyDown(Velmar::VirtualKey::kShift);
  const Velmar::UserMark& row = *rows[index];
  const bool header = positions[index] == 0;
  const bool anchorUnset = anchor < 0 || anchor >= int32_t(rows.size());
  if (ctrl && shift) {
    if (anchorUnset) anchor = int32_t(index);
  } else if (shift) {
    selection.clear();
    if (anchorUnset) anchor = int32_t(index);
  } else if (ctrl) {
    anchor = int32_t(index);
    // Erase returns 0 for an id that was not selected, which is then added: {7} becomes {7, 9}
    // after a Ctrl tap on 9, and {7} again after a second.
    if (!header && !selection.erase(row.id)) selection.insert(row.id);
  } else if (!header) {
    selection.clear();
    anchor = int32_t(index);
    selection.insert(row.id);
  }
  if (list && list->root()) list->root()->redraw = true;
  if (list && list->onSelect) {
    // Called through a copy, so the callback may replace onSelect while it runs.
    auto callback = list->onSelect;
    callback(row.id);
  }
}

uiGroupList::uiGroupList() : model_(new GroupListModel(this)) { SetModel(model_); }

uiGroupList::~uiGroupList() {
  // The order matters: items go while the model can still take their packs back, then the base
  // loses its pointer, and only then is the model deleted.
  ClearItems();
  model = nullptr;
  delete model_;
}

Velmar::uiView* uiGroupList::HitTest(float x, float y, std::function<bool(Velmar::uiView*)> accept) {
  // The rows end at the content's length less the scroll offset: with top 40, length 200 and
  // offset 50, a point below 190 hits nothing.
  if (y > frame.top + contentLength - offset) return nullptr;
  return Velmar::uiList::HitTest(x, y, std::move(accept));
}

}  // namespace UI
