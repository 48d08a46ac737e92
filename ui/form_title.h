#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "s52/color.h"
#include "ui/group.h"
#include "ui/view.h"

namespace UI {

// A label or button of the forms and panels: one line of text whose size
// follows the view's height, over optional background, hover and pressed
// fills and a border, all optionally rounded. Lengths in pixels. UI thread
// only.
class TextView : public Velmar::uiView {
 public:
  TextView();

  std::u16string text;
  Velmar::Color backgroundColor;  // all zero: none
  Velmar::Color textColor{0, 0, 255, 255};
  Velmar::Color borderColor;
  float borderWidth = 1;
  std::u16string fontFamily = u"Consolas";
  float fontSizeFactor = 0.5f;  // of the frame's height
  bool italic = false;
  bool bold = false;
  bool rounded = false;
  float cornerRadiusX;  // 1 unit of the display scale at construction
  float cornerRadiusY;
  int32_t hAlign = 1;  // 1 centre, 2 right, other left
  int32_t vAlign = 2;  // 1 bottom, 2 middle, other top
  float textOffsetX = 0;
  float textOffsetY = 0;
  Velmar::Color hoverColor;
  Velmar::Color pressedColor;

  static void Paint(Velmar::uiView* view, Velmar::Canvas* canvas);

 private:
  void FillShape(Velmar::Canvas* canvas, int32_t mode) const;
};

// The title bar of forms and blocks: a dark bar with the title, and on demand
// a back button (view 117) on the left and a close button (view 118) on the
// right that call the owner's callbacks. UI thread only.
class FormTitle : public Velmar::uiGroup {
 public:
  static constexpr uint32_t kDefaultId = 116;
  static constexpr uint32_t kBackId = 117;
  static constexpr uint32_t kCloseId = 118;

  FormTitle();

  // Clears the callbacks and flags, takes the id and anchors the bar along
  // the top of its parent.
  void Init(uint32_t viewId);
  // Re-creates the buttons from the two flags; nothing outside a pack.
  void UpdateButtons();

  std::function<void()> OnBack;
  std::function<void()> OnClose;
  bool showBack = false;
  bool showClose = false;
  std::u16string title;
  int32_t titleAlign = 1;  // 0 left, 1 centre
  float heightMm = 8;
  float fontSizeFactor = 0.4f;

  static void Paint(Velmar::uiView* view, Velmar::Canvas* canvas);

 private:
  Velmar::uiView* MakeButton(uint32_t buttonId, bool right);
};

}  // namespace UI
