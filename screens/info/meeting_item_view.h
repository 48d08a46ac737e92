#pragma once

#include <cstdint>
#include <string>

#include "nav/ship_meeting.h"
#include "s52/s52_painter.h"
#include "ui/group.h"

namespace Velmar {
class Canvas;
}

namespace UI {

// The card of one ship in the meeting list: a situation glyph with a status
// dot, the ship's name, its safe-speed limits and its size, highlighted while
// hovered, pressed or picked. The meeting list's row makes it, fills its
// record, colours and painter, installs PaintFrame as its paint and calls
// Build. It has no input of its own. UI thread only.
class MeetingItemView : public Velmar::uiGroup {
 public:
  static constexpr uint32_t kNameId = 400;
  static constexpr uint32_t kGlyphId = 401;
  static constexpr uint32_t kRowsId = 404;

  MeetingItemView();
  ~MeetingItemView() override;

  // Makes the glyph (401), name (400) and rows (404) views.
  // REQUIRES: the card is in a pack.
  void Build();

  // The frame paint: outline, fill and the hover, picked or pressed overlay.
  static void PaintFrame(Velmar::uiView* view, Velmar::Canvas* canvas);

  // "安全速度：" with the limits text, and "船舶尺寸：" with length x beam.
  static std::u16string LimitsText(const Velmar::ShipMeeting::ShipInfo& ship);
  static std::u16string SizeText(const Velmar::ShipMeeting::ShipInfo& ship);

  uint32_t fillColour = 0;  // red in the low byte; 0: none
  uint32_t hoverColour = 0;
  uint32_t pressedColour = 0;
  Velmar::S52Painter painter;
  Velmar::ShipMeeting::ShipInfo ship;

 private:
  void PaintGlyph(Velmar::uiView* view, Velmar::Canvas* canvas);
  void PaintHead(float tipX, float tipY, float directionDeg, float unitPx, uint32_t colourWord);
};

}  // namespace UI
