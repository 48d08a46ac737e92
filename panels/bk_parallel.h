#pragma once

#include <cstdint>
#include <string>

#include "panels/info_block.h"

namespace Velmar {
class Canvas;
class uiView;
}  // namespace Velmar

namespace UI {

// Two values side by side, each under its label and followed by an optional
// unit: a row of the sailing-data block, whose hooks write the fields before
// each paint. A signed value is shown normalised to one decimal with an
// arrow for its sign. UI thread only.
class BkParallel : public InfoBlock {
 public:
  // The argument is not used.
  explicit BkParallel(int32_t unused = 0);

  int32_t Key() const override { return typeId; }
  float Height() const override { return MmToPx(float(heightMm)); }

  // Draws the labels, values, units and arrows the fields hold; nothing for
  // an empty frame.
  void Paint(Velmar::uiView* view, Velmar::Canvas* canvas);

  std::u16string label1 = u"---";
  std::u16string label2 = u"---";
  std::string value1 = "--.--";  // UTF-8
  std::string value2 = "--.--";
  std::string unit1;
  std::string unit2;
  int32_t unit1Placement = 1;  // 0 top, 1 centred, 2 bottom; others draw no unit
  int32_t unit2Placement = 1;
  bool signed1 = false;  // a signed number: normalised, with arrows
  bool signed2 = false;
  int32_t typeId = 0;  // never consulted
  bool background = true;
  bool divider = true;
  int32_t heightMm = 18;
  float labelSize = 0.6f;  // of the label band
  float valueSize = 0.4f;  // of the value band
  float labelBand = 0.38f;

 private:
  void DrawValue(Velmar::Canvas* canvas, const std::string& value, bool isSigned, const std::string& unit,
                 int32_t placement, float left, float right, float top, float h);
  void DrawArrow(Velmar::Canvas* canvas, const std::string& value, float centre, float right, float frameTop, float h);
};

// The text a signed value shows: "0.0" within 1e-6 of zero (an unreadable
// text reads as zero), else one decimal with its sign.
std::string SignedValueText(const std::string& value);

}  // namespace UI
