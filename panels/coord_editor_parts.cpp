/*
 * Builds the views that the coordinate editors share, converts points between world metres and
 * field text, and swaps an editor for another panel in its shelf. The points and the selection
 * live in the global PPU::g_editObject, which these helpers read and change in place. A row click
 * reaches SelectEditorRow, which has the editor select the point and then centres the main chart
 * on it. PointTexts and ParseTypedPoint are the two directions of one conversion and both go
 * through NavMercator, so they must keep using the same projection.
 */
#include "panels/coord_editor_parts.h"

#include <algorithm>

#include "app/chart_screens.h"
#include "app/chart_ui_state.h"
#include "app/coordinate_text.h"
#include "core/engine_state.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "layers/chart_window_flags.h"
#include "layers/edit_object.h"
#include "nav/nav_projection.h"
#include "panels/block_layout.h"
#include "panels/coord_list.h"
#include "panels/info_block.h"
#include "s52/canvas.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/list.h"
#include "ui/pack.h"
#include "ui/root.h"
#include "ui/shelf.h"
#include "ui/color_scheme.h"
#include "view/chart.h"

namespace UI {
namespace {

constexpr Velmar::Color kBackground = ColorFromWord(0xE83B494B);
constexpr float kMaxHeightMm = 120;
constexpr float kRowHeightMm = 6;
constexpr const char* kBlanks = "\t\n\v\f\r ";
constexpr Velmar::Color kButtonFill = ColorFromWord(0xE8774950);
constexpr Velmar::Color kButtonHover = ColorFromWord(0xC8E8A200);
constexpr Velmar::Color kButtonPressed = ColorFromWord(0xC8E87800);
constexpr Velmar::Color kFieldFill = ColorFromWord(0xFF505050);
constexpr Velmar::Color kFieldText = ColorFromWord(0xE8FFFFFF);
constexpr int32_t kAlignLeftCode = 3;

// Takes the text by value, so the trimming works on a copy and the formatter's result can be
// passed straight in.
std::u16string Trimmed(std::string text) {
  Velmar::TrimLeft(text, kBlanks);
  Velmar::TrimRight(text, kBlanks);
  return Velmar::ToWide(text);
}

// The result is a position in the model at this moment; any insert or removal before it makes it
// stale. It is -1 when the block is not in the model.
int32_t IndexIn(const Velmar::uiShelfModel& model, const Velmar::uiBlock* block) {
  const auto it = std::find(model.blocks.begin(), model.blocks.end(), block);
  return it == model.blocks.end() ? -1 : int32_t(it - model.blocks.begin());
}

}  // namespace

float EditorWidthPx(const Velmar::uiBlock& block) {
  return block.shelf ? block.shelf->frame.right - block.shelf->frame.left : 0;
}

float EditorHeightPx(const Velmar::uiBlock& block) {
  // The scale is millimetres per pixel, so dividing gives pixels: at 0.2 the limit is 120 / 0.2 =
  // 600. A shelf 1000 pixels high then gives min(600, 500) = 500.
  const float most = kMaxHeightMm / Velmar::DisplayScale();
  if (!block.shelf) return most;
  return std::min(most, (block.shelf->frame.bottom - block.shelf->frame.top) / 2);
}

TextView* MakeEditorButton(uint32_t id, const char16_t* text, float sizeFactor, Velmar::Color textColor) {
  auto* b = new TextView();
  b->id = id;
  b->text = text;
  b->textColor = textColor;
  b->backgroundColor = kButtonFill;
  b->hoverColor = kButtonHover;
  b->pressedColor = kButtonPressed;
  b->fontSizeFactor = sizeFactor;
  b->hAlign = 1;
  return b;
}

TextView* MakeEditorButton(uint32_t id, const char16_t* text, float sizeFactor, const EditorButtonLook& look,
                           std::function<void()> onClick) {
  TextView* b = MakeEditorButton(id, text, sizeFactor, look.textColor);
  if (look.paintHook) HookPaint(b, look.paintHook);
  // Drops the view and the click position, which the editors' handlers do not take. onClick must
  // hold a function, as calling an empty std::function throws.
  b->OnClick = [onClick = std::move(onClick)](Velmar::uiView*, float, float) { onClick(); };
  return b;
}

void AddEditorButtonRow(Velmar::uiPack& pack, std::initializer_list<EditorRowButton> buttons,
                        const EditorButtonLook& look) {
  // An empty list has no first element, so begin()->id below must not be reached.
  if (buttons.size() == 0) return;
  // The first button hangs from the title; the others share its top.
  const uint32_t firstId = buttons.begin()->id;
  for (const EditorRowButton& s : buttons) {
    TextView* b = MakeEditorButton(s.id, s.text, 0.5f, look, s.onClick);
    // The shares are fractions of the block's width, so the row follows the shelf when it is
    // resized. The first button is recognised by its id: ids must differ within a row, or a second
    // button with that id would hang from the title too.
    PlaceView(b, EdgeOf(0, s.leftShare), EdgeOf(0, s.rightShare, 1),
              s.id == firstId ? EdgeOf(FormTitle::kDefaultId, 1) : EdgeOf(firstId, 0), FixedMm(kRowHeightMm));
    pack.AddView(b);
  }
}

TextView* MakeEditorLabel(uint32_t id, const char16_t* text, Velmar::Color textColor) {
  auto* l = new TextView();
  l->id = id;
  l->text = text;
  l->textColor = textColor;
  l->hAlign = kAlignLeftCode;
  l->fontSizeFactor = 0.5f;
  return l;
}

Velmar::uiEditView* MakeEditorField(uint32_t id) {
  auto* f = new Velmar::uiEditView();
  f->id = id;
  f->backgroundColor = kFieldFill;
  f->textColor = kFieldText;
  return f;
}

CCoordList* AddEditorList(Velmar::uiPack& pack, uint32_t listId, uint32_t rowId, const Velmar::uiAnchor& bottom,
                          std::function<void(int32_t)> onSelect) {
  auto* list = new CCoordList();
  list->id = listId;
  PlaceView(list, EdgeOf(0, 0), EdgeOf(0, 1, 1), EdgeOf(rowId, 1), bottom);
  list->OnSelect = std::move(onSelect);
  pack.AddView(list);
  return list;
}

void PaintEditorBackground(Velmar::uiView* view, Velmar::Canvas* canvas) {
  canvas->SetFillColor(kBackground);
  canvas->DrawRect(view->frame, 0);
}

void PaintEditorField(Velmar::uiEditView& field, Velmar::Canvas* canvas, float fontPx, Velmar::Color color) {
  const Velmar::RectF& f = field.frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  // The outline is left out during editing; the text below is drawn in both states.
  if (!field.IsEditing()) {
    canvas->SetStrokeWidth(1);
    canvas->SetStrokeColor(color);
    canvas->DrawRect(f, 1);
  }
  // Set before the empty-text return, so the canvas carries the field's font afterwards even when
  // there is nothing to draw.
  canvas->SetFont(u"Consolas", fontPx, false, false);
  if (field.text.empty()) return;
  canvas->SetTextColor(color);
  DrawTextLeft(canvas, field.text, f.left + 1 / field.RootScale(), f.top, f.bottom);
}

void PointTexts(const Velmar::PointD& pointM, std::u16string& lonText, std::u16string& latText) {
  double lonDeg = 0, latDeg = 0;
  Velmar::NavMercator().Inverse(pointM.x, pointM.y, lonDeg, latDeg);
  lonText = Trimmed(Velmar::FormatLonDM(lonDeg));
  latText = Trimmed(Velmar::FormatLatDM(latDeg));
}

bool ShowEditedPoint(int32_t index, Velmar::uiEditView& lonField, Velmar::uiEditView& latField) {
  PPU::EditObject& edit = PPU::g_editObject;
  // The sign is tested before the cast, because a negative index would turn into a huge size_t.
  // Nothing is written until the index has passed.
  if (index < 0 || size_t(index) >= edit.points.size()) return false;
  edit.selectedPoint = index;
  std::u16string lon, lat;
  PointTexts(edit.points[size_t(index)], lon, lat);
  lonField.SetText(lon);
  latField.SetText(lat);
  return true;
}

// Both axes are parsed into locals and pointM is written only after both succeed, so a caller can
// pass a live point without risking half an update. Longitude is tested first: when both texts are
// bad, refusal speaks of the longitude alone.
bool ParseTypedPoint(const std::u16string& lonText, const std::u16string& latText, Velmar::PointD& pointM,
                     std::string_view& refusal) {
  double lonDeg = 0, latDeg = 0;
  if (!Velmar::ParseLongitude(lonText, lonDeg)) {
    refusal = Velmar::Ranges::kLongitudeDeg.refusal;
    return false;
  }
  if (!Velmar::ParseLatitude(latText, latDeg)) {
    refusal = Velmar::Ranges::kLatitudeDeg.refusal;
    return false;
  }
  Velmar::NavMercator().Forward(lonDeg, latDeg, pointM.x, pointM.y);
  return true;
}

std::vector<Velmar::IntPoint> ToCentimetres(const std::vector<Velmar::PointD>& pointsM) {
  // Sized up front and filled by index, so out[i] belongs to pointsM[i] and an empty input gives
  // an empty result.
  std::vector<Velmar::IntPoint> out(pointsM.size());
  for (size_t i = 0; i < pointsM.size(); ++i) Velmar::ToWorldInt(pointsM[i].x, pointsM[i].y, out[i].x, out[i].y);
  return out;
}

bool InShownShelf(const Velmar::uiBlock& block) { return block.shelf && block.shelf->root(); }

void SelectEditorRow(Velmar::CoordinateEditorPanel& editor, int32_t index) {
  PPU::EditObject& edit = PPU::g_editObject;
  // Stands before the guard on purpose of order: the mode is reset even when the index is outside
  // the points or the shelf is not shown.
  if (edit.enabled) edit.mode = PPU::kEditModeNone;
  if (!InShownShelf(editor) || index < 0 || size_t(index) >= edit.points.size()) return;
  editor.SelectPoint(index);
  CentreMainChartOn(edit.points[size_t(index)]);
}

void CentreMainChartOn(const Velmar::PointD& pointM) {
  Velmar::MainChart().CenterOnWorld(pointM.x, pointM.y);
  InvalidateMainChart();
}

void InvalidateMainChart() { Velmar::MainChart().Invalidate(false); }

void ToastFrom(const Velmar::uiBlock& block, std::string_view utf8) {
  Velmar::uiRoot* root = block.pack.root();
  // The block's own pack is asked first; the shelf's root serves as a fallback when the pack has
  // none.
  if (!root && block.shelf) root = block.shelf->root();
  if (root) root->ShowToast(utf8);
}

Velmar::uiBlock* ReplaceEditorInShelf(Velmar::uiBlock& editor, int32_t panelKey,
                                      const std::function<Velmar::uiBlock*()>& make) {
  // Kept in a local, so the steps after the editor's removal do not depend on editor.shelf.
  Velmar::uiShelf* shelf = editor.shelf;
  if (!shelf) return nullptr;
  Velmar::uiShelfModel& model = *shelf->shelfModel();
  Velmar::uiBlock* panel = nullptr;
  // A panel already in the shelf moves to the editor's place: the model
  // would otherwise hold it twice.
  if (const int32_t found = model.IndexOf(panelKey); found >= 0) {
    panel = model.blocks[size_t(found)];
    model.Remove(panel);
  } else if (make) {
    panel = make();
  }
  // Looked up after the panel has been taken out, since that removal can shift the editor. With
  // the panel at 1 and the editor at 3, the editor is now at 2; the panel goes in at 2, pushes the
  // editor to 3, and keeps place 2 once the editor is removed.
  const int32_t at = IndexIn(model, &editor);
  if (panel && !model.Insert(at, panel)) {
    // A panel the model refuses is deleted here, whether it was just made or came out of this
    // shelf, and the caller gets null.
    delete panel;
    panel = nullptr;
  }
  if (at >= 0 && size_t(at) < shelf->itemOffsets.size()) shelf->ScrollTo(shelf->itemOffsets[size_t(at)], true);
  // The editor leaves the shelf even when no panel took its place. Its pack is detached last,
  // while the editor still exists; deleting the editor is left to the caller.
  model.Remove(&editor);
  shelf->Reload();
  Velmar::DetachPackFromRoot(&editor.pack);
  return panel;
}

// Sets two flags that must stay in step: passing false marks the coordinate panel as open for the
// layers, passing true marks it as closed.
void SetObjectsDraggable(bool draggable) {
  Velmar::TheChartUiState().objectsDraggable = draggable;
  PPU::CoordinatePanelClosed = draggable;
}

}  // namespace UI
