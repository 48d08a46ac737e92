// Arbitrary text given to every accept handler of the display, safety and
// chart settings pages, with the settings store closed: nothing may read
// past the text or overflow, a taken value must lie in its range, and a
// refused one must leave the record as it was.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/app_settings.h"
#include "core/geodesy.h"
#include "core/text_util.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = Velmar::ToWide(std::string(reinterpret_cast<const char*>(data), size));
  Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  s = Velmar::AppSettings{};
  UI::BkStNormalItem row;

  const float symbols = s.symbolScale;
  Check(UI::AcceptSymbolScale(row, text) ? s.symbolScale > 0 && s.symbolScale <= 5 : s.symbolScale == symbols);
  const float fonts = s.fontScale;
  Check(UI::AcceptFontScale(row, text) ? s.fontScale > 0 && s.fontScale <= 5 : s.fontScale == fonts);
  const float screen = s.screenSize;
  Check(UI::AcceptScreenSize(row, nullptr, text) ? s.screenSize >= 9 && s.screenSize <= 200 : s.screenSize == screen);

  const float xtd = s.maxXtdM;
  Check(UI::AcceptMaxXtd(row, text)
            ? s.maxXtdM >= 0 && s.maxXtdM <= Velmar::kMetresPerNm && s.maxXtdM == std::floor(s.maxXtdM)
            : s.maxXtdM == xtd);
  const float dcpa = s.dcpaM;
  Check(UI::AcceptDcpa(row, text) ? s.dcpaM >= 0 && s.dcpaM <= 10 * Velmar::kMetresPerNm : s.dcpaM == dcpa);
  const int32_t tcpa = s.tcpaS;
  Check(UI::AcceptTcpa(row, text) ? s.tcpaS >= 0 && s.tcpaS <= 3600 : s.tcpaS == tcpa);

  const float limits[] = {20, 30, 100};
  float* contours[] = {&s.shallowContourM, &s.safetyContourM, &s.deepContourM};
  for (int which = 0; which < 3; ++which) {
    const float before = *contours[which];
    Check(UI::AcceptContour(row, which, text) ? *contours[which] >= 0 && *contours[which] <= limits[which]
                                              : *contours[which] == before);
  }
  return 0;
}
