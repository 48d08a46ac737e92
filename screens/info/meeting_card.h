#pragma once

#include <cstdint>
#include <string>

#include "nav/ship_meeting.h"
#include "panels/bk_meeting_item.h"
#include "s52/s52_painter.h"

namespace Velmar {
class Canvas;
}

namespace UI {

// The card of one ship in the meeting list: a situation glyph with a status
// dot, the ship's name, its safe-speed limits and its size, highlighted while
// hovered, pressed or picked. The meeting list's row makes it through the
// maker this subsystem installs, fills its record (info) and colours (fill,
// text, hover, pressed; the text colour has no use here) and calls Build. It
// has no input of its own. UI thread only.
class MeetingCard : public MeetingItemView {
 public:
  static constexpr uint32_t kNameId = 400;
  static constexpr uint32_t kGlyphId = 401;
  static constexpr uint32_t kRowsId = 404;

  // Installs the frame paint.
  MeetingCard();
  ~MeetingCard() override;

  // Makes the glyph (401), name (400) and rows (404) views; nothing when
  // they exist or the card is in no pack.
  void Build() override;

  // The frame paint: outline, fill and the hover, picked or pressed overlay.
  static void PaintFrame(Velmar::uiView* view, Velmar::Canvas* canvas);

  // "安全速度：" with the limits text, and "船舶尺寸：" with length x beam
  // ("---" for one not known, "---" alone for both).
  static std::u16string LimitsText(const Velmar::ShipMeeting::ShipInfo& ship);
  static std::u16string SizeText(const Velmar::ShipMeeting::ShipInfo& ship);

  // Draws the arrow heads of the situation glyph.
  Velmar::S52Painter painter;

 private:
  void PaintGlyph(Velmar::uiView* view, Velmar::Canvas* canvas);
  void PaintHead(float tipX, float tipY, float directionDeg, float unitPx, uint32_t colourWord);
};

}  // namespace UI
