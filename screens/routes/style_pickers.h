#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/list.h"

namespace Velmar {
class S52Painter;
class SymbolTable;
}  // namespace Velmar

namespace UI {

// The style table of a plot kind: 1 points, 2 lines, 3 areas; null else.
const Velmar::SymbolTable* StyleTableOf(uint8_t kind);

// What both pickers share: the tapped style reported through onSelect, a red
// frame while the owner flags a missing choice, and a symbology painter of
// their own (the chart's painter belongs to the render thread).
class StylePicker : public Velmar::uiList {
 public:
  StylePicker();
  ~StylePicker() override;

  // Hidden, laid out, no error and no selection.
  void Hide();
  // A tap on style index: clears the error, selects it, reports it.
  void Tap(int32_t index);

  std::function<void(int32_t index)> onSelect;
  bool error = false;
  int32_t selected = -1;
  std::unique_ptr<Velmar::S52Painter> painter;
};

// The point styles as a grid, five cells a row, all in one list item.
class uiPointStyleList : public StylePicker {
 public:
  uiPointStyleList();
  ~uiPointStyleList() override;
  void PaintCell(Velmar::uiView* cell, Velmar::Canvas* canvas, int32_t index);

 private:
  std::unique_ptr<Velmar::uiListModel> model_;
};

// The point, line or area styles (kind 1, 2 or 3), one row each: a preview
// of the style drawn with its own symbols, lines or fills.
class uiSymbolList : public StylePicker {
 public:
  explicit uiSymbolList(uint8_t kind);
  ~uiSymbolList() override;
  uint8_t kind() const { return kind_; }
  void PaintPreview(Velmar::uiView* view, Velmar::Canvas* canvas, int32_t index);

 private:
  uint8_t kind_;
  std::unique_ptr<Velmar::uiListModel> model_;
};

}  // namespace UI
