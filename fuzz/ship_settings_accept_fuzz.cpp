// Feeds arbitrary text to the accept handlers of the own-ship and other-ships
// pages, the boarding fields and the heading field, as the number fields would
// hand it over. The settings store stays closed, so nothing is written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/app_settings.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "screens/settings/board_forms.h"
#include "screens/settings/heading_popup.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::u16string wide = Velmar::ToWide(text);
  UI::BkStNormalItem row;
  const Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  for (int which = 0; which < 5; ++which) UI::AcceptOwnDimension(row, which, wide);
  if (s.length < 0 || s.length > 10219 || s.width < 0 || s.width > 1259 || s.left < 0 || s.left > 629 || s.trail < 0 ||
      s.trail > 5109 || s.draughtMm < 0 || s.draughtMm > 25499) {
    __builtin_trap();
  }
  if (UI::AcceptOwnDepthMargin(row, wide) && !(s.ownSoundingDepth >= -2000 && s.ownSoundingDepth <= 2000)) {
    __builtin_trap();
  }
  if (UI::AcceptAisDepthMargin(row, wide) && !(s.aisSoundingDepth >= -2000 && s.aisSoundingDepth <= 2000)) {
    __builtin_trap();
  }
  int32_t value = 0;
  if (UI::BoardFieldValue(text, Velmar::Ranges::kShipLengthDm, value) && (value < 0 || value > 10219)) {
    __builtin_trap();
  }
  if (UI::HeadingHundredths(text).value_or(0) > 35900) __builtin_trap();
  UI::ApplyHeadingText(text);
  return 0;
}
