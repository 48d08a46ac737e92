/*
 * Builds the root settings page and does the work behind its rows, from choosing the position
 * source to opening forms and further pages. A choice goes into AppSettings, through StoreText
 * into the settings store, and on to the shell's settings targets or the map. Each change of
 * position source runs StopSources before ApplyPositionDevice, so the old source is shut down
 * before the new choice is applied, and then MarkPositionSource colours the rows. That colouring
 * goes by index and needs the three source rows at the top of the page.
 */
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/settings_targets.h"
#include "app/shell_settings_targets.h"
#include "core/kv_table.h"
#include "core/mutex.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "nav/correction_store.h"
#include "nav/notice_store.h"
#include "nav/own_ship.h"
#include "nav/route_store.h"
#include "nav/ship_meeting.h"
#include "nav/nav_queries.h"
#include "net/workspace.h"
#include "screens/settings/device_forms.h"
#include "screens/settings/function_form.h"
#include "screens/settings/heading_popup.h"
#include "screens/settings/settings_block.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"
#include "screens/routes/server_form.h"
#include "ui/color_scheme.h"
#include "ui/confirm_form.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "ui/switch_view.h"
#include "ui/trans_shelf.h"
#include "view/web_map.h"

namespace UI {
namespace {

using PPU::SelectionItem;
using Velmar::AppSettings;

constexpr uint32_t kMaskWord = 0x50000000;

const std::vector<SelectionItem>& RotChoices() {
  static const std::vector<SelectionItem> items = {{u"AIS", 0}, {u"外置设备", 1}, {u"根据轨迹推算", 2}};
  return items;
}
const std::vector<SelectionItem>& DownloadChoices() {
  static const std::vector<SelectionItem> items = {{u"关闭", 0}, {u"可见区域", 1}, {u"全部", 2}};
  return items;
}
const std::vector<SelectionItem>& MapChoices() {
  static const std::vector<SelectionItem> items = {{u"海图", 0}, {u"地图", 1}, {u"卫星影像", 2}};
  return items;
}

// With a closed store the write is skipped, while the caller's change in AppSettings stays in
// force.
void StoreText(std::string_view key, const std::string& value) {
  Velmar::KvTable& store = Velmar::SettingsStore();
  if (store.IsOpen()) store.Set(key, value);
}

// Any value other than 1 or 2 reads as AIS. ChooseRot shows this text and not the label of the
// chosen item, so the wording has to match RotChoices.
std::u16string RotText(int32_t rotSetting) {
  if (rotSetting == 1) return u"外置设备";
  if (rotSetting == 2) return u"根据轨迹推算";
  return u"AIS";
}

std::u16string ServerText(const AppSettings& s) {
  return Velmar::ToWide(s.wifiHost) + u":" + Velmar::ToWide(std::to_string(s.wifiPort));
}

// Port 3 at 38400 baud gives "COM3:38400".
std::u16string SerialText(const AppSettings& s) {
  return Velmar::ToWide("COM" + std::to_string(s.comPort) + ":" + std::to_string(s.comBaudRate));
}

// A ship boarded virtually owns the position; the source rows wait for its end.
bool RefusedWhileBoarded(Velmar::uiView* row) {
  if (!Velmar::g_ownShip.boarding()) return false;
  if (Velmar::uiRoot* root = row->root()) root->ShowToast("请先退出虚拟登船");
  return true;
}

// Both sources stopped and the own ship forgotten before another one starts.
void StopSources(Velmar::SettingsTargets& targets) {
  // Both sources are stopped before the reset, so that neither fills the own ship again once it
  // has been forgotten.
  targets.SetClientSuspended(Velmar::SettingsClient::kWifiNmea, true);
  targets.StopSerialPort();
  Velmar::ResetOwnShip();
  Velmar::ShipMeeting::TheEncounters().ClearResults();
}

// Null when the row is not in a TransShelf, which MarkPositionSource accepts.
TransShelf* PageOf(Velmar::uiBlock* row) { return dynamic_cast<TransShelf*>(row->shelf); }

void Redraw(Velmar::uiView* v) {
  if (Velmar::uiRoot* root = v->root()) root->redraw = true;
}

void CancelPositioning(BkStNormalItem* row) {
  AppSettings& s = AppSettings::Instance();
  // With no source chosen there is nothing to stop, and the own ship is left alone.
  if (s.posDev == 0) return;
  Velmar::SettingsTargets& targets = Velmar::ShellSettingsTargets();
  StopSources(targets);
  // The new value has to be in place before ApplyPositionDevice is called on the same settings
  // object.
  s.posDev = 0;
  StoreText(Velmar::Key::kPosDev, "0");
  s.ApplyPositionDevice(targets);
  MarkPositionSource(PageOf(row), 0);
  Redraw(&row->pack.rootGroup());
  // Drops what may have been computed since StopSources cleared the results.
  Velmar::ShipMeeting::TheEncounters().ClearResults();
}

void OpenServerForm(BkStNormalItem* row) {
  Velmar::uiRoot* root = row->pack.root();
  if (!root) return;
  auto* form = new ServerForm(row);
  // Unlike CancelPositioning this does not set posDev itself: ApplyPositionDevice works from what
  // AppSettings holds once the form has saved.
  form->onSaved = [row] {
    Velmar::SettingsTargets& targets = Velmar::ShellSettingsTargets();
    StopSources(targets);
    AppSettings::Instance().ApplyPositionDevice(targets);
    MarkPositionSource(PageOf(row), 1);
  };
  // A form the root does not open is still owned here.
  if (!root->OpenForm(form, ColorFromWord(kMaskWord), false)) delete form;
}

void OpenSerialForm(BkStNormalItem* row) {
  // The callback repeats the sequence of the server form, marks row 2 and puts the summary it is
  // given into the row.
  OpenComSettingForm(&row->pack.rootGroup(), [row](const std::string& summaryUtf8) {
    Velmar::SettingsTargets& targets = Velmar::ShellSettingsTargets();
    StopSources(targets);
    AppSettings::Instance().ApplyPositionDevice(targets);
    MarkPositionSource(PageOf(row), 2);
    row->value = Velmar::ToWide(summaryUtf8);
  });
}

void ToggleAis(BkStSwitchItem* row) {
  AppSettings& s = AppSettings::Instance();
  s.aisEnabled = !s.aisEnabled;
  StoreText("AisEnabled", s.aisEnabled ? "1" : "0");
  Velmar::SettingsTargets& targets = Velmar::ShellSettingsTargets();
  // Targets of a service switched off must not linger on the chart, nor come
  // back with a batch still arriving: the client is closed before they go.
  if (!s.aisEnabled) {
    targets.SetClientSuspended(Velmar::SettingsClient::kTargetServer, true);
    Velmar::ClearTargets();
  }
  // Runs for both directions. When switching off, the client has already been suspended and its
  // targets cleared by this point.
  s.ApplyAisEnabled(targets);
  if (row->switchView) row->switchView->on = s.aisEnabled;
}

void ChooseRot(BkStNormalItem* row) {
  Choose(row, RotChoices(), AppSettings::Instance().rotSetting, [row](const SelectionItem& c) {
    AppSettings& s = AppSettings::Instance();
    // The choices are 0, 1 and 2, so narrowing to a byte loses nothing.
    s.rotSetting = uint8_t(int32_t(c.value));
    StoreText("ROTSetting", std::to_string(int32_t(s.rotSetting)));
    Velmar::ShellSettingsTargets().SetRotSource(s.rotSetting);
    row->value = RotText(s.rotSetting);
  });
}

void ChooseDownloadMode(BkStNormalItem* row) {
  Choose(row, DownloadChoices(), AppSettings::Instance().downMode, [row](const SelectionItem& c) {
    AppSettings& s = AppSettings::Instance();
    s.downMode = int32_t(c.value);
    StoreText("DownMode", std::to_string(s.downMode));
    // The mode is sent as a byte, which the choices 0 to 2 fit.
    Velmar::ShellSettingsTargets().SetDownloadMode(uint8_t(s.downMode));
    row->value = c.text;
  });
}

void ChooseBaseMap(BkStNormalItem* row) {
  Choose(row, MapChoices(), AppSettings::Instance().mapType, [row](const SelectionItem& c) {
    AppSettings& s = AppSettings::Instance();
    const int32_t type = int32_t(c.value);
    // Choosing the map already in use writes nothing and does not select the base again; only the
    // label is set.
    if (type != s.mapType) {
      s.mapType = type;
      StoreText("MapType", std::to_string(type));
      // Both places that hold the type are updated before the base is selected again, so that the
      // selection meets the new type.
      Velmar::CurrentMapType.store(type);
      Velmar::SetWebMapType(type);
      Velmar::ReselectWebMapBase();
    }
    row->value = c.text;
  });
}

void ConfirmReset(BkStNormalItem* row) {
  Velmar::uiRoot* root = row->pack.root();
  if (!root) return;
  auto* form = new ConfirmForm();
  form->title = u"重置数据";
  form->message = u"  将要删除全部本地数据，要继续吗?";
  // The views keep texts of their own, so setting the form's fields is not enough. Either view may
  // be null.
  if (form->titleView) form->titleView->title = form->title;
  if (form->messageView) form->messageView->text = form->message;
  // Nothing is deleted before the user confirms. The handler then empties the route, notice and
  // correction stores and does not touch the settings store.
  form->OnOK = [] {
    Velmar::SharedRouteStore().Clear();
    Velmar::Notices().Clear();
    Velmar::Corrections().Clear();
  };
  if (!root->OpenForm(form, ColorFromWord(kMaskWord), false)) delete form;
}

using RowTap = void (*)(BkStNormalItem*);

BkStNormalItem* TapRow(const char16_t* label, float gapPx, RowTap tap, bool chevron = true) {
  BkStNormalItem* row = MakeNormalRow(label, gapPx, chevron);
  // tap is a plain function that is handed its row, so one function can serve without captures of
  // its own.
  row->pack.rootGroup().OnClick = [row, tap](Velmar::uiView*, float, float) { tap(row); };
  return row;
}

BkStNormalItem* SourceRow(const char16_t* label, float gapPx, RowTap tap, bool chevron) {
  BkStNormalItem* row = MakeNormalRow(label, gapPx, chevron);
  // Boarding is checked at each tap, since it can begin or end while the page is shown.
  row->pack.rootGroup().OnClick = [row, tap](Velmar::uiView* v, float, float) {
    if (!RefusedWhileBoarded(v)) tap(row);
  };
  return row;
}

BkStNormalItem* LinkRow(const char16_t* label, float gapPx, int32_t page) {
  BkStNormalItem* row = MakeNormalRow(label, gapPx);
  // The label is kept as a pointer and passed on to the pushed page, so it has to outlive the row,
  // as a literal does.
  row->pack.rootGroup().OnClick = [label, page](Velmar::uiView* v, float, float) { PushSettingsPage(v, page, label); };
  return row;
}

// A row opening what a later screen registered; nothing while it has not.
BkStNormalItem* MakerRow(const char16_t* label, std::function<void(Velmar::uiView*)> RootPageMakers::*maker) {
  BkStNormalItem* row = MakeNormalRow(label, kGroupGapPx);
  // The hook is looked up at the tap through the member pointer, so a screen that registers after
  // this page was built is still found.
  row->pack.rootGroup().OnClick = [maker](Velmar::uiView* v, float, float) {
    const auto& open = TheRootPageMakers().*maker;
    if (open) open(v);
  };
  return row;
}

}  // namespace

void MarkPositionSource(TransShelf* page, int32_t posDev) {
  if (!page) return;
  const auto& blocks = page->shelfModel()->blocks;
  // Block 0 cancels, 1 is the WIFI source and 2 the serial one; any other posDev marks block 0.
  // With posDev 2, block 2 gets the active colour and blocks 0 and 1 the inactive one.
  const size_t active = posDev == 1 ? 1 : posDev == 2 ? 2 : 0;
  // The size check lets a page with fewer than three blocks through, and the cast below skips
  // blocks of another type.
  for (size_t i = 0; i < 3 && i < blocks.size(); ++i) {
    if (auto* row = dynamic_cast<BkStNormalItem*>(blocks[i])) {
      row->accentColour = ColorFromWord(i == active ? kSourceActiveWord : kSourceInactiveWord);
    }
  }
}

TransShelf* MakeSettingsRootPage() {
  TransShelf* page = NewSettingsPage();
  const AppSettings& s = AppSettings::Instance();

  // The rows that need a value or a handler of their own are made before the list, so they can be
  // set up through their pointers.
  BkStNormalItem* server = SourceRow(u"WIFI设备", kRowGapPx, OpenServerForm, true);
  server->value = ServerText(s);
  BkStNormalItem* serial = SourceRow(u"串口设备", kRowGapPx, OpenSerialForm, true);
  serial->value = SerialText(s);

  BkStSwitchItem* ais = MakeSwitchRow(u"船位服务", kGroupGapPx, s.aisEnabled);
  ais->SetTap([ais] { ToggleAis(ais); });

  BkStNormalItem* rot = TapRow(u"ROT來源", kRowGapPx, ChooseRot);
  rot->value = RotText(s.rotSetting);
  BkStNormalItem* heading = MakeNormalRow(u"手动设置船首向", kRowGapPx);
  heading->pack.rootGroup().OnClick = [](Velmar::uiView* v, float, float) {
    if (Velmar::uiRoot* root = v->root()) ShowManualHeadingPopup(*root);
  };
  BkStNormalItem* download = TapRow(u"海图下载模式", kGroupGapPx, ChooseDownloadMode);
  download->value = LabelOf(DownloadChoices(), s.downMode);
  BkStNormalItem* baseMap = TapRow(u"底图类型", kGroupGapPx, ChooseBaseMap);
  baseMap->value = LabelOf(MapChoices(), s.mapType);
  BkStNormalItem* update = TapRow(u"数据更新", kGroupGapPx, [](BkStNormalItem* row) {
    // The row must be in a root for the refresh to start.
    if (row->pack.root()) Velmar::Workspace::Instance().RefreshFileList();
  });
  BkStNormalItem* panels = TapRow(u"面板设置", kGroupGapPx, [](BkStNormalItem* row) {
    if (Velmar::uiRoot* root = row->pack.root()) OpenFunctionForm(*root, &Velmar::SettingsStore());
  });

  // The first three entries have to stay cancel, WIFI and serial, in that order: a row put before
  // them would make MarkPositionSource colour the wrong ones.
  std::vector<Velmar::uiBlock*> rows = {
      SourceRow(u"取消定位", 0, CancelPositioning, false),
      server,
      serial,
      ais,
      LinkRow(u"显示设置", kGroupGapPx, kDisplayPage),
      LinkRow(u"海图设置", kRowGapPx, kChartPage),
      LinkRow(u"船舶设置", kGroupGapPx, kShipDisplayPage),
      rot,
      heading,
      download,
      baseMap,
      update,
      TapRow(u"重置数据", kRowGapPx, ConfirmReset),
      panels,
      MakerRow(u"历史回放", &RootPageMakers::openPlayback),
      MakerRow(u"关于", &RootPageMakers::openAbout),
  };
  for (Velmar::uiBlock* row : rows) {
    if (!page->shelfModel()->Append(row)) delete row;
  }
  // Comes after the loop because it works on the shelf's blocks, and before the rows are appended
  // it would not find them.
  MarkPositionSource(page, s.posDev);
  return page;
}

}  // namespace UI
