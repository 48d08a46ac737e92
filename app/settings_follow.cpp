/*
 * Brings settings changed by another process into effect while this program runs. Step collects
 * the changed keys in pending_, rereads them into the settings record, runs each affected apply
 * step once and then tells the listeners. The kFollowed table ties a key to its step and its
 * label, and Run ties a step to the calls that carry it out. Keys that cannot be read yet, or must
 * wait for boarding to end, stay in pending_ for a later call.
 */
#include "app/settings_follow.h"

#include <cstdint>
#include <vector>

#include "app/app_settings.h"
#include "app/panel_setting.h"
#include "app/settings_targets.h"
#include "core/file_util.h"
#include "core/kv_table.h"
#include "core/log.h"
#include "core/server_address.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "nav/ship_meeting.h"
#include "view/layer_visibility.h"
#include "view/web_map.h"

namespace Velmar {
namespace {

// How a followed key reaches its users, in the order Apply pushes them;
// each step runs once for all its keys.
enum class ApplyStep : uint8_t {
  // The numeric order matters: Step gathers these in a std::set, which iterates in ascending
  // order. Moving an enumerator changes when its step runs relative to the others.
  kPixelSize,
  kDisplayScales,
  kAlarmLimits,
  kPositionSource,
  kAisEnabled,
  kHull,
  kRotSource,
  kOwnShipDisplay,
  kOwnDocking,
  kTugVectors,
  kOtherShipDisplay,
  kAisDocking,
  kDepths,
  kSymbolStyle,
  kImportantText,
  kOtherText,
  kLightDescriptions,
  kNotices,
  kCellBorders,
  kActiveRoute,
  kDownloadMode,
  kMapType,
  kMeeting,
  kLayerVisibility,
  // Read by its users when they draw: the record, and a redraw.
  kRedraw,
  // Read from the record when a screen opens.
  kRecord,
  // Only its listeners (the panel column) take it.
  kListeners,
};

// A followed key: its step and its name in the window's own words.
struct Followed {
  // A view only, so it must refer to text that outlives the table, as the constants used below do.
  std::string_view key;
  ApplyStep step;
  std::string_view label;
};

// Several keys may share a step: DCPA and TCPA changed together lead to one ApplyAlarmLimits call.
// Labels need not be unique; they only serve the toast.
constexpr Followed kFollowed[] = {
    {Key::kSymbolScale, ApplyStep::kDisplayScales, "符号比例"},
    {Key::kFontScale, ApplyStep::kDisplayScales, "文字比例"},
    {Key::kScreenSize, ApplyStep::kPixelSize, "屏幕尺寸"},
    {Key::kCheckDeviation, ApplyStep::kAlarmLimits, "偏航报警"},
    {Key::kCheckCollision, ApplyStep::kAlarmLimits, "碰撞报警"},
    {Key::kMaxXTD, ApplyStep::kAlarmLimits, "偏离航线"},
    {Key::kDCPA, ApplyStep::kAlarmLimits, "DCPA"},
    {Key::kTCPA, ApplyStep::kAlarmLimits, "TCPA"},
    {Key::kPosDev, ApplyStep::kPositionSource, "船位来源"},
    {Key::kWifiHost, ApplyStep::kPositionSource, "服务器"},
    {Key::kWifiPort, ApplyStep::kPositionSource, "端口"},
    {Key::kComPort, ApplyStep::kPositionSource, "串口"},
    {Key::kComBaudRate, ApplyStep::kPositionSource, "波特率"},
    {Key::kAisEnabled, ApplyStep::kAisEnabled, "船位服务"},
    {Key::kLength, ApplyStep::kHull, "船长"},
    {Key::kWidth, ApplyStep::kHull, "船宽"},
    {Key::kLeft, ApplyStep::kHull, "左舷距"},
    {Key::kTrail, ApplyStep::kHull, "船尾距"},
    {Key::kDraught, ApplyStep::kHull, "吃水"},
    {Key::kManual, ApplyStep::kHull, "使用手动设置"},
    {Key::kOwnHeadLine, ApplyStep::kOwnShipDisplay, "本船船首线"},
    {Key::kOwnVecLine, ApplyStep::kOwnShipDisplay, "本船矢量线"},
    {Key::kOwnVECPER, ApplyStep::kOwnShipDisplay, "矢量线长度"},
    {Key::kOwnPastTrack, ApplyStep::kOwnShipDisplay, "本船轨迹线"},
    {Key::kOwnTrackRecordTime, ApplyStep::kOwnShipDisplay, "轨迹线长度"},
    {Key::kBeamLine, ApplyStep::kOwnShipDisplay, "显示正横线"},
    {Key::kVECMRK, ApplyStep::kOwnShipDisplay, "时间标记类型"},
    {Key::kShowFRM, ApplyStep::kOwnShipDisplay, "距标圈"},
    {Key::kFRMRadius, ApplyStep::kOwnShipDisplay, "距标圈"},
    {Key::kShowPreShip, ApplyStep::kOwnShipDisplay, "船位预测"},
    {Key::kPreShipTime, ApplyStep::kOwnShipDisplay, "船位预测时间"},
    {Key::kPreShipCount, ApplyStep::kOwnShipDisplay, "船位个数"},
    {Key::kOwnDockMode, ApplyStep::kOwnDocking, "本船靠泊模式"},
    {Key::kOwnSoundingAlert, ApplyStep::kOwnDocking, "本船水深报警"},
    {Key::kOwnSoundingDepth, ApplyStep::kOwnDocking, "本船水深富余"},
    {Key::kOwnSoundingRange, ApplyStep::kOwnDocking, "本船报警范围"},
    {Key::kCurveVector, ApplyStep::kRedraw, "显示弯曲矢量线"},
    {Key::kOtherHeadLine, ApplyStep::kOtherShipDisplay, "他船船首线"},
    {Key::kOtherVecLine, ApplyStep::kOtherShipDisplay, "他船矢量线"},
    {Key::kOtherVECPER, ApplyStep::kOtherShipDisplay, "他船矢量线长度"},
    {Key::kOtherPastTrack, ApplyStep::kOtherShipDisplay, "他船轨迹线"},
    {Key::kOtherTrackRecordTime, ApplyStep::kOtherShipDisplay, "他船轨迹线长度"},
    {Key::kDeleteTime, ApplyStep::kOtherShipDisplay, "船舶丢失时间"},
    {Key::kLabelType, ApplyStep::kOtherShipDisplay, "显示船名"},
    {Key::kAisDockMode, ApplyStep::kAisDocking, "他船靠泊模式"},
    {Key::kAisSoundingAlert, ApplyStep::kAisDocking, "他船水深报警"},
    {Key::kAisSoundingDepth, ApplyStep::kAisDocking, "他船水深富余"},
    {Key::kAisSoundingRange, ApplyStep::kAisDocking, "他船报警范围"},
    {Key::kTwoShades, ApplyStep::kDepths, "仅显示两种水深"},
    {Key::kShallowContour, ApplyStep::kDepths, "浅水等深线"},
    {Key::kSafetyContour, ApplyStep::kDepths, "安全等深线"},
    {Key::kDeepContour, ApplyStep::kDepths, "深水等深线"},
    {Key::kSimplified, ApplyStep::kSymbolStyle, "简单符号"},
    {Key::kSymbolized, ApplyStep::kSymbolStyle, "符号化区域边界"},
    {Key::kImportantText, ApplyStep::kImportantText, "显示重要文本"},
    {Key::kOtherText, ApplyStep::kOtherText, "显示其他文本"},
    {Key::kLightDescs, ApplyStep::kLightDescriptions, "显示灯质描述"},
    {Key::kShowNotice, ApplyStep::kNotices, "显示航行通告"},
    {Key::kShowBorder, ApplyStep::kCellBorders, "显示海图边框"},
    {Key::kRouteName, ApplyStep::kActiveRoute, "航线"},
    {Key::kRouteReverse, ApplyStep::kActiveRoute, "反转航线"},
    {Key::kRouteLocation, ApplyStep::kActiveRoute, "航线"},
    {Key::kDownMode, ApplyStep::kDownloadMode, "海图下载模式"},
    {Key::kSearchHistory, ApplyStep::kRecord, "搜索船舶"},
    {Key::kShowTrackline, ApplyStep::kRecord, "显示轨迹线"},
    {Key::kROTSetting, ApplyStep::kRotSource, "ROT來源"},
    {Key::kMeetingPoint, ApplyStep::kMeeting, "会遇"},
    {Key::kMeetingRad, ApplyStep::kMeeting, "安全距离"},
    {Key::kMapType, ApplyStep::kMapType, "底图"},
    {Key::kTugVecLineHide, ApplyStep::kTugVectors, "隐藏拖轮矢量线"},
    {kPanelSettingKey, ApplyStep::kListeners, "面板设置"},
    {kLayersConfigKey, ApplyStep::kLayerVisibility, "潮汐"},
};

// A linear search that gives null for a key not in the table. Step filters with Follows first, so
// its later lookups can use the result without a check.
const Followed* Find(std::string_view key) {
  for (const Followed& f : kFollowed) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

// The steps of a position source: waiting while a ship is boarded (it owns
// the position), none for a source the command line chose for the run.
bool IsSourceKey(std::string_view key) {
  const Followed* f = Find(key);
  return f != nullptr && f->step == ApplyStep::kPositionSource;
}

// Switches the position source as the settings pages do: both sources
// stopped and the own ship forgotten before the stored one starts.
void SwitchPositionSource(const AppSettings& s, SettingsTargets& t) {
  // Both sources are stopped whichever one was running, since the record already holds the new
  // choice and no longer tells the old one. The reset comes after the stops and before the start,
  // so that it wipes the old source's data and not the new one's.
  t.SetClientSuspended(SettingsClient::kWifiNmea, true);
  t.StopSerialPort();
  ResetOwnShip();
  // Meeting results go together with the own ship they were worked out for.
  ShipMeeting::TheEncounters().ClearResults();
  s.ApplyPositionDevice(t);
}

void SwitchTargetServer(const AppSettings& s, SettingsTargets& t) {
  // Targets of a service switched off must not linger on the chart.
  if (!s.aisEnabled) {
    // Suspended before the targets are cleared; in the reverse order a target delivered in between
    // could stay on the chart.
    t.SetClientSuspended(SettingsClient::kTargetServer, true);
    ClearTargets();
  }
  s.ApplyAisEnabled(t);
}

// Brings the running state in line with the MeetingPoint flag, which is read from the global and
// not from the record. When both already agree nothing happens, so a change of the safety distance
// alone neither starts nor stops the encounters.
void SwitchMeeting(SettingsTargets& t) {
  ShipMeeting::Encounters& encounters = ShipMeeting::TheEncounters();
  if (MeetingPoint.load() && !encounters.running()) t.StartMeeting();
  if (!MeetingPoint.load() && encounters.running()) encounters.Stop();
}

// Carries out one step from the record, which must already hold the new values. A new enumerator
// needs a case here: without one its keys would count as taken but have no effect.
void Run(ApplyStep step, AppSettings& s, SettingsTargets& t) {
  switch (step) {
    case ApplyStep::kPixelSize:
      s.ApplyPixelSize(t);
      // The symbols are drawn at the new pixel size.
      t.SetSymbolScale(s.symbolScale);
      break;
    case ApplyStep::kDisplayScales: s.ApplyDisplayScales(t); break;
    case ApplyStep::kAlarmLimits: s.ApplyAlarmLimits(t); break;
    case ApplyStep::kPositionSource: SwitchPositionSource(s, t); break;
    case ApplyStep::kAisEnabled: SwitchTargetServer(s, t); break;
    case ApplyStep::kHull: s.ApplyHull(t); break;
    case ApplyStep::kRotSource: t.SetRotSource(s.rotSetting); break;
    case ApplyStep::kOwnShipDisplay: s.ApplyOwnShipDisplay(t); break;
    case ApplyStep::kOwnDocking: s.ApplyOwnDocking(t); break;
    case ApplyStep::kTugVectors: t.SetTugVecLineHide(s.tugVecLineHide); break;
    case ApplyStep::kOtherShipDisplay: s.ApplyOtherShipDisplay(t); break;
    case ApplyStep::kAisDocking: s.ApplyAisDocking(t); break;
    case ApplyStep::kDepths: s.ApplyDepths(t); break;
    case ApplyStep::kSymbolStyle: t.SetSymbolStyle(s.simplified, s.symbolized); break;
    case ApplyStep::kImportantText: t.SetImportantText(s.importantText); break;
    case ApplyStep::kOtherText: t.SetOtherText(s.otherText); break;
    case ApplyStep::kLightDescriptions: t.SetShowLightDescriptions(s.lightDescs); break;
    // The setting says show and the target takes hidden, hence the negation.
    case ApplyStep::kNotices: t.SetNoticesHidden(!s.showNotice); break;
    case ApplyStep::kCellBorders: t.SetCellBorders(s.showBorder); break;
    case ApplyStep::kActiveRoute: s.ApplyActiveRoute(t); break;
    case ApplyStep::kDownloadMode: t.SetDownloadMode(static_cast<uint8_t>(s.downMode)); break;
    case ApplyStep::kMapType:
      // The type is set first so that the base is selected again with the new value.
      SetWebMapType(s.mapType);
      ReselectWebMapBase();
      break;
    case ApplyStep::kMeeting: SwitchMeeting(t); break;
    case ApplyStep::kLayerVisibility: FollowLayerVisibility(); break;
    case ApplyStep::kRedraw: t.InvalidateMainChart(); break;
    // Nothing to push: the record is already updated, or the listeners act on the signal that Step
    // emits at its end.
    case ApplyStep::kRecord:
    case ApplyStep::kListeners: break;
  }
}

}  // namespace

SettingsFollower& SettingsFollower::Instance() {
  static SettingsFollower follower;
  return follower;
}

bool SettingsFollower::Follows(std::string_view key) { return Find(key) != nullptr; }

std::string SettingsFollower::NotStoodToast(const std::set<std::string, std::less<>>& keys) {
  if (keys.empty()) return {};
  // The first key in the set's sorted order, not in the table's. A key outside the table gets the
  // general word for settings.
  const Followed* first = Find(*keys.begin());
  const std::string label(first != nullptr ? first->label : "设置");
  if (keys.size() == 1) return label + std::string(Msg::kChangeDidNotStand);
  // The number counts all keys, the named one included: three keys give the first one's label
  // followed by 等3项设置 and the message.
  return label + "等" + std::to_string(keys.size()) + "项设置" + std::string(Msg::kChangeDidNotStand);
}

void SettingsFollower::Reset() {
  pending_.clear();
  // With said_ empty, the next change of a key by another process is logged again.
  said_.clear();
}

void SettingsFollower::Step(KvTable& store, AppSettings& settings, SettingsTargets& targets) {
  for (const KvTable::OthersValue& v : store.TakeOthersValues()) {
    if (!Follows(v.key)) continue;
    bool& dropped = pending_[v.key];
    // A new entry starts as false. Once one report says that this program's own change was
    // dropped, the mark stays until the key is taken, even if later reports do not say so.
    dropped = dropped || v.mineDropped;
  }
  if (pending_.empty()) return;
  // The run's own source stays; the store keeps the other for the next start.
  if (settings.sourceForRun) std::erase_if(pending_, [](const auto& p) { return IsSourceKey(p.first); });
  // Read once, so that all source keys are treated alike in this step. While boarded they stay in
  // pending_, and the first step after boarding switches the source.
  const bool boarded = g_ownShip.boarding();
  std::set<std::string, std::less<>> keys;
  for (const auto& [key, dropped] : pending_) {
    if (!boarded || !IsSourceKey(key)) keys.insert(key);
  }
  std::set<std::string> unread;
  // Reads only the selected keys. Those it puts into unread keep their entry in pending_ and are
  // tried again at the next step.
  settings.ReadKeys(store, keys, unread);
  // What the record does not hold its users read themselves: read now, or
  // at a later step.
  for (const std::string& key : keys) {
    const ApplyStep step = Find(key)->step;
    if (step != ApplyStep::kListeners && step != ApplyStep::kLayerVisibility) continue;
    KvRead read = KvRead::kMissing;
    store.Get(key, &read);
    // The value itself is not used, only whether it could be read. A missing key counts as
    // readable, as its users can then be told of it; other outcomes put the key off.
    if (read != KvRead::kFound && read != KvRead::kMissing) unread.insert(key);
  }
  std::set<ApplyStep> steps;
  std::set<std::string, std::less<>> notStood;
  std::set<std::string, std::less<>> takenKeys;
  // Walks the copy in keys, so erasing from pending_ inside the loop does not disturb the
  // iteration.
  for (const std::string& key : keys) {
    if (unread.count(key) != 0) continue;  // read at a later step
    steps.insert(Find(key)->step);
    if (pending_[key]) {
      // The user is told when an own change was lost; otherwise the change is only logged, once
      // per key until Reset. A key goes one way or the other, not both.
      notStood.insert(key);
    } else if (said_.insert(key).second) {
      LogLine("the settings store " + Excerpt(store.Database().path(), kLoggedPathBytes) + ": " +
              QuotedNameForLog(key) +
              " was changed by another process while this program runs: its value is in "
              "effect from now on");
    }
    pending_.erase(key);
    takenKeys.insert(key);
  }
  // Keys may all be unread or waiting; then no step runs and no signal goes out.
  if (takenKeys.empty()) return;
  // Runs after the whole loop, so each step sees all the new values and runs once however many of
  // its keys changed.
  for (ApplyStep step : steps) Run(step, settings, targets);
  if (!notStood.empty()) targets.Toast(NotStoodToast(notStood));
  // Last, so that listeners find the record updated and the steps already run. It carries the keys
  // whose own change was dropped as well.
  taken.Emit(takenKeys);
}

}  // namespace Velmar
