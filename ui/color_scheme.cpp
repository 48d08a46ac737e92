/*
 * Keeps one process-wide set of panel colours and swaps it between day, dusk and night.
 * SetColorScheme copies a column of the word table into the shared scheme, where the lookups read
 * it, and then tells a single observer.
 */
#include "ui/color_scheme.h"

#include <utility>

namespace UI {
namespace {

// Day, dusk and night words of slots 1..12.
constexpr uint32_t kWords[12][3] = {
    {0xC8C8C8C8, 0xC8C3C3C3, 0x96BEBEBE}, {0xFFFFFFFF, 0x96C8C8C8, 0xD2B4B4B4}, {0xFF808080, 0x80808080, 0x50808080},
    {0xC80000FF, 0x800000FF, 0x500000FF}, {0xFF008000, 0x80008000, 0x50008000}, {0xFF00FF00, 0x8000FF00, 0x5000FF00},
    {0xFFFBC150, 0x80FBC150, 0x50FBC150}, {0x96FBC150, 0x64FBC150, 0x32FBC150}, {0xC8E8A200, 0x96E8A200, 0x50E8A200},
    {0xE83B494B, 0x963B494B, 0x503B494B}, {0xE8774950, 0x96774950, 0x50774950}, {0xC8FFFF00, 0x80FFFF00, 0x50FFFF00},
};

ColorScheme& Scheme() {
  static ColorScheme scheme;
  return scheme;
}

std::function<void(int32_t)>& Observer() {
  static std::function<void(int32_t)> observer;
  return observer;
}

}  // namespace

const ColorScheme& CurrentColorScheme() { return Scheme(); }

Velmar::Color SchemeColorOf(SchemeColor slot) {
  const int32_t i = int32_t(slot);
  // Slot 0 and numbers past 12 give a default colour instead of reading outside the array.
  return i >= 1 && i <= 12 ? Scheme().colors[i] : Velmar::Color();
}

void SetColorScheme(int32_t scheme) {
  Scheme().id = scheme;
  // An unknown id is kept, but the function ends before the colours and the observer.
  if (scheme < 0 || scheme > 2) return;
  for (int slot = 1; slot <= 12; ++slot) Scheme().colors[slot] = ColorFromWord(kWords[slot - 1][scheme]);
  if (Observer()) Observer()(scheme);
}

void SetColorSchemeObserver(std::function<void(int32_t scheme)> observer) { Observer() = std::move(observer); }

}  // namespace UI
