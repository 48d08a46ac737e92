#pragma once

#include <cstdint>
#include <limits>

#include "core/geo_types.h"
#include "s52/color.h"

namespace Velmar {

// What the map-tip layer needs of the chart window's map-tip cards, filled
// by the UI toolkit's card container and the cards themselves (and by fakes
// in tests). The layer never owns the container or a card.

// The card's own fields as the layer reads and writes them.
struct MapTipFields {
  // The MMSI of a point card, which describes a chart point, not a ship.
  static constexpr int32_t kPointCard = std::numeric_limits<int32_t>::max();

  bool shown = false;         // shown and attached
  int32_t mmsi = kPointCard;  // the ship the leader line points to
  PointD pointM;              // world metres of a point card
  RectF frame;                // left, top, right, bottom, window pixels
  uint8_t dragging = 0;       // set while the user drags the card
  uint8_t placedByLayer = 0;  // set whenever the layer re-places the card
  uint8_t justShown = 0;      // set when the card opens; cleared by the layer
};

class MapTipCard {
 public:
  virtual ~MapTipCard() = default;
  virtual MapTipFields& Fields() = 0;
  // Replace the card's first horizontal (vertical) anchor by a plain offset
  // of x (y) pixels, with no reference view.
  virtual void PinLeft(float xPx) = 0;
  virtual void PinTop(float yPx) = 0;
};

// The container of the cards.
class MapTipContainer {
 public:
  virtual ~MapTipContainer() = default;
  // False while the container has no host window: nothing is drawn.
  virtual bool HasHost() const = 0;
  // The cards of the root group, in order; the count may change between
  // cards. Card returns null for an index out of range.
  virtual int32_t CardCount() const = 0;
  virtual MapTipCard* Card(int32_t index) = 0;
  // Lays the container out again after a card was re-placed.
  virtual void Layout() = 0;
};

}  // namespace Velmar
