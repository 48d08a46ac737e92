/*
 * Edits the points of the mark held in the global PPU::g_editObject, which the block changes
 * directly instead of keeping its own copy. Add and Insert only switch the edit mode, while Delete
 * and Modify build a new point list and pass it to Store. Store writes to the mark store first and
 * touches the edit object only when that succeeds. Objects cannot be dragged while the block
 * exists. Close puts the object list panel in its place and deletes the block, so no member may be
 * used after it.
 */
#include "panels/bk_coor.h"

#include <string_view>
#include <utility>
#include <vector>

#include "app/chart_ui_state.h"
#include "layers/edit_object.h"
#include "nav/user_mark.h"
#include "panels/block_layout.h"
#include "panels/coord_editor_parts.h"
#include "panels/coord_list.h"
#include "panels/info_block.h"
#include "s52/canvas.h"
#include "ui/closable_title.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/root.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::PointD;

constexpr float kFieldFontMm = 3.5f;

PPU::EditObject& Edit() { return PPU::g_editObject; }

// True when the edited mark is a point mark that has its point.
bool PointMarkComplete() { return Edit().kind == PPU::kEditKindPoint && !Edit().points.empty(); }

bool EblToolOn() { return Velmar::TheChartUiState().eblTool; }

// The radius a circle mark keeps (world centimetres), 0 for other marks.
double StoredRadiusCm(int32_t id) {
  Velmar::UserMarkStore& marks = Velmar::UserMarks();
  // Held for the lookup and the read of the radius, and released on return, so it is no longer
  // held when Store calls Update.
  Velmar::MutexLock lock(marks.mutex);
  const auto it = marks.byId.find(id);
  return it != marks.byId.end() && it->second->kind == PPU::kEditKindCircle ? it->second->radius : 0;
}

// The one checked index, -1 unless exactly one is checked.
int32_t SingleCheck() { return Edit().selectedIndices.size() == 1 ? *Edit().selectedIndices.begin() : -1; }

void PaintSchemeButton(Velmar::uiView* view, Canvas*) {
  static_cast<TextView*>(view)->textColor = SchemeColorOf(SchemeColor::kForeground);
}

}  // namespace

BkCoor::BkCoor() {
  SetObjectsDraggable(false);
  pack.rootGroup().OnDraw = &PaintEditorBackground;
  Build();
}

BkCoor::~BkCoor() {
  // Undoes the constructor's call, so dragging comes back however the block is destroyed.
  SetObjectsDraggable(true);
  Edit().Clear();
  onClose = nullptr;
}

float BkCoor::Width() const { return EditorWidthPx(*this); }
float BkCoor::Height() const { return EditorHeightPx(*this); }

void BkCoor::Build() {
  AddBlockTitle(pack, u"坐标编辑", [this] { Close(); });

  // The scheme may change while the block is shown: the buttons take its
  // colour at each paint.
  const EditorButtonLook look{SchemeColorOf(SchemeColor::kForeground), &PaintSchemeButton};
  // The fractions split the row without gaps: each button starts where the one before it ends, at
  // 0.3 and 0.7.
  AddEditorButtonRow(pack,
                     {{kAddId, u"添加", 0, 0.3f, [this] { Add(); }},
                      {kInsertId, u"插入", 0.3f, 0.7f, [this] { Insert(); }},
                      {kDeleteId, u"删除", 0.7f, 1, [this] { Delete(); }}},
                     look);

  TextView* modify = MakeEditorButton(kModifyId, u"修改", 0.3f, look, [this] { Modify(); });
  // The 13 mm height matches the two coordinate rows beside it: 6 for LAT, 1 for the spacer and 6
  // for LON. Change them together.
  PlaceView(modify, EdgeOf(0, 1, 1), FixedMm(12), EdgeOf(0, 1, 1, -1), FixedMm(13));
  pack.AddView(modify);

  const Velmar::Color secondary = SchemeColorOf(SchemeColor::kSecondaryText);
  TextView* latLabel = MakeEditorLabel(kLatLabelId, u"LAT", secondary);
  PlaceView(latLabel, EdgeOf(0, 0), FixedMm(6), EdgeOf(kModifyId, 0), FixedMm(6));
  pack.AddView(latLabel);

  lat_ = MakeEditorField(kLatId);
  lat_->fontSizeMm = kFieldFontMm;
  PlaceView(lat_, EdgeOf(kLatLabelId, 1, 0, 1), EdgeOf(kModifyId, 0, 1, -1), EdgeOf(kModifyId, 0), FixedMm(6));
  lat_->OnDraw = &BkCoor::PaintField;
  pack.AddView(lat_);

  auto* spacer = new Velmar::uiView();
  spacer->id = kSpacerId;
  PlaceView(spacer, EdgeOf(0, 0), EdgeOf(kModifyId, 1, 1), EdgeOf(kLatLabelId, 1), FixedMm(1));
  pack.AddView(spacer);

  TextView* lonLabel = MakeEditorLabel(kLonLabelId, u"LON", secondary);
  PlaceView(lonLabel, EdgeOf(kLatLabelId, 0), EdgeOf(kLatLabelId, 1, 1), EdgeOf(kSpacerId, 1), FixedMm(6));
  pack.AddView(lonLabel);

  lon_ = MakeEditorField(kLonId);
  lon_->fontSizeMm = kFieldFontMm;
  PlaceView(lon_, EdgeOf(kLatId, 0), EdgeOf(kLatId, 1, 1), EdgeOf(kLonLabelId, 0), FixedMm(6));
  lon_->OnDraw = &BkCoor::PaintField;
  pack.AddView(lon_);

  list_ = AddEditorList(pack, kListId, kAddId, EdgeOf(kLatLabelId, 0, 1, -1),
                        [this](int32_t index) { OnRowSelected(index); });
}

// Resets the list's anchor and reloads the rows; the checked indices in the edit object stay as
// they are.
void BkCoor::ResetSelection() {
  list_->coordModel().anchor = -1;
  list_->Reload();
}

void BkCoor::SelectPoint(int32_t index) {
  if (!ShowEditedPoint(index, *lon_, *lat_)) return;
}

void BkCoor::OnRowSelected(int32_t index) { SelectEditorRow(*this, index); }

void BkCoor::Add() {
  // A point mark holds a single point, so once it has one nothing more may be added. No point is
  // created here, only the mode changes.
  if (PointMarkComplete() || EblToolOn()) return;
  if (Edit().enabled) Edit().mode = PPU::kEditModeAppend;
}

void BkCoor::Insert() {
  // Exactly one row must be checked, as the place to insert would otherwise be ambiguous.
  if (PointMarkComplete() || EblToolOn() || Edit().selectedIndices.size() != 1) return;
  if (Edit().enabled) Edit().mode = PPU::kEditModeInsert;
}

bool BkCoor::Store(const std::vector<PointD>& pointsM) {
  PPU::EditObject& edit = Edit();
  // The update takes a radius along with the points, so the stored one is passed back to keep a
  // circle's size; other marks pass 0. On failure the edit object is still unchanged, and callers
  // rely on that.
  if (!Velmar::UserMarks().Update(StoredRadiusCm(edit.id), edit.id, ToCentimetres(pointsM))) {
    ToastFrom(*this, kSaveFailedText);
    return false;
  }
  edit.points = pointsM;
  list_->coordModel().anchor = -1;
  list_->Reload();
  InvalidateMainChart();
  return true;
}

void BkCoor::Delete() {
  PPU::EditObject& edit = Edit();
  if (EblToolOn() || edit.selectedIndices.empty()) return;
  std::vector<PointD> kept;
  // With five points and rows 1 and 3 checked, points 0, 2 and 4 are kept in their order.
  for (size_t i = 0; i < edit.points.size(); ++i) {
    if (!edit.selectedIndices.count(int32_t(i))) kept.push_back(edit.points[i]);
  }
  // The checks name rows that no longer exist once the points are stored.
  const std::set<int32_t> checks = std::move(edit.selectedIndices);
  // A moved-from set has no guaranteed content, so it is emptied explicitly, and before Store
  // reloads the list.
  edit.selectedIndices.clear();
  // After a failed save the old points remain, so the old checks still fit them and are put back.
  if (!Store(kept)) edit.selectedIndices = checks;
}

void BkCoor::Modify() {
  PPU::EditObject& edit = Edit();
  const int32_t n = SingleCheck();
  // The negative test precedes the cast, which would turn -1 into a huge index.
  if (!edit.enabled || n < 0 || size_t(n) >= edit.points.size()) return;
  PointD typed;
  std::string_view refusal;
  if (!ParseTypedPoint(lon_->text, lat_->text, typed, refusal)) {
    ToastFrom(*this, refusal);
    return;
  }
  edit.mode = PPU::kEditModeAppend;
  // Works on a copy so that a failed save leaves the edited points untouched.
  std::vector<PointD> points = edit.points;
  points[size_t(n)] = typed;
  Store(points);
}

void BkCoor::Close() {
  if (!InShownShelf(*this)) return;
  // Cleared before the callback, which therefore sees an empty edit object.
  Edit().Clear();
  if (onClose) {
    // Calls a copy, so the function stays alive even if the callback replaces or clears onClose.
    auto callback = onClose;
    callback();
  }
  // Fetched before the block is replaced, while its shelf pointer is still known to be good.
  Velmar::uiRoot* root = shelf->root();
  ReplaceEditorInShelf(*this, Velmar::kObjectListPanel, Velmar::TheChartScreens().makeObjectListPanel);
  root->redraw = true;
  // Must stay last. The destructor clears the edit object again and allows dragging.
  delete this;
}

void BkCoor::PaintField(Velmar::uiView* view, Canvas* canvas) {
  auto* field = static_cast<Velmar::uiEditView*>(view);
  // The size is divided by the root scale, so 3.5 mm at a scale of 2 is passed on as 1.75.
  PaintEditorField(*field, canvas, field->fontSizeMm / view->RootScale(), SchemeColorOf(SchemeColor::kForeground));
}

}  // namespace UI
