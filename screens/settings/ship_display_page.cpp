/*
 * Builds the ship display page, whose rows work directly on the one AppSettings instance. A tap
 * first changes the setting in memory, then writes it to the store and hands it to the ship
 * layers, in an order that varies by row, and the row ends up showing the new state. Switch rows
 * flip a flag at once, while choice rows go through a selection form and act only on its OK.
 * LabelOf, Choose and PublishShipDisplay are also declared for use outside this page.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/settings_targets.h"
#include "app/shell_settings_targets.h"
#include "core/kv_table.h"
#include "layers/ship_display_settings.h"
#include "screens/settings/settings_block.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"
#include "ui/color_scheme.h"
#include "ui/root.h"
#include "ui/selection_form.h"
#include "ui/switch_view.h"
#include "ui/trans_shelf.h"

namespace UI {
namespace {

using PPU::SelectionItem;

constexpr uint32_t kFormMaskWord = 0x50000000;

// The values are the labels' minutes in seconds, so 20min is 1200. The vector and track length
// rows share the list, and being static it outlives them, as ChoiceRow requires.
const std::vector<SelectionItem>& LengthChoices() {
  static const std::vector<SelectionItem> items = {
      {u"3min", 180}, {u"6min", 360}, {u"10min", 600}, {u"15min", 900}, {u"20min", 1200}};
  return items;
}
const std::vector<SelectionItem>& MarkChoices() {
  static const std::vector<SelectionItem> items = {{u"不显示", 0}, {u"1分钟和6分钟", 1}, {u"仅显示6分钟", 2}};
  return items;
}
// SetPastTracks tests these numbers and ShowTrackline stores them, so a renumbering must change
// both the test and what stored settings mean.
const std::vector<SelectionItem>& TrackChoices() {
  static const std::vector<SelectionItem> items = {
      {u"显示本船", 0}, {u"显示他船", 1}, {u"全部显示", 2}, {u"全部关闭", 3}};
  return items;
}

// The number goes in as decimal text, 360 as "360".
void StoreInt(const char* key, int32_t value) {
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->Set(key, std::to_string(value));
}

void StoreBool(const char* key, bool value) {
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->SetBool(key, value);
}

// The tap captures the label's pointer, not its text, so the characters must outlive the row; the
// callers pass literals.
BkStNormalItem* LinkRow(const char16_t* label, int32_t page) {
  BkStNormalItem* row = MakeNormalRow(label, kRowGapPx);
  row->pack.rootGroup().OnClick = [label, page](Velmar::uiView* v, float, float) { PushSettingsPage(v, page, label); };
  return row;
}

// Past-track flags of the own ship and the other ships for a track display.
void SetPastTracks(Velmar::AppSettings& s, int32_t showTrackline) {
  // For example, 1 gives own false and other true, 2 sets both, and 3 or a number outside the
  // choices clears both.
  s.own.pastTrack = showTrackline == 0 || showTrackline == 2;
  s.other.pastTrack = showTrackline == 1 || showTrackline == 2;
}

}  // namespace

std::u16string LabelOf(const std::vector<SelectionItem>& items, double value) {
  for (const SelectionItem& item : items) {
    // The tolerance absorbs float rounding: 0.1 as a float is about 1.5e-9 away from 0.1 as a
    // double.
    if (std::abs(double(item.value) - value) <= 1e-6) return item.text;
  }
  return u"";
}

// Opens the row's selection form with the current value picked.
void Choose(BkStNormalItem* row, const std::vector<SelectionItem>& items, double current,
            std::function<void(const SelectionItem&)> chosen) {
  // Tested before the form is created, so the early return leaves nothing to free.
  Velmar::uiRoot* root = row->pack.root();
  if (!root) return;
  auto* form = new SelectionForm(row);
  form->SetItems(items);
  form->SelectValue(float(current));
  // The form outlives this call, so the handler is moved into its callback instead of being
  // referenced.
  form->OnConfirm = [chosen = std::move(chosen)](SelectionItem item) { chosen(item); };
  // A form the root refuses still belongs to this function and is deleted here.
  if (!root->OpenForm(form, ColorFromWord(kFormMaskWord), false)) delete form;
}

// Hands over the whole own and other records, so a handler must finish its changes in memory
// before calling this.
void PublishShipDisplay() {
  Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  Velmar::SettingsTargets& targets = Velmar::ShellSettingsTargets();
  targets.SetOwnShipOptions(s.own);
  targets.InvalidateMainChart();
  targets.SetOtherShipOptions(s.other);
  targets.InvalidateMainChart();
}

namespace {

// A row showing the label of the setting's value; a tap offers the choices
// with that value picked and hands the row and the chosen one to apply.
// REQUIRES: choices and setting outlive the row.
BkStNormalItem* ChoiceRow(const char16_t* label, float gapPx, const std::vector<SelectionItem>& choices,
                          const int32_t& setting, std::function<void(BkStNormalItem&, const SelectionItem&)> apply) {
  BkStNormalItem* row = MakeNormalRow(label, gapPx);
  // Worked out once, when the row is built. A setting outside the choices, such as a length of
  // 240, leaves the value text empty.
  row->value = LabelOf(choices, setting);
  // The setting is captured by reference, so each tap picks the value it has at that moment. The
  // inner callback copies apply because the row can be tapped again.
  row->pack.rootGroup().OnClick = [row, &choices, &setting, apply = std::move(apply)](Velmar::uiView*, float, float) {
    Choose(row, choices, setting, [row, apply](const SelectionItem& c) { apply(*row, c); });
  };
  return row;
}

}  // namespace

TransShelf* MakeShipDisplayPage() {
  TransShelf* page = NewSettingsPage();
  Velmar::AppSettings& s = Velmar::AppSettings::Instance();

  // The switch starts from the own ship's flag alone. A tap flips that flag and copies it to the
  // other ships, so with own off and other on, the first tap leaves both on.
  BkStSwitchItem* vectors = MakeSwitchRow(u"显示矢量线", kGroupGapPx, s.own.vecLine);
  // SetTap centres the switch using the row's gap, so it has to follow MakeSwitchRow, which sets
  // that gap.
  vectors->SetTap([vectors] {
    Velmar::AppSettings& settings = Velmar::AppSettings::Instance();
    settings.own.vecLine = !settings.own.vecLine;
    settings.other.vecLine = settings.own.vecLine;
    StoreBool("Own.VecLine", settings.own.vecLine);
    StoreBool("Other.VecLine", settings.other.vecLine);
    PublishShipDisplay();
    // The switch does not toggle itself; it is set from the setting, so the two agree after the
    // tap.
    vectors->switchView->on = settings.own.vecLine;
  });
  // On means hidden here. The flag lies outside the own and other records, so PublishShipDisplay
  // would not carry it and it has its own target call.
  BkStSwitchItem* tugs = MakeSwitchRow(u"隐藏拖轮矢量线", kRowGapPx, s.tugVecLineHide);
  tugs->SetTap([tugs] {
    Velmar::AppSettings& settings = Velmar::AppSettings::Instance();
    settings.tugVecLineHide = !settings.tugVecLineHide;
    Velmar::ShellSettingsTargets().SetTugVecLineHide(settings.tugVecLineHide);
    Velmar::ShellSettingsTargets().InvalidateMainChart();
    StoreBool("TugVecLineHide", settings.tugVecLineHide);
    tugs->switchView->on = settings.tugVecLineHide;
  });

  // Shows the own ship's length, but a choice is written to both kinds of ship: 6min stores 360
  // under both keys.
  BkStNormalItem* vectorLength = ChoiceRow(u"矢量线长度", kRowGapPx, LengthChoices(), s.own.vecPer,
                                           [](BkStNormalItem& row, const SelectionItem& c) {
                                             Velmar::AppSettings& settings = Velmar::AppSettings::Instance();
                                             settings.own.vecPer = settings.other.vecPer = int32_t(c.value);
                                             StoreInt("Own.VECPER", settings.own.vecPer);
                                             StoreInt("Other.VECPER", settings.other.vecPer);
                                             row.value = c.text;
                                             PublishShipDisplay();
                                           });
  BkStNormalItem* marks =
      ChoiceRow(u"时间标记类型", kRowGapPx, MarkChoices(), s.vecMrk, [](BkStNormalItem& row, const SelectionItem& c) {
        Velmar::AppSettings& settings = Velmar::AppSettings::Instance();
        settings.vecMrk = int32_t(c.value);
        StoreInt("VECMRK", settings.vecMrk);
        row.value = c.text;
        // Only the low byte is passed on, which leaves the choices 0 to 2 unchanged; the store
        // gets the full number.
        Velmar::ShellSettingsTargets().SetVectorMarks(uint8_t(settings.vecMrk & 0xFF));
        Velmar::ShellSettingsTargets().InvalidateMainChart();
      });

  BkStNormalItem* tracks = ChoiceRow(u"显示轨迹线", kGroupGapPx, TrackChoices(), s.showTrackline,
                                     [](BkStNormalItem& row, const SelectionItem& c) {
                                       Velmar::AppSettings& settings = Velmar::AppSettings::Instance();
                                       settings.showTrackline = int32_t(c.value);
                                       // The two flags are derived from the new choice first,
                                       // because the store writes and the publishing below read
                                       // them.
                                       SetPastTracks(settings, settings.showTrackline);
                                       StoreInt("ShowTrackline", settings.showTrackline);
                                       StoreBool("Own.PastTrack", settings.own.pastTrack);
                                       StoreBool("Other.PastTrack", settings.other.pastTrack);
                                       PublishShipDisplay();
                                       const std::u16string label = LabelOf(TrackChoices(), settings.showTrackline);
                                       // With no matching label the row keeps the text it already
                                       // shows.
                                       if (!label.empty()) row.value = label;
                                     });
  BkStNormalItem* trackLength = ChoiceRow(u"轨迹线长度", kRowGapPx, LengthChoices(), s.own.trackRecordTime,
                                          [](BkStNormalItem& row, const SelectionItem& c) {
                                            Velmar::AppSettings& settings = Velmar::AppSettings::Instance();
                                            settings.own.trackRecordTime = settings.other.trackRecordTime =
                                                int32_t(c.value);
                                            StoreInt("Own.TrackRecordTime", settings.own.trackRecordTime);
                                            StoreInt("Other.TrackRecordTime", settings.other.trackRecordTime);
                                            row.value = c.text;
                                            PublishShipDisplay();
                                          });
  BkStNormalItem* safety = LinkRow(u"安全设置", kSafetyPage);
  // LinkRow gives the small gap; this widens it to set the row apart as a new group. Height reads
  // the field on each call, so changing it afterwards still counts.
  safety->gap = kGroupGapPx;

  // This list, not the order of creation above, decides the order of the rows on the page.
  std::vector<Velmar::uiBlock*> rows = {LinkRow(u"本船设置", kOwnShipPage),
                                        LinkRow(u"他船设置", kOtherShipsPage),
                                        vectors,
                                        tugs,
                                        vectorLength,
                                        marks,
                                        tracks,
                                        trackLength,
                                        safety};
  for (Velmar::uiBlock* row : rows) {
    // A row the shelf does not take is still owned here, so it is deleted.
    if (!page->shelfModel()->Append(row)) delete row;
  }
  return page;
}

}  // namespace UI
