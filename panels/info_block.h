#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/side_panel_block.h"
#include "s52/color.h"
#include "ui/shelf.h"

namespace Velmar {
class Canvas;
class uiView;
}  // namespace Velmar

namespace UI {

// Panel types, the keys of the information blocks.
inline constexpr int32_t kConnectPanel = 0;
inline constexpr int32_t kSailPanel = 1;
inline constexpr int32_t kRoutePanel = 2;
inline constexpr int32_t kRunInfoPanel = 3;
inline constexpr int32_t kOwnShipInfoPanel = 4;
inline constexpr int32_t kCursorPanel = 7;
// The meeting block, opened from the tool bar.
inline constexpr int32_t kMeetingPanel = 15;

// Preferred heights, display millimetres.
inline constexpr float kConnectHeightMm = 16.5f;
inline constexpr float kSailHeightMm = 36.5f;
inline constexpr float kRouteHeightMm = 54.5f;
inline constexpr float kRunInfoHeightMm = 45.8f;
inline constexpr float kOwnShipInfoHeightMm = 41.0f;
inline constexpr float kCursorHeightMm = 36.0f;
inline constexpr float kShipStatusHeightMm = 8.0f;

// The panel background, the same in every colour scheme.
inline constexpr Velmar::Color kBlockBackground{75, 73, 59, 232};

// Returns display millimetres as pixels at the display scale in force.
float MmToPx(float mm);

// One text a block showed at its last paint: its block's key, the view it
// belongs to (0 for texts the block's own paint draws) and the text, UTF-8.
struct PanelText {
  int32_t key = 0;
  uint32_t viewId = 0;
  std::string text;
};

// The base of the information blocks: the width every block shares (its
// shelf's), and the texts its own paint drew last, for reports. A side-panel
// block, so the tool bar's makers can open one (the meeting block). UI thread
// only.
class InfoBlock : public Velmar::SidePanelBlock {
 public:
  // Returns the shelf frame's width; 0 while the block is in no shelf.
  float Width() const override;

  // Texts the block's paint routines draw themselves, refreshed each paint.
  std::vector<PanelText> drawnTexts;
  // Forgets them (before a paint that may not run).
  void ClearDrawnTexts() { drawnTexts.clear(); }

 protected:
  void ClearDrawn() { drawnTexts.clear(); }
  void NoteDrawn(uint32_t viewId, std::string text) { drawnTexts.push_back({Key(), viewId, std::move(text)}); }
};

// Returns the gap above a block that does not stand first in its shelf:
// 0.2 mm at the pixel size in force when it has a row above it (or, lifted,
// its placeholder has), else 0.
float BlockTopGapPx(const Velmar::uiBlock& block);
// The strip left under every panel, fixed at start with the default pixel
// size: 0.5 mm at 0.2 mm a pixel.
inline constexpr float kBlockBottomGapPx = 0.5f / 0.2f;

// Fills the view's frame, less the bottom strip and (with topGap) the gap
// above a block that is not first, in the panel background. False, drawing
// nothing, for a frame without width or height; filled (when given) gets the
// rectangle filled.
bool FillBlockBackground(const Velmar::uiBlock& block, const Velmar::uiView* view, Velmar::Canvas* canvas, bool topGap,
                         Velmar::RectF* filled = nullptr);

// Text placement by the measured extent: each returns the rectangle the
// text covers where it was drawn.
// Returns the extent of the text drawn at the origin in the current font.
Velmar::RectF MeasureAtOrigin(Velmar::Canvas* canvas, std::u16string_view text);
// Centred in [left, right] x [top, bottom].
Velmar::RectF DrawTextCentred(Velmar::Canvas* canvas, std::u16string_view text, float left, float right, float top,
                              float bottom);
// Its left edge at x, centred vertically in [top, bottom].
Velmar::RectF DrawTextLeft(Velmar::Canvas* canvas, std::u16string_view text, float x, float top, float bottom);

// Appends the texts the block showed at its last paint: those of its text
// views and its own paint, and those of the blocks of shelves inside it
// (under its key and the inner shelf's id).
void CollectPanelTexts(Velmar::uiBlock& block, std::vector<PanelText>& out);

// Adds a label to the pack at the four anchors: its text a share size of
// its height, aligned as align, in the scheme's secondary text colour read
// at each paint.
void AddBlockLabel(Velmar::uiPack& pack, uint32_t id, const char16_t* text, const Velmar::uiAnchor& left,
                   const Velmar::uiAnchor& right, const Velmar::uiAnchor& top, const Velmar::uiAnchor& bottom,
                   float size, int32_t align);

// Closes a block that its shelf shows: calls onClose, takes the block out of
// the shelf, detaches its pack from the root, deletes it and has the root
// redraw. Nothing without a shelf.
void CloseShelfBlock(Velmar::uiBlock& block, const std::function<void()>& onClose);

}  // namespace UI
