/*
 * Shows prebuilt row views in a list through a model that gives each row its own pack. The model
 * builds a pack on demand, adds a form around the row when there is a gap, and stores the pack by
 * row index once it is handed back. Stored packs are looked up by index alone, so code that
 * removes or replaces rows must clear the shown items and drop the packs first.
 */
#include "ui/view_list.h"

#include <algorithm>

#include "ui/form.h"
#include "ui/root.h"

namespace Velmar {

// ---- Model ----------------------------------------------------------------------

uint32_t uiViewListModel::Count() { return list ? uint32_t(list->rows.size()) : 0; }

// Unit 1 is divided by the root scale; any other unit is already pixels. At scale 0.25 a spacing
// of 3 gives 12 pixels in unit 1, else 3.
float uiViewListModel::Spacing() const {
  const float s = list->RootScale();
  return list->spacingUnit == 1 ? list->spacing / s : list->spacing;
}

// A new pack is not entered in packs here; Recycle does that when the row is given back.
uiPack* uiViewListModel::ItemPack(uint32_t index) {
  if (const auto it = packs.find(index); it != packs.end()) return it->second;
  if (!list || index >= list->rows.size() || !list->rows[index].view) return nullptr;
  uiView* view = list->rows[index].view;
  auto* itemPack = new uiPack();
  const float gap = Spacing();
  if (gap <= 0) {
    itemPack->rootGroup().AddChild(view);
    return itemPack;
  }
  // The wrapper keeps the gap before the row; the row view places itself
  // inside it by its own anchors.
  auto* wrapper = new uiForm();
  wrappers.insert(wrapper);
  const bool vertical = list->orientation == 0;
  const float extent = EvaluateLength(list->rows[index].extent, list->RootScale());
  uiAnchor a;
  uiAnchor::Make(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0));
  if (vertical)
    wrapper->SetLeftAnchor(a);
  else
    wrapper->SetTopAnchor(a);
  uiAnchor::Make(a, 1, uiEdgeRef::Of(kUiRootGroupId, 1));
  if (vertical)
    wrapper->SetRightAnchor(a);
  else
    wrapper->SetBottomAnchor(a);
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, gap});
  if (vertical)
    wrapper->SetTopAnchor(a);
  else
    wrapper->SetLeftAnchor(a);
  uiAnchor::MakeSize(a, uiLength{0, extent});
  if (vertical)
    wrapper->SetHeight(a);
  else
    wrapper->SetWidth(a);
  wrapper->innerPack().AddView(view);
  itemPack->rootGroup().AddChild(wrapper);
  return itemPack;
}

void uiViewListModel::Recycle(uint32_t index, uiPack* itemPack) {
  auto& kept = packs[index];
  if (kept && kept != itemPack) {
    // Never expected: a second pack for one row. Keep the row view alive.
    kept->RemoveView(kUiRootGroupId, false);
    delete kept;
  }
  kept = itemPack;
}

// Three rows of 40 with a gap of 10 measure 50, 50 and 60. Only the size along the list's axis is
// written, and neither for an index out of range.
void uiViewListModel::ItemSize(uint32_t index, float* width, float* height) {
  if (!list || index >= list->rows.size()) return;
  const float gap = Spacing();
  float extent = EvaluateLength(list->rows[index].extent, list->RootScale()) + gap;
  if (index + 1 == list->rows.size()) extent += gap;
  if (list->orientation == 1) {
    *width = extent;
  } else {
    *height = extent;
  }
}

void uiViewListModel::DropPacks() {
  for (auto& [index, itemPack] : packs) {
    const auto& children = itemPack->rootGroup().children();
    uiView* first = children.empty() ? nullptr : children.front();
    itemPack->RemoveView(kUiRootGroupId, false);
    delete itemPack;
    // The first child is a wrapper or, without a gap, the row view itself. Only a wrapper is found
    // here and deleted, after its row view is taken out.
    const auto wrapper = std::find_if(wrappers.begin(), wrappers.end(),
                                      [first](uiForm* w) { return first && static_cast<uiView*>(w) == first; });
    if (wrapper != wrappers.end()) {
      uiForm* form = *wrapper;
      form->innerPack().RemoveView(kUiRootGroupId, false);
      wrappers.erase(wrapper);
      delete form;
    }
  }
  packs.clear();
}

// ---- List -------------------------------------------------------------------------

uiViewList::uiViewList() : model_(new uiViewListModel(this)) { SetModel(model_); }

uiViewList::~uiViewList() {
  ClearItems();
  // The base destructor runs later and must not see a deleted model. Deleting the model drops the
  // packs, so the row views are detached before they are destroyed.
  model = nullptr;
  delete model_;
  std::vector<uiView*> views;
  for (Row& row : rows) views.push_back(row.view);
  rows.clear();
  for (uiView* v : views) uiPack::DestroyDetached(v);
}

void uiViewList::AddItem(uiView* view, const uiDynLength& extent) {
  if (!view) return;
  rows.push_back(Row{view, extent});
}

void uiViewList::TakeItems(std::vector<uiView*>& out) {
  ClearItems();
  model_->DropPacks();
  for (Row& row : rows) out.push_back(row.view);
  rows.clear();
}

void uiViewList::Reload() {
  ClearItems();
  model_->DropPacks();
  Rebuild();
  if (uiRoot* r = root()) r->redraw = true;
}

}  // namespace Velmar
