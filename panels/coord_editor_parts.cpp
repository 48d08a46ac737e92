#include "panels/coord_editor_parts.h"

#include <algorithm>

#include "app/chart_ui_state.h"
#include "app/coordinate_text.h"
#include "core/engine_state.h"
#include "core/geodesy.h"
#include "core/mercator.h"
#include "core/text_util.h"
#include "layers/chart_window_flags.h"
#include "nav/nav_projection.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/list.h"
#include "ui/root.h"
#include "ui/shelf.h"
#include "ui/color_scheme.h"
#include "view/chart.h"

namespace UI {
namespace {

constexpr float kMaxHeightMm = 120;
constexpr const char* kBlanks = "\t\n\v\f\r ";
constexpr Velmar::Color kButtonFill = ColorFromWord(0xE8774950);
constexpr Velmar::Color kButtonHover = ColorFromWord(0xC8E8A200);
constexpr Velmar::Color kButtonPressed = ColorFromWord(0xC8E87800);
constexpr Velmar::Color kFieldFill = ColorFromWord(0xFF505050);
constexpr Velmar::Color kFieldText = ColorFromWord(0xE8FFFFFF);
constexpr int32_t kAlignLeftCode = 3;

std::u16string Trimmed(std::string text) {
  Velmar::TrimLeft(text, kBlanks);
  Velmar::TrimRight(text, kBlanks);
  return Velmar::ToWide(text);
}

int32_t IndexIn(const Velmar::uiShelfModel& model, const Velmar::uiBlock* block) {
  const auto it = std::find(model.blocks.begin(), model.blocks.end(), block);
  return it == model.blocks.end() ? -1 : int32_t(it - model.blocks.begin());
}

}  // namespace

float EditorWidthPx(const Velmar::uiBlock& block) {
  return block.shelf ? block.shelf->frame.right - block.shelf->frame.left : 0;
}

float EditorHeightPx(const Velmar::uiBlock& block) {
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

void PointTexts(const Velmar::PointD& pointM, std::u16string& lonText, std::u16string& latText) {
  double lonDeg = 0, latDeg = 0;
  Velmar::NavMercator().Inverse(pointM.x, pointM.y, lonDeg, latDeg);
  lonText = Trimmed(Velmar::FormatLonDM(lonDeg));
  latText = Trimmed(Velmar::FormatLatDM(latDeg));
}

bool ParseTypedPoint(const std::u16string& lonText, const std::u16string& latText, Velmar::PointD& pointM) {
  double lonDeg = 0, latDeg = 0;
  if (!Velmar::ParseCoordinate(lonText, lonDeg) || !Velmar::ParseCoordinate(latText, latDeg)) return false;
  Velmar::NavMercator().Forward(lonDeg, latDeg, pointM.x, pointM.y);
  return true;
}

std::vector<Velmar::IntPoint> ToCentimetres(const std::vector<Velmar::PointD>& pointsM) {
  std::vector<Velmar::IntPoint> out(pointsM.size());
  for (size_t i = 0; i < pointsM.size(); ++i) Velmar::ToWorldInt(pointsM[i].x, pointsM[i].y, out[i].x, out[i].y);
  return out;
}

bool InShownShelf(const Velmar::uiBlock& block) { return block.shelf && block.shelf->root(); }

void CentreMainChartOn(const Velmar::PointD& pointM) {
  Velmar::MainChart().CenterOnWorld(pointM.x, pointM.y);
  InvalidateMainChart();
}

void InvalidateMainChart() { Velmar::MainChart().Invalidate(false); }

void ToastFrom(const Velmar::uiBlock& block, const char* utf8) {
  Velmar::uiRoot* root = block.pack.root();
  if (!root && block.shelf) root = block.shelf->root();
  if (root) root->ShowToast(utf8);
}

Velmar::uiBlock* ReplaceEditorInShelf(Velmar::uiBlock& editor, int32_t panelKey,
                                      const std::function<Velmar::uiBlock*()>& make) {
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
  const int32_t at = IndexIn(model, &editor);
  if (panel && !model.Insert(at, panel)) {
    delete panel;
    panel = nullptr;
  }
  if (at >= 0 && size_t(at) < shelf->itemOffsets.size()) shelf->ScrollTo(shelf->itemOffsets[size_t(at)], true);
  model.Remove(&editor);
  shelf->Reload();
  Velmar::DetachPackFromRoot(&editor.pack);
  return panel;
}

void SetObjectsDraggable(bool draggable) {
  Velmar::TheChartUiState().objectsDraggable = draggable;
  PPU::CoordinatePanelClosed = draggable;
}

}  // namespace UI
