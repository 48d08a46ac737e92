/*
 * Builds the safety settings page and carries each edit from its row to the own ship's alarms. A
 * tap on a switch, or a text accepted in a number form, changes AppSettings first, then the open
 * store, then the alarm limits and last the row itself. The limits are read back from AppSettings,
 * so that order matters. A refused text returns before the first write and leaves everything as it
 * was. TCPA is typed and shown in minutes but kept in seconds, while the two distances are kept in
 * metres.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/app_settings.h"
#include "app/settings_targets.h"
#include "app/shell_settings_targets.h"
#include "core/kv_table.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "nav/quantity_format.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"
#include "ui/switch_view.h"
#include "ui/trans_shelf.h"

namespace UI {
namespace {

// Seconds, but the parser also uses it as a loose cap on whole minutes, which keeps the digit sum
// small. The exact range check follows on the seconds.
constexpr int64_t kTcpaLimitS = int64_t(Velmar::Ranges::kTcpaS.max);
// 10^17: later fraction digits cannot move the truncated seconds, and the
// fraction times 60 still fits in 64 bits.
constexpr int64_t kFractionScaleLimit = 100000000000000000LL;
// Extra height above a row, display units.
constexpr float kSmallGapMm = 0.2f;
// Sets the collision group apart from the deviation group above it.
constexpr float kGroupGapMm = 2;

float GapPx(float mm) { return mm / Velmar::kUiDefaultScale; }

// All five limits go to the own ship's alarms together.
void ApplyAlarms() {
  // Reads the settings as they are now, so a caller must have changed its field before calling.
  const Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  Velmar::ShellSettingsTargets().SetAlarmLimits(s.checkDeviation, s.checkCollision, s.maxXtdM, s.dcpaM, s.tcpaS);
}

// The format must take exactly one double. A result longer than 63 characters is cut to fit the
// buffer.
std::u16string Text(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return Velmar::ToWide(text);
}

// Integer division drops the odd seconds: 90 is shown as 1min.
std::u16string MinutesText(int32_t seconds) { return Velmar::ToWide(std::to_string(seconds / 60)) + u"min"; }

// A whole number of metres: the number printed without decimals and read
// back. False for no number or one outside the range.
bool WholeMetres(const std::u16string& text, const Velmar::ValueRange& range, float& metres) {
  // Rounding comes before the range check, so 12.6 becomes 13 and a fraction that rounds into the
  // range is accepted. metres is written only on success.
  const double value = LeadingNumber(Text("%.0f", LeadingNumber(text)));
  if (!range.Holds(value)) return false;
  metres = float(value);
  return true;
}

// The pointer to member lets both switches share this code; key must name the same setting in the
// store as field does in AppSettings.
void Toggle(BkStSwitchItem* row, bool Velmar::AppSettings::*field, const char* key) {
  Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  s.*field = !(s.*field);
  // Without an open store the change still holds in memory and reaches the alarms.
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->Set(key, s.*field ? "1" : "0");
  ApplyAlarms();
  row->switchView->on = s.*field;
}

// The row belongs to the caller until a shelf takes it.
BkStNormalItem* ValueRow(const char16_t* label, float gapMm, std::u16string value) {
  BkStNormalItem* row = MakeNormalRow(label, GapPx(gapMm));
  row->value = std::move(value);
  return row;
}

// The root is looked up at the click, when the row sits in a window; without a root or an opener
// the click does nothing.
void OpenInput(BkStNormalItem* row, NumberInput input) {
  Velmar::uiRoot* root = RowRoot(&row->pack.rootGroup());
  if (root && NumberInputOpener()) NumberInputOpener()(*root, std::move(input));
}

}  // namespace

// Works in integers, so no binary rounding enters: "1.5" gives whole 1, fraction 5 and scale 10,
// hence 60 + 300 / 10 = 90 seconds. Text after the number is ignored, so "5min" is 300. On false,
// seconds keeps its old value.
bool TcpaSecondsFromMinutes(std::u16string_view text, int32_t& seconds) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // Tests the bound before reading, so the loops below stop at the end of the text.
  const auto digit = [&text](size_t at) { return at < text.size() && text[at] >= u'0' && text[at] <= u'9'; };
  int64_t whole = 0;
  // Needs one digit on either side of the point: ".5" is 30 seconds and "5." is 300, while "." or
  // a lone sign is refused.
  bool any = false;
  for (; digit(i); ++i) {
    any = true;
    // Past an hour in minutes the text is refused whatever follows.
    if (whole <= kTcpaLimitS) whole = whole * 10 + (text[i] - u'0');
  }
  int64_t fraction = 0, scale = 1;
  if (i < text.size() && text[i] == u'.') {
    for (++i; digit(i); ++i) {
      any = true;
      // Digits past the limit are still stepped over but no longer change the value.
      if (scale < kFractionScaleLimit) {
        fraction = fraction * 10 + (text[i] - u'0');
        scale *= 10;
      }
    }
  }
  // Must come before the multiplication, which relies on whole being small.
  if (!any || whole > kTcpaLimitS) return false;
  // Truncates before the sign is applied, so both signs round toward zero: 0.99 gives 99 * 60 /
  // 100 = 59, and -0.01 gives 0.
  const int64_t magnitude = whole * 60 + fraction * 60 / scale;
  const int64_t total = negative ? -magnitude : magnitude;
  // Checked in seconds with the sign on, before the value is narrowed to 32 bits.
  if (!Velmar::Ranges::kTcpaS.Holds(double(total))) return false;
  seconds = int32_t(total);
  return true;
}

// Runs from the number form; the result tells it whether the text was taken.
bool AcceptMaxXtd(BkStNormalItem& row, const std::u16string& text) {
  float metres = 0;
  if (!WholeMetres(text, Velmar::Ranges::kCrossTrackM, metres)) return false;
  Velmar::AppSettings::Instance().maxXtdM = metres;
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->SetFloat("MaxXTD", metres);
  ApplyAlarms();
  row.value = Velmar::FormatDistance(metres);
  return true;
}

// Follows the same steps as AcceptMaxXtd with its own range and key. The store gets plain metres;
// only the row's text goes through FormatDistance.
bool AcceptDcpa(BkStNormalItem& row, const std::u16string& text) {
  float metres = 0;
  if (!WholeMetres(text, Velmar::Ranges::kDcpaM, metres)) return false;
  Velmar::AppSettings::Instance().dcpaM = metres;
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->SetFloat("DCPA", metres);
  ApplyAlarms();
  row.value = Velmar::FormatDistance(metres);
  return true;
}

bool AcceptTcpa(BkStNormalItem& row, const std::u16string& text) {
  int32_t seconds = 0;
  if (!TcpaSecondsFromMinutes(text, seconds)) return false;
  Velmar::AppSettings::Instance().tcpaS = seconds;
  // Stored as whole seconds in text: "2.5" typed is stored as "150", and the row then reads 2min.
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->Set("TCPA", std::to_string(seconds));
  ApplyAlarms();
  row.value = MinutesText(seconds);
  return true;
}

// The click handlers keep plain pointers to their rows, and so does the accept function handed to
// an open form. A row therefore has to outlive that form, which is why PageRoot::Refresh waits
// while one is open.
TransShelf* MakeSafetyPage() {
  TransShelf* page = NewSettingsPage();
  const Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  BkStSwitchItem* deviation = MakeSwitchRow(u"偏航报警", 0, s.checkDeviation);
  deviation->SetTap([deviation] { Toggle(deviation, &Velmar::AppSettings::checkDeviation, "CheckDeviation"); });
  BkStNormalItem* xtd = ValueRow(u"偏离航线", kSmallGapMm, Text("%.1f", s.maxXtdM) + u"m");
  // Reads the setting again at each click, so the form starts from the current value and not from
  // the one the page was built with.
  xtd->pack.rootGroup().OnClick = [xtd](Velmar::uiView*, float, float) {
    OpenInput(xtd, NumberInput{u"偏离航线", u"偏离航线(米)", std::u16string(Velmar::Str::kOffRouteRange),
                               Text("%.0f", Velmar::AppSettings::Instance().maxXtdM),
                               [xtd](const std::u16string& t) { return AcceptMaxXtd(*xtd, t); },
                               Velmar::ToWide(Velmar::Ranges::kCrossTrackM.refusal)});
  };
  BkStSwitchItem* collision = MakeSwitchRow(u"碰撞报警", GapPx(kGroupGapMm), s.checkCollision);
  collision->SetTap([collision] { Toggle(collision, &Velmar::AppSettings::checkCollision, "CheckCollision"); });
  BkStNormalItem* dcpa = ValueRow(u"DCPA", kSmallGapMm, Velmar::FormatDistance(s.dcpaM));
  dcpa->pack.rootGroup().OnClick = [dcpa](Velmar::uiView*, float, float) {
    OpenInput(dcpa,
              NumberInput{u"DCPA", u"DCPA(米)", u"范围是[0，10]nm", Text("%.0f", Velmar::AppSettings::Instance().dcpaM),
                          [dcpa](const std::u16string& t) { return AcceptDcpa(*dcpa, t); },
                          Velmar::ToWide(Velmar::Ranges::kDcpaM.refusal)});
  };
  BkStNormalItem* tcpa = ValueRow(u"TCPA", kSmallGapMm, MinutesText(s.tcpaS));
  tcpa->pack.rootGroup().OnClick = [tcpa](Velmar::uiView*, float, float) {
    OpenInput(tcpa, NumberInput{u"TCPA", u"TCPA", u"范围是[0，60]",
                                Velmar::ToWide(std::to_string(Velmar::AppSettings::Instance().tcpaS / 60)),
                                [tcpa](const std::u16string& t) { return AcceptTcpa(*tcpa, t); },
                                Velmar::ToWide(Velmar::Ranges::kTcpaS.refusal)});
  };
  // The list order is the order on the page. A row the shelf refuses is still owned here and has
  // to be deleted.
  for (Velmar::uiBlock* row : std::initializer_list<Velmar::uiBlock*>{deviation, xtd, collision, dcpa, tcpa}) {
    if (!page->shelfModel()->Append(row)) delete row;
  }
  return page;
}

}  // namespace UI
