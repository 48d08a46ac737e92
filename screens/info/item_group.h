#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/geodesy.h"
#include "ui/group.h"

namespace Velmar {
class Canvas;
}

namespace UI {

class TextView;

// The paint of the rounded backgrounds of the card groups: a TextView in the
// panel colour with the foreground text colour of the current scheme.
void PaintCardBackground(Velmar::uiView* view, Velmar::Canvas* canvas);

// A card group's rounded, framed background over the whole group, painted
// by PaintCardBackground; a click on it runs onClick, and it swallows moves
// and double clicks. The caller adds it to the group.
TextView* MakeCardBackground(uint32_t id, Velmar::uiView* group, std::function<void()> onClick);

// The row group of a ship card (view 500): a range row (locate button,
// bearing, distance, time to go), a CPA row and a bow-crossing row, each
// with its switch. It computes nothing: the card copies its values in before
// every paint, and the cells only format and draw them. Its views belong to
// the card's pack. UI thread only.
class ItemGroup : public Velmar::uiGroup {
 public:
  static constexpr uint32_t kId = 500;
  static constexpr uint32_t kBackgroundId = 140;
  static constexpr uint32_t kLocateId = 110;
  static constexpr uint32_t kCpaSwitchId = 120;
  static constexpr uint32_t kBcrSwitchId = 130;

  ItemGroup();
  ~ItemGroup() override;

  // Makes the background (view 140) and the three rows, views 110 to 133.
  // REQUIRES: the group is in a pack.
  void Build();

  std::function<void()> onSelect;
  std::function<void(bool)> onBcrSwitch;
  std::function<void(bool)> onCpaSwitch;
  TextView* background = nullptr;  // owned by the view tree
  std::u16string bearingText = u"-1";
  double distance = -1;  // metres
  double timeToGo = -1;  // seconds
  double tcpa = Velmar::kUnsetValue;  // seconds; kUnsetValue: none ("---")
  double cpa = Velmar::kUnsetValue;   // metres
  double bcr = Velmar::kUnsetValue;   // metres
  double bct = Velmar::kUnsetValue;   // seconds
  bool showCpa = false;
  bool showBcr = false;

 private:
  Velmar::uiView* AddCell(uint32_t cellId, Velmar::uiView* left, float leftFraction, float leftOffsetUnits,
                          Velmar::uiView* right, float rightFraction, float rightOffsetUnits, float widthUnits,
                          float bandTop, float bandBottom);
  void BuildRow(uint32_t firstId, float bandTop, float bandBottom);
};

}  // namespace UI
