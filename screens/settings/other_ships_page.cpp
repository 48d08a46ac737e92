/*
 * Builds the settings page for other ships and carries each change made on it into the running
 * program. The rows take their first values from AppSettings; a tap or an accepted entry changes
 * AppSettings, writes the settings store if it is open and informs the shell's settings targets.
 * The three depth alarm rows share ApplyDepthAlarm, which reads all its values back from
 * AppSettings and so has to run after the change. The depth margin is typed into a number input,
 * whose text AcceptAisDepthMargin judges.
 */
#include <cstdio>
#include <string>
#include <vector>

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

using PPU::SelectionItem;

// The values are seconds, 600 for ten minutes, and go into deleteTime unchanged.
const std::vector<SelectionItem>& LostChoices() {
  static const std::vector<SelectionItem> items = {
      {u"10min", 600}, {u"20min", 1200}, {u"30min", 1800}, {u"60min", 3600}};
  return items;
}
const std::vector<SelectionItem>& RangeChoices() {
  static const std::vector<SelectionItem> items = {{u"50m", 50}, {u"100m", 100}, {u"200m", 200}, {u"500m", 500}};
  return items;
}

// Rounds for display only: a setting of 1.26 is shown as 1.3 and stays 1.26.
std::u16string OneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return Velmar::ToWide(text);
}

// The target takes depth, range and switch in one call, so a change of one sends the other two
// again as they stand.
void ApplyDepthAlarm() {
  const Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  Velmar::ShellSettingsTargets().SetAisDepthAlarm(s.aisSoundingDepth, s.aisSoundingRange, s.aisSoundingAlert);
}

// toggle has to return the new state of the setting. The row shows that result instead of
// inverting its own switch, so the two cannot drift apart.
BkStSwitchItem* Switch(const char16_t* label, float gap, bool on, bool (*toggle)()) {
  BkStSwitchItem* row = MakeSwitchRow(label, gap, on);
  row->SetTap([row, toggle] { row->switchView->on = toggle(); });
  return row;
}

bool ToggleHeadLine() {
  Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  s.other.headLine = !s.other.headLine;
  // The key comes out as "Other.HeadLine", apart from the own ship's "Own.HeadLine". Without an
  // open store the choice still takes effect, but it is not kept.
  if (Velmar::KvTable* store = SettingsStoreIfOpen())
    store->SetBool(std::string("Other.") + "HeadLine", s.other.headLine);
  Velmar::ShellSettingsTargets().SetOtherShipOptions(s.other);
  Velmar::ShellSettingsTargets().InvalidateMainChart();
  return s.other.headLine;
}

bool ToggleLabels() {
  Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  // Any value other than 0 counts as on and goes back to 0, so a stored 2 becomes 0 and not 1.
  s.labelType = s.labelType == 0 ? 1 : 0;
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->Set("LabelType", std::to_string(s.labelType));
  Velmar::ShellSettingsTargets().SetLabelType(uint8_t(s.labelType));
  Velmar::ShellSettingsTargets().InvalidateMainChart();
  return s.labelType != 0;
}

// Unlike the two toggles above, this one asks for no redraw of the chart.
bool ToggleDockMode() {
  Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  s.aisDockMode = !s.aisDockMode;
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->SetBool("AisDockMode", s.aisDockMode);
  Velmar::ShellSettingsTargets().SetAisDockMode(s.aisDockMode);
  return s.aisDockMode;
}

bool ToggleDepthAlarm() {
  Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  s.aisSoundingAlert = !s.aisSoundingAlert;
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->SetBool("AisSoundingAlert", s.aisSoundingAlert);
  ApplyDepthAlarm();
  return s.aisSoundingAlert;
}

BkStNormalItem* LostTimeRow() {
  BkStNormalItem* row = MakeNormalRow(u"船舶丢失时间", kGroupGapPx);
  row->value = LabelOf(LostChoices(), double(Velmar::AppSettings::Instance().deleteTime));
  row->pack.rootGroup().OnClick = [row](Velmar::uiView*, float, float) {
    // The setting is read at the tap and not when the row was made, so the choice opens on the
    // value then in force.
    Choose(row, LostChoices(), double(Velmar::AppSettings::Instance().deleteTime), [row](const SelectionItem& c) {
      Velmar::AppSettings& s = Velmar::AppSettings::Instance();
      s.deleteTime = int32_t(c.value);
      if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->Set("DeleteTime", std::to_string(s.deleteTime));
      Velmar::ShellSettingsTargets().SetTargetDropTime(s.deleteTime);
      row->value = c.text;
    });
  };
  return row;
}

BkStNormalItem* RangeRow() {
  BkStNormalItem* row = MakeNormalRow(u"报警范围", kRowGapPx);
  row->value = LabelOf(RangeChoices(), Velmar::AppSettings::Instance().aisSoundingRange);
  row->pack.rootGroup().OnClick = [row](Velmar::uiView*, float, float) {
    Choose(row, RangeChoices(), Velmar::AppSettings::Instance().aisSoundingRange, [row](const SelectionItem& c) {
      Velmar::AppSettings::Instance().aisSoundingRange = c.value;
      if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->SetFloat("AisSoundingRange", c.value);
      row->value = c.text;
      // Has to follow the assignment to aisSoundingRange, or the alarm would be sent with the old
      // range.
      ApplyDepthAlarm();
    });
  };
  return row;
}

BkStNormalItem* DepthRow() {
  BkStNormalItem* row = MakeNormalRow(u"水深富余", kRowGapPx);
  row->value = OneDecimal(Velmar::AppSettings::Instance().aisSoundingDepth) + u"cm";
  row->pack.rootGroup().OnClick = [row](Velmar::uiView*, float, float) {
    Velmar::uiRoot* root = RowRoot(&row->pack.rootGroup());
    // The opener is a hook that may be unset; the tap then does nothing, as it does for a row
    // without a root.
    if (!root || !NumberInputOpener()) return;
    NumberInputOpener()(*root,
                        NumberInput{u"水深富余", u"水深富余(厘米)", u"范围是[-20，20]m",
                                    OneDecimal(Velmar::AppSettings::Instance().aisSoundingDepth),
                                    [row](const std::u16string& text) { return AcceptAisDepthMargin(*row, text); },
                                    Velmar::ToWide(Velmar::Ranges::kDepthMarginCm.refusal)});
  };
  return row;
}

}  // namespace

// The range is checked before anything is written, so a refused text leaves setting, store, alarm
// and row as they were. The number is checked as a double and only then narrowed to the float that
// is kept.
bool AcceptAisDepthMargin(BkStNormalItem& row, const std::u16string& text) {
  const double depth = LeadingNumber(text);
  if (!Velmar::Ranges::kDepthMarginCm.Holds(depth)) return false;
  Velmar::AppSettings::Instance().aisSoundingDepth = float(depth);
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->SetFloat("AisSoundingDepth", float(depth));
  ApplyDepthAlarm();
  row.value = OneDecimal(float(depth)) + u"cm";
  return true;
}

TransShelf* MakeOtherShipsPage() {
  TransShelf* page = NewSettingsPage();
  const Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  // The order of this list is the order of the rows on the page.
  std::vector<Velmar::uiBlock*> rows = {
      Switch(u"显示船首线", 0, s.other.headLine, ToggleHeadLine),
      Switch(u"显示船名", kRowGapPx, s.labelType != 0, ToggleLabels),
      LostTimeRow(),
      Switch(u"启用靠泊模式", kGroupGapPx, s.aisDockMode, ToggleDockMode),
      Switch(u"启用水深报警", kGroupGapPx, s.aisSoundingAlert, ToggleDepthAlarm),
      DepthRow(),
      RangeRow(),
  };
  // A row the shelf does not accept has no owner yet and is deleted here.
  for (Velmar::uiBlock* row : rows) {
    if (!page->shelfModel()->Append(row)) delete row;
  }
  return page;
}

}  // namespace UI
