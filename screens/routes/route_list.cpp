/*
 * Fills a scrolling list with titled groups of routes read from the local and the shared store.
 * RouteList::ReloadRoutes first lets the model rebuild its rows and then makes the list reload
 * from them. Row packs carry callbacks that hold the model and a row index, not the row itself, so
 * PaintRow and TapRow look the row up when they run and ignore an index past the end. A tap
 * travels from the pack through TapRow to the list's onRouteChosen.
 */
#include "screens/routes/route_list.h"

#include "core/text_util.h"
#include "nav/route_store.h"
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
constexpr float kRowHeightMm = 8;
constexpr float kEmptyFontMm = 3.8f;
const Color kSelectedFill(154, 83, 15, 232);
const Color kEmptyText(200, 200, 200, 255);
const Color kIndicator(160, 160, 160, 128);

void AppendGroup(std::vector<RouteModel::Row>& rows, const char16_t* title, const std::vector<std::string>& names,
                 bool shared) {
  // An empty store adds no title either, so rows is empty exactly when both stores have no routes,
  // which is what the empty-list text tests for.
  if (names.empty()) return;
  rows.push_back({title, true, false});
  for (const std::string& name : names) rows.push_back({Velmar::ToWide(name), false, shared});
}

}  // namespace

RouteModel::~RouteModel() {
  for (Velmar::uiPack* p : recycled) delete p;
}

Velmar::uiPack* RouteModel::ItemPack(uint32_t index) {
  if (index >= rows.size()) return nullptr;
  return Velmar::TakeRowPack(
      recycled, [this, index](Velmar::uiView* v, Canvas* c) { PaintRow(v, c, index); },
      [this, index](Velmar::uiView*, float, float) { TapRow(index); }, true);
}

void RouteModel::ItemSize(uint32_t index, float*, float* height) {
  // Dividing by the scale turns units into pixels: at 0.25 a title is 40 high and a route row 32.
  const float scale = list && list->root() ? list->RootScale() : Velmar::kUiDefaultScale;
  const bool header = index < rows.size() && rows[index].isHeader;
  *height = (header ? kHeaderHeightMm : kRowHeightMm) / scale;
}

void RouteModel::Reload() {
  rows.clear();
  AppendGroup(rows, u"我的航线", Velmar::LocalRouteStore().GetNames(), false);
  AppendGroup(rows, u"共享航线", Velmar::SharedRouteStore().GetNames(), true);
  selectedName = Velmar::LocalRouteStore().GetSelectedName();
  if (selectedName.empty()) selectedName = Velmar::SharedRouteStore().GetSelectedName();
}

void RouteModel::PaintRow(Velmar::uiView* v, Canvas* canvas, uint32_t index) const {
  const RectF& r = v->frame;
  if (index >= rows.size() || r.right <= r.left || r.bottom <= r.top) return;
  const Row& row = rows[index];
  const float scale = v->RootScale();
  const float height = r.bottom - r.top;
  const Velmar::uiRoot* root = v->root();
  const bool pointed = root && root->target == v && (root->targetState == 1 || root->targetState == 2);
  // The selected fill set below replaces the pointer tint, and title rows use neither.
  Color fill = SchemeColorOf(pointed ? SchemeColor::kAzure : SchemeColor::kPanel);
  // Names compare alone, so a name in both stores is marked twice.
  if (!selectedName.empty() && row.text == Velmar::ToWide(selectedName)) fill = kSelectedFill;
  float textLeftMm = 1.5f;
  if (row.isHeader) {
    canvas->SetFont(u"Consolas", 0.6f * height, false, false);
    canvas->SetFillColor(SchemeColorOf(SchemeColor::kGrey));
    canvas->DrawRect(r, 0);
    textLeftMm = 2;
  } else {
    canvas->SetFont(u"Consolas", 0.5f * height, false, false);
    canvas->SetFillColor(fill);
    // One pixel between rows.
    canvas->DrawRect(RectF{r.left, r.top + 1, r.right, r.bottom}, 0);
  }
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
  Velmar::DrawAlignedText(canvas, row.text, RectF{r.left + textLeftMm / scale, r.top, r.right, r.bottom}, 0, 2, false);
}

void RouteModel::TapRow(uint32_t index) const {
  if (index >= rows.size() || rows[index].isHeader || !list || !list->onRouteChosen) return;
  // The call goes through a copy, so the function object survives a handler that replaces
  // onRouteChosen or causes the list to be deleted.
  auto chosen = list->onRouteChosen;
  chosen(Velmar::ToNarrow(rows[index].text), rows[index].isShared);
}

RouteList::RouteList() : model_(new RouteModel(this)) {
  SetModel(model_);
  barColor = kIndicator;
  OnPreDraw = [this](Velmar::uiView* v, Canvas* c) {
    if (!model_->rows.empty()) return;
    c->SetFont(u"Consolas", kEmptyFontMm / v->RootScale(), false, false);
    c->SetTextColor(kEmptyText);
    Velmar::DrawAlignedText(c, u"还没有航线", v->frame, 1, 2, false);
  };
}

RouteList::~RouteList() {
  // The items go while the model still exists, and the base pointer is cleared so that the base
  // destructor cannot reach the deleted model.
  ClearItems();
  model = nullptr;
  delete model_;
}

void RouteList::ReloadRoutes() {
  model_->Reload();
  Reload();
}

}  // namespace UI
