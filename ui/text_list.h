#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "s52/color.h"
#include "ui/list.h"

namespace Velmar {

class uiTextList;

// The model of a text list: the row texts (UTF-8) and the row style. Rows
// draw themselves on a small pool of reused packs, which the model owns.
class uiTextListModel : public uiListModel {
 public:
  explicit uiTextListModel(uiTextList* owner) : list(owner) {}
  ~uiTextListModel() override;

  uint32_t Count() override { return uint32_t(rows.size()); }
  uiPack* ItemPack(uint32_t index) override;
  void Recycle(uint32_t index, uiPack* pack) override { sparePacks.push_back(pack); }
  // Rows are 8 units tall, or 50 units wide in a horizontal list.
  void ItemSize(uint32_t index, float* width, float* height) override;

  Color normalColor{200, 200, 200, 200};
  Color textColor{0, 0, 0, 255};
  std::u16string fontFamily;  // empty: the canvas's default
  float textSize = 0.5f;      // a share of the row's height, or units
  bool textSizeInUnits = false;
  bool italic = false;
  bool bold = false;
  int32_t hAlign = 1;     // 0 left, 1 centre, 2 right
  int32_t vAlign = 2;     // 0 top, 1 bottom, 2 centre
  float textOffsetX = 0;  // units, moves the text box right
  float textOffsetY = 0;  // units, moves it down
  Color hoverColor{100, 123, 138, 200};
  Color pressedColor{0, 162, 232, 200};
  // Called with the list, the row index and its text.
  std::function<void(uiTextList*, uint32_t, const std::string&)> OnItemClick;
  std::vector<std::string> rows;
  uiTextList* list;                 // not owned
  std::vector<uiPack*> sparePacks;  // owned

  // The row painter and click handler of row index.
  void PaintRow(uiView* view, Canvas* canvas, uint32_t index);
  void ClickRow(uint32_t index);
};

// A list of single-line texts with a background that shows hover and press,
// reporting clicks with the row's index and text. Owns its model. UI thread
// only.
class uiTextList : public uiList {
 public:
  uiTextList();
  ~uiTextList() override;

  uiTextListModel* textModel() const { return model_; }

 private:
  uiTextListModel* model_;  // owned
};

}  // namespace Velmar
