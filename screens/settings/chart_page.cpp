/*
 * Builds the chart settings page: switch rows for on/off settings and three rows for depth
 * contours. A tap on a switch row inverts the AppSettings field, stores it, applies it to the
 * settings targets and then updates the switch. A contour row opens the number input, whose text
 * comes back through AcceptContour. Rows are described by tables that name the AppSettings field
 * through a member pointer, so one handler serves many settings.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include "app/app_settings.h"
#include "app/settings_targets.h"
#include "app/shell_settings_targets.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"
#include "ui/switch_view.h"
#include "ui/trans_shelf.h"

namespace UI {
namespace {

using Velmar::AppSettings;

constexpr float kSmallGapMm = 0.2f;
constexpr float kGroupGapMm = 2;

// Converts millimetres to the pixel gap the row makers take, at the default scale.
float GapPx(float mm) { return mm / Velmar::kUiDefaultScale; }

std::u16string MetresText(float metres) {
  // Even the largest float, with 39 digits before the point, fits here. 5 becomes "5.0m".
  char text[64];
  std::snprintf(text, sizeof text, "%.1fm", metres);
  return Velmar::ToWide(text);
}

// Sends all depth values together, read afresh from the settings, so a caller must write its field
// first. The safety contour goes in twice, as second and fourth argument.
void ApplyDepths() {
  const AppSettings& s = AppSettings::Instance();
  Velmar::ShellSettingsTargets().SetDepthSettings(s.twoShades, s.safetyContourM, s.shallowContourM, s.safetyContourM,
                                                  s.deepContourM);
}

// One contour row. The placeholder spells out the range as text, separately from the ValueRange
// that is enforced, so the two have to be changed together.
struct Contour {
  const char16_t* label;
  const char16_t* formLabel;
  const char16_t* placeholder;
  const char* key;
  const Velmar::ValueRange& range;
  float AppSettings::*field;
};
// The position in this table is the index AcceptContour takes; its bounds check and the loop in
// MakeChartPage both assume three entries.
const Contour kContours[] = {
    {u"浅水等深线", u"浅水等深线(米)", u"范围是[0，20]", "ShallowContour", Velmar::Ranges::kShallowContourM,
     &AppSettings::shallowContourM},
    {u"安全等深线", u"安全等深线(米)", u"范围是[0，30]", "SafetyContour", Velmar::Ranges::kSafetyContourM,
     &AppSettings::safetyContourM},
    {u"深水等深线", u"深水等深线(米)", u"范围是[0，100]", "DeepContour", Velmar::Ranges::kDeepContourM,
     &AppSettings::deepContourM},
};

// A switch row of one setting: inverted, stored, applied, shown.
struct Switch {
  const char16_t* label;
  float gapMm;
  const char* key;
  bool AppSettings::*field;
  void (*apply)(bool on);
};
// Rows appear in this order. The two symbol settings share one target call, so their handlers
// ignore the argument and read both fields; the notice row passes the inverse because its target
// takes "hidden".
const Switch kSwitches[] = {
    {u"简单符号", kGroupGapMm, "Simplified", &AppSettings::simplified,
     [](bool) {
       Velmar::ShellSettingsTargets().SetSymbolStyle(AppSettings::Instance().simplified,
                                                     AppSettings::Instance().symbolized);
     }},
    {u"符号化区域边界", kSmallGapMm, "Symbolized", &AppSettings::symbolized,
     [](bool) {
       Velmar::ShellSettingsTargets().SetSymbolStyle(AppSettings::Instance().simplified,
                                                     AppSettings::Instance().symbolized);
     }},
    {u"显示重要文本", kGroupGapMm, "ImportantText", &AppSettings::importantText,
     [](bool on) { Velmar::ShellSettingsTargets().SetImportantText(on); }},
    {u"显示其他文本", kSmallGapMm, "OtherText", &AppSettings::otherText,
     [](bool on) { Velmar::ShellSettingsTargets().SetOtherText(on); }},
    {u"显示灯质描述", kSmallGapMm, "LightDescs", &AppSettings::lightDescs,
     [](bool on) { Velmar::ShellSettingsTargets().SetShowLightDescriptions(on); }},
    {u"显示海图边框", kGroupGapMm, "ShowBorder", &AppSettings::showBorder,
     [](bool on) { Velmar::ShellSettingsTargets().SetCellBorders(on); }},
    {u"显示航行通告", kGroupGapMm, "ShowNotice", &AppSettings::showNotice,
     [](bool on) { Velmar::ShellSettingsTargets().SetNoticesHidden(!on); }},
};

BkStSwitchItem* SwitchRow(const char16_t* label, float gapMm, const char* key, bool AppSettings::*field,
                          void (*apply)(bool)) {
  BkStSwitchItem* row = MakeSwitchRow(label, GapPx(gapMm), AppSettings::Instance().*field);
  // The field is written before apply runs, since some handlers read the settings rather than
  // their argument. The switch is set from the field at the end, so it shows what was stored.
  row->SetTap([row, key, field, apply] {
    AppSettings& s = AppSettings::Instance();
    s.*field = !(s.*field);
    if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->Set(key, s.*field ? "1" : "0");
    apply(s.*field);
    row->switchView->on = s.*field;
  });
  return row;
}

}  // namespace

// Returns false without changing anything for an unknown index or a number outside the range. The
// value is kept as entered and only its display is rounded: 12.34 is stored, "12.3m" is shown.
bool AcceptContour(BkStNormalItem& row, int which, const std::u16string& text) {
  if (which < 0 || which > 2) return false;
  const Contour& c = kContours[which];
  const float metres = float(LeadingNumber(text));
  if (!c.range.Holds(metres)) return false;
  AppSettings::Instance().*c.field = metres;
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->SetFloat(c.key, metres);
  ApplyDepths();
  row.value = MetresText(metres);
  return true;
}

TransShelf* MakeChartPage() {
  TransShelf* page = NewSettingsPage();
  // A row the shelf model refuses has no owner and is deleted.
  const auto append = [page](Velmar::uiBlock* row) {
    if (!page->shelfModel()->Append(row)) delete row;
  };
  append(SwitchRow(u"仅显示两种水深", 0, "TwoShades", &AppSettings::twoShades, [](bool) { ApplyDepths(); }));
  for (int which = 0; which < 3; ++which) {
    const Contour& c = kContours[which];
    BkStNormalItem* row = MakeNormalRow(c.label, which == 0 ? 0 : GapPx(kSmallGapMm));
    row->value = MetresText(AppSettings::Instance().*c.field);
    row->pack.rootGroup().OnClick = [row, which](Velmar::uiView* v, float, float) {
      const Contour& contour = kContours[which];
      Velmar::uiRoot* root = RowRoot(v);
      // A tap does nothing while the row has no root or no number input has been installed.
      if (!root || !NumberInputOpener()) return;
      char initial[32];
      // Read at the moment of the tap, so the input starts from the current setting and not from
      // the one at page creation.
      std::snprintf(initial, sizeof initial, "%.1f", AppSettings::Instance().*contour.field);
      NumberInputOpener()(*root,
                          NumberInput{contour.label, contour.formLabel, contour.placeholder, Velmar::ToWide(initial),
                                      [row, which](const std::u16string& t) { return AcceptContour(*row, which, t); },
                                      Velmar::ToWide(contour.range.refusal)});
    };
    append(row);
  }
  for (const Switch& s : kSwitches) append(SwitchRow(s.label, s.gapMm, s.key, s.field, s.apply));
  return page;
}

}  // namespace UI
