/*
 * Builds the own ship's settings page and carries its changes into AppSettings, the settings store
 * and the running program. The five dimension rows come from the table kDimensions, whose index
 * runs through their text, their taps and AcceptOwnDimension; a tap on the manual switch locks or
 * unlocks them. Most other rows come from BoolRow and ChoiceRow, which are given a setting and
 * what to do after a change. The Apply functions read AppSettings, so the setting is written
 * before they are called. The curve row alone keeps its state elsewhere, in the atomic
 * g_curveVector.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/settings_targets.h"
#include "app/shell_settings_targets.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "layers/ship_display_settings.h"
#include "nav/own_ship.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"
#include "ui/switch_view.h"
#include "ui/trans_shelf.h"

namespace UI {
namespace {

using PPU::SelectionItem;

// One dimension row: its key, field, stored range (the values the own ship
// takes, shared with the boarding form), unit and form.
struct Dimension {
  const char16_t* label;
  // Key of the settings store under which AcceptOwnDimension writes the value as a decimal
  // integer.
  const char* key;
  // Pointer to the member that holds the value, so the same code reads and writes whichever
  // setting the row stands for.
  int32_t Velmar::AppSettings::*field;
  // Held by reference, so the range has to outlive the table. It is checked against the stored
  // tenths, not against the number as typed.
  const Velmar::ValueRange& range;
  const char16_t* unit;
  const char16_t* title;
  const char16_t* formLabel;
};
// Each field holds tenths of the unit its row shows: decimetres for metres, millimetres for
// centimetres. One factor of ten therefore serves the whole table. The position of an entry is its
// identity, so a new one must not move the draught.
const Dimension kDimensions[] = {
    {u"船长", "Length", &Velmar::AppSettings::length, Velmar::Ranges::kShipLengthDm, u"m", u"船长设置", u"船长"},
    {u"船宽", "Width", &Velmar::AppSettings::width, Velmar::Ranges::kShipWidthDm, u"m", u"船宽设置", u"船宽(米)"},
    {u"左舷距", "Left", &Velmar::AppSettings::left, Velmar::Ranges::kToPortDm, u"m", u"左舷距设置", u"左舷距(米)"},
    {u"船尾距", "Trail", &Velmar::AppSettings::trail, Velmar::Ranges::kToSternDm, u"m", u"船尾距设置", u"船尾距(米)"},
    {u"吃水", "Draught", &Velmar::AppSettings::draughtMm, Velmar::Ranges::kDraughtMm, u"cm", u"吃水设置",
     u"吃水(厘米)"},
};
// Index of the draught in kDimensions and also the highest index AcceptOwnDimension takes. The
// loop in DimensionRows has its own count of five, so a longer table needs both changed.
constexpr int kDraughtRow = 4;

const std::vector<SelectionItem>& RangeChoices() {
  static const std::vector<SelectionItem> items = {{u"50m", 50}, {u"100m", 100}, {u"200m", 200}, {u"500m", 500}};
  return items;
}
const std::vector<SelectionItem>& PreTimeChoices() {
  static const std::vector<SelectionItem> items = {{u"30s", 30}, {u"60s", 60}};
  return items;
}
const std::vector<SelectionItem>& PreCountChoices() {
  static const std::vector<SelectionItem> items = {{u"1个", 1}, {u"2个", 2}, {u"3个", 3},
                                                   {u"4个", 4}, {u"5个", 5}, {u"6个", 6}};
  return items;
}

std::u16string Decimal(int64_t value) { return Velmar::ToWide(std::to_string(value)); }

std::u16string OneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return Velmar::ToWide(text);
}

// Integer division drops the tenths: a length of 1234 dm shows as "123m". The setting itself keeps
// them.
std::u16string DimensionText(int which) {
  const Dimension& d = kDimensions[which];
  return Decimal(Velmar::AppSettings::Instance().*d.field / 10) + d.unit;
}

void ApplyDimensions() {
  const Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  Velmar::ShellSettingsTargets().SetOwnShipDimensions(s.length, s.width, s.left, s.trail);
}

// A value outside 0..25500 is sent as 0. A plain cast would wrap instead, turning -1 into 65535.
void ApplyDraught() {
  const int32_t mm = Velmar::AppSettings::Instance().draughtMm;
  Velmar::ShellSettingsTargets().SetOwnDraught(mm >= 0 && mm <= 25500 ? uint16_t(mm) : uint16_t(0));
}

void ApplyDepthAlarm() {
  const Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  Velmar::ShellSettingsTargets().SetOwnDepthAlarm(s.ownSoundingDepth, s.ownSoundingRange, s.ownSoundingAlert);
}

// The new values are handed over before the redraw is asked for, so that the next drawing can use
// them.
void ApplyPrediction() {
  const Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  Velmar::ShellSettingsTargets().SetPredictedShips(s.showPreShip, s.preShipTime, s.preShipCount);
  Velmar::ShellSettingsTargets().InvalidateMainChart();
}

// Without a root or a registered opener the input is dropped and the tap has no effect.
void OpenInput(BkStNormalItem* row, NumberInput input) {
  Velmar::uiRoot* root = RowRoot(&row->pack.rootGroup());
  if (root && NumberInputOpener()) NumberInputOpener()(*root, std::move(input));
}

// A switch row bound to one boolean setting: tap inverts, stores, applies.
BkStSwitchItem* BoolRow(const char16_t* label, float gap, bool Velmar::AppSettings::*field, const char* key,
                        void (*apply)()) {
  BkStSwitchItem* row = MakeSwitchRow(label, gap, Velmar::AppSettings::Instance().*field);
  // The handler keeps only the pointer to the key, so the key must outlive the row, as a string
  // literal does. Key and field have to belong to the same setting, since nothing here checks that
  // they match.
  row->SetTap([row, field, key, apply] {
    Velmar::AppSettings& s = Velmar::AppSettings::Instance();
    s.*field = !(s.*field);
    if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->SetBool(key, s.*field);
    apply();
    // Set from the setting after apply has run, so the switch shows what is in force.
    row->switchView->on = s.*field;
  });
  return row;
}

BkStNormalItem* DepthRow() {
  BkStNormalItem* row = MakeNormalRow(u"水深富余", kRowGapPx);
  row->value = OneDecimal(Velmar::AppSettings::Instance().ownSoundingDepth) + u"cm";
  // The prefilled text is made at the tap, so it shows the margin as it is then.
  row->pack.rootGroup().OnClick = [row](Velmar::uiView*, float, float) {
    OpenInput(row, NumberInput{u"水深富余", u"水深富余(厘米)", u"范围是[-20，20]m",
                               OneDecimal(Velmar::AppSettings::Instance().ownSoundingDepth),
                               [row](const std::u16string& text) { return AcceptOwnDepthMargin(*row, text); },
                               Velmar::ToWide(Velmar::Ranges::kDepthMarginCm.refusal)});
  };
  return row;
}

// A choice row on an integer or float setting; chosen stores and applies.
BkStNormalItem* ChoiceRow(const char16_t* label, float gap, const std::vector<SelectionItem>& items,
                          double (*current)(), void (*chosen)(const SelectionItem&)) {
  BkStNormalItem* row = MakeNormalRow(label, gap);
  row->value = LabelOf(items, current());
  // The list is kept by reference and used at each later tap, so it has to live as long as the
  // row; the lists here are static for that reason. A temporary vector would dangle. current and
  // chosen are plain function pointers, which is why the callers pass lambdas without captures.
  row->pack.rootGroup().OnClick = [row, &items, current, chosen](Velmar::uiView*, float, float) {
    Choose(row, items, current(), [row, chosen](const SelectionItem& c) {
      chosen(c);
      row->value = c.text;
    });
  };
  return row;
}

// Makes the rows and links them to the manual switch, which the caller has already created. Rows
// and switch hold each other only by plain pointers.
std::vector<BkStNormalItem*> DimensionRows(BkStSwitchItem* manual) {
  std::vector<BkStNormalItem*> rows;
  for (int which = 0; which < 5; ++which) {
    BkStNormalItem* row = MakeNormalRow(kDimensions[which].label, which == 0 ? kGroupGapPx : kRowGapPx);
    row->value = DimensionText(which);
    row->pack.rootGroup().OnClick = [row, which](Velmar::uiView*, float, float) {
      // Asked at the tap, because the manual switch changes the lock while the page is shown.
      if (row->locked) return;
      const Dimension& d = kDimensions[which];
      NumberInput input{d.title,
                        d.formLabel,
                        u"",
                        Decimal(Velmar::AppSettings::Instance().*d.field / 10),
                        [row, which](const std::u16string& text) { return AcceptOwnDimension(*row, which, text); },
                        Velmar::ToWide(d.range.refusal)};
      OpenInput(row, std::move(input));
    };
    // The rows follow changes made elsewhere (virtual boarding) while shown.
    auto draw = row->pack.rootGroup().OnDraw;
    // The row's own drawing was copied out beforehand and runs after the refresh, so a changed
    // value appears in the same drawing. Without that call the row would no longer draw itself.
    row->pack.rootGroup().OnDraw = [row, which, draw](Velmar::uiView* v, Velmar::Canvas* c) {
      // The draught follows the own ship's manualDimensions flag, the other four rows the manual
      // setting. While the condition is false a row keeps its last text.
      const bool refresh = which == kDraughtRow ? Velmar::g_ownShip.manualDimensions.load() != 0
                                                : Velmar::AppSettings::Instance().manual;
      if (refresh) row->value = DimensionText(which);
      if (draw) draw(v, c);
    };
    rows.push_back(row);
  }
  // The handler holds its own copy of the row list, since the local vector ends with this
  // function.
  manual->SetTap([manual, rows] {
    if (manual->disabled) return;
    Velmar::AppSettings& s = Velmar::AppSettings::Instance();
    s.manual = !s.manual;
    if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->Set("Manual", s.manual ? "1" : "0");
    Velmar::ShellSettingsTargets().SetManualDimensions(s.manual);
    // Switching on also sends the entered dimensions and draught, because SetManualDimensions
    // carries only the flag. Switching off sends no numbers.
    if (s.manual) {
      ApplyDimensions();
      ApplyDraught();
    }
    for (BkStNormalItem* row : rows) row->locked = !s.manual;
    manual->switchView->on = s.manual;
  });
  auto draw = manual->pack.rootGroup().OnDraw;
  // Reading the setting at each drawing lets the switch follow a change made outside this page.
  // The former drawing runs after it.
  manual->pack.rootGroup().OnDraw = [manual, draw](Velmar::uiView* v, Velmar::Canvas* c) {
    manual->switchView->on = Velmar::AppSettings::Instance().manual;
    if (draw) draw(v, c);
  };
  return rows;
}

void ApplyOwnOptions() {
  Velmar::ShellSettingsTargets().SetOwnShipOptions(Velmar::AppSettings::Instance().own);
  Velmar::ShellSettingsTargets().InvalidateMainChart();
}

void ApplyBeamLine() {
  Velmar::ShellSettingsTargets().SetBeamLine(Velmar::AppSettings::Instance().beamLine);
  Velmar::ShellSettingsTargets().InvalidateMainChart();
}

void ApplyDockMode() { Velmar::ShellSettingsTargets().SetOwnDockMode(Velmar::AppSettings::Instance().ownDockMode); }

// Not a BoolRow, because headLine sits in the nested own options and BoolRow takes a pointer to a
// bool that is a direct member of AppSettings.
BkStSwitchItem* HeadLineRow() {
  BkStSwitchItem* row = MakeSwitchRow(u"显示船首线", kGroupGapPx, Velmar::AppSettings::Instance().own.headLine);
  row->SetTap([row] {
    Velmar::AppSettings& s = Velmar::AppSettings::Instance();
    s.own.headLine = !s.own.headLine;
    if (Velmar::KvTable* store = SettingsStoreIfOpen())
      store->SetBool(std::string("Own.") + "HeadLine", s.own.headLine);
    ApplyOwnOptions();
    row->switchView->on = s.own.headLine;
  });
  return row;
}

BkStSwitchItem* CurveRow() {
  BkStSwitchItem* row = MakeSwitchRow(u"显示弯曲矢量线", kGroupGapPx, Velmar::g_curveVector.load() != 0);
  // fetch_xor returns the value before the change, so an old 0 means the flag is now 1 and on is
  // true, and an old 1 gives false. Inverting and reading are one atomic step. This relies on the
  // flag holding only 0 or 1.
  row->SetTap([row] {
    // The layers read the flag at their next drawing; no redraw is asked.
    const bool on = Velmar::g_curveVector.fetch_xor(1) == 0;
    if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->SetBool("CurveVector", on);
    row->switchView->on = on;
  });
  return row;
}

}  // namespace

bool AcceptOwnDimension(BkStNormalItem& row, int which, const std::u16string& text) {
  // The index picks the table entry, so it is checked before the first access.
  if (which < 0 || which > kDraughtRow) return false;
  const Dimension& d = kDimensions[which];
  // Worked in double so that no entry overflows the integer it lands in; -0.05
  // truncates to 0 and is taken.
  const double tenths = std::trunc(LeadingNumber(text) * 10);
  if (!d.range.Holds(tenths)) return false;
  // The cast comes after the range check, since converting a double that does not fit an int32_t
  // is undefined. "12.34" for the length gives 123.4, truncated to 123 dm; if the range holds it,
  // the row then shows "12m".
  const int32_t value = int32_t(tenths);
  Velmar::AppSettings::Instance().*d.field = value;
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->Set(d.key, std::to_string(value));
  // The draught has a target call of its own; the other four dimensions always go out together.
  if (which == kDraughtRow) {
    ApplyDraught();
  } else {
    ApplyDimensions();
  }
  row.value = DimensionText(which);
  return true;
}

// Nothing is changed until the number is known to be in range. The row then shows the float that
// was kept, with one decimal.
bool AcceptOwnDepthMargin(BkStNormalItem& row, const std::u16string& text) {
  const double depth = LeadingNumber(text);
  if (!Velmar::Ranges::kDepthMarginCm.Holds(depth)) return false;
  Velmar::AppSettings::Instance().ownSoundingDepth = float(depth);
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->SetFloat("OwnSoundingDepth", float(depth));
  ApplyDepthAlarm();
  row.value = OneDecimal(float(depth)) + u"cm";
  return true;
}

TransShelf* MakeOwnShipPage() {
  TransShelf* page = NewSettingsPage();
  // Created first because DimensionRows needs it, but appended after those rows, so it stands
  // below them.
  BkStSwitchItem* manual = MakeSwitchRow(u"使用手动设置", kRowGapPx, Velmar::AppSettings::Instance().manual);
  std::vector<Velmar::uiBlock*> rows;
  for (BkStNormalItem* row : DimensionRows(manual)) rows.push_back(row);
  rows.push_back(manual);
  rows.push_back(HeadLineRow());
  rows.push_back(BoolRow(u"显示正横线", kRowGapPx, &Velmar::AppSettings::beamLine, "BeamLine", ApplyBeamLine));
  rows.push_back(
      BoolRow(u"启用靠泊模式", kGroupGapPx, &Velmar::AppSettings::ownDockMode, "OwnDockMode", ApplyDockMode));
  rows.push_back(BoolRow(u"启用水深报警", kGroupGapPx, &Velmar::AppSettings::ownSoundingAlert, "OwnSoundingAlert",
                         ApplyDepthAlarm));
  rows.push_back(DepthRow());
  // The lambdas capture nothing and go through AppSettings each time, so the row always opens on
  // the present setting.
  rows.push_back(ChoiceRow(
      u"报警范围", kRowGapPx, RangeChoices(), [] { return double(Velmar::AppSettings::Instance().ownSoundingRange); },
      [](const SelectionItem& c) {
        Velmar::AppSettings::Instance().ownSoundingRange = c.value;
        if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->SetFloat("OwnSoundingRange", c.value);
        ApplyDepthAlarm();
      }));
  rows.push_back(BoolRow(u"船位预测", kGroupGapPx, &Velmar::AppSettings::showPreShip, "ShowPreShip", ApplyPrediction));
  rows.push_back(ChoiceRow(
      u"船位预测时间", kRowGapPx, PreTimeChoices(), [] { return double(Velmar::AppSettings::Instance().preShipTime); },
      [](const SelectionItem& c) {
        // The chosen value is cut to an integer for both setting and store, so 30 is written as
        // "30" without decimals.
        Velmar::AppSettings::Instance().preShipTime = int32_t(c.value);
        if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->Set("PreShipTime", std::to_string(int32_t(c.value)));
        ApplyPrediction();
      }));
  rows.push_back(ChoiceRow(
      u"船位个数", kRowGapPx, PreCountChoices(), [] { return double(Velmar::AppSettings::Instance().preShipCount); },
      [](const SelectionItem& c) {
        Velmar::AppSettings::Instance().preShipCount = int32_t(c.value);
        if (Velmar::KvTable* store = SettingsStoreIfOpen())
          store->Set("PreShipCount", std::to_string(int32_t(c.value)));
        ApplyPrediction();
      }));
  rows.push_back(CurveRow());
  // Ownership passes with a successful Append; a refused row is deleted here.
  for (Velmar::uiBlock* row : rows) {
    if (!page->shelfModel()->Append(row)) delete row;
  }
  return page;
}

}  // namespace UI
