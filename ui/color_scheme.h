#pragma once

#include <cstdint>
#include <functional>

#include "s52/color.h"

namespace UI {

// The twelve shared colours of the panels, named by their slot 1..12. Code
// that knows a colour by another numbering (0..11, where "colour 1" is the
// foreground) must go through these names, never through raw numbers.
enum class SchemeColor : int32_t {
  kSecondaryText = 1,  // labels
  kForeground = 2,     // values, glyphs, outlines
  kGrey = 3,
  kRed = 4,
  kDarkGreen = 5,
  kGreen = 6,
  kAccent = 7,       // blue accent
  kAccentFaded = 8,  // translucent accent
  kAzure = 9,        // pressed looks
  kPanel = 10,       // dark grey panel background
  kSlatePanel = 11,  // dark slate buttons
  kCyan = 12,
};

// The current scheme: 0 day, 1 dusk, 2 night, and its colours by slot (index
// 0 unused). All colours are transparent until the first SetColorScheme.
// Process-wide, UI thread only.
struct ColorScheme {
  int32_t id = 0;
  Velmar::Color colors[13];
};

// Returns the process-wide scheme.
const ColorScheme& CurrentColorScheme();
// Returns the colour of a slot in the current scheme.
Velmar::Color SchemeColorOf(SchemeColor slot);
// Stores the scheme id; for 0, 1 or 2 also writes the twelve colours of that
// scheme, other ids leave the colours as they were.
// Then tells the observer.
void SetColorScheme(int32_t scheme);
// Installs what learns of every scheme change (the chart layers, which are
// built before the toolkit); empty removes it.
void SetColorSchemeObserver(std::function<void(int32_t scheme)> observer);

// Turns a 32-bit colour word (red in the low byte, alpha in the high byte)
// into a colour.
constexpr Velmar::Color ColorFromWord(uint32_t word) {
  return Velmar::Color(uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24));
}

}  // namespace UI
