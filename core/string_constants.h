/*
 * Defines the shared wording and lookup names as string views over literals, so nothing here runs,
 * allocates or holds state, and the views stay valid for the whole run. The character type
 * separates the groups in part: Str holds char16_t views, while Msg, Key and Prop hold char views.
 * Passing a Str text where a key is expected therefore fails to compile, but mixing up Msg, Key
 * and Prop does not. Rewording a Str or Msg constant changes what is read on screen, whereas
 * changing a Key or Prop literal changes the name under which a value is looked up.
 */
#pragma once

#include <string_view>

// Every text the user sees and every key under which a setting or a view
// property is stored, named once for the whole program. Code refers to these
// names, never to a copy of the literal. All are compile-time constants, so
// they exist before any code runs and may be read from any thread.
//
//   Velmar::Str   UI texts, UTF-16 (what the UI toolkit draws)
//   Velmar::Msg   narrow messages, UTF-8 (converted before they are shown)
//   Velmar::Key   settings keys, ASCII
//   Velmar::Prop  view-property keys of the UI toolkit's property bags, ASCII
//
// Leading and trailing spaces inside the literals belong to the texts.

namespace Velmar {

// The degree sign of position texts and of the layers and cards that show
// angles: a narrow (UTF-8) text, U+00B0.
inline constexpr std::string_view kDegreeSign = "\xC2\xB0";

// The version tag of the panel-settings document ("version" member).
inline constexpr std::string_view kPanelSettingsVersion = "1.4";

// The default host of the Wi-Fi positioning device. The position service
// (the AIS target server) has no built-in host: the deployment or the cloud
// configuration names it.
inline constexpr std::string_view kDefaultWifiHost = "192.168.1.1";

namespace Str {

// Fonts.
inline constexpr std::u16string_view kFontConsolas = u"Consolas";
// A font name is a lookup text rather than a caption: translated or reworded, it no longer names
// the same font.
inline constexpr std::u16string_view kFontArialNarrow = u"Arial Narrow";

// Product and start-up.
inline constexpr std::u16string_view kProductName = u"Pelorin";
// These characters each take one UTF-16 unit, so size() gives 8 here, the full-width exclamation
// mark included. The same text in UTF-8 would be 24 bytes, so lengths cannot be carried over
// between Str and Msg.
inline constexpr std::u16string_view kAppInitFailed = u"应用初始化失败！";
inline constexpr std::u16string_view kSetScreenSizeFailed = u"设置屏幕尺寸失败!";
inline constexpr std::u16string_view kEnterValidNumber = u"请输入合法数字!";

// Buttons and common actions.
inline constexpr std::u16string_view kOk = u"确定";
inline constexpr std::u16string_view kCancel = u"取消";
inline constexpr std::u16string_view kClear = u"清除";
inline constexpr std::u16string_view kCancelPositioning = u"取消定位";
inline constexpr std::u16string_view kClose = u"关闭";
inline constexpr std::u16string_view kUpdate = u"更新";
inline constexpr std::u16string_view kDelete = u"删除";
inline constexpr std::u16string_view kAdd = u"添加";
inline constexpr std::u16string_view kEdit = u"编辑";
inline constexpr std::u16string_view kInsert = u"插入";
inline constexpr std::u16string_view kModify = u"修改";
inline constexpr std::u16string_view kResetTurnPoint = u"重置转向点";
inline constexpr std::u16string_view kNextTurnPoint = u"下一个转向点";
inline constexpr std::u16string_view kAgree = u"同意";
inline constexpr std::u16string_view kRefuse = u"拒绝";
inline constexpr std::u16string_view kSettings = u"设置";

// Settings menu.
inline constexpr std::u16string_view kWifiDevice = u"WIFI设备";
inline constexpr std::u16string_view kSerialDevice = u"串口设备";
inline constexpr std::u16string_view kPositionService = u"船位服务";
inline constexpr std::u16string_view kDisplaySettings = u"显示设置";
inline constexpr std::u16string_view kShipSettings = u"船舶设置";
inline constexpr std::u16string_view kOwnShipSettings = u"本船设置";
inline constexpr std::u16string_view kOtherShipSettings = u"他船设置";
inline constexpr std::u16string_view kSafetySettings = u"安全设置";
inline constexpr std::u16string_view kChartSettings = u"海图设置";
inline constexpr std::u16string_view kRotSource = u"ROT來源";
inline constexpr std::u16string_view kChartDownloadMode = u"海图下载模式";
inline constexpr std::u16string_view kVisibleArea = u"可见区域";
inline constexpr std::u16string_view kAll = u"全部";
inline constexpr std::u16string_view kDataUpdate = u"数据更新";
inline constexpr std::u16string_view kResetData = u"重置数据";
// The question warns that all local data will be deleted, so the text has to change along with the
// scope of the reset it asks about.
inline constexpr std::u16string_view kResetDataConfirm = u"  将要删除全部本地数据，要继续吗?";
inline constexpr std::u16string_view kPanelSettings = u"面板设置";
inline constexpr std::u16string_view kHistoryPlayback = u"历史回放";

// Display scales and screen size.
inline constexpr std::u16string_view kSymbolScale = u"符号比例";
inline constexpr std::u16string_view kSetSymbolScale = u"设置符号比例";
// The brackets are half-open: 0.0 itself is outside the range and 5.0 is inside, so by this text
// 0.1 and 5.0 are allowed while 0 and 5.1 are not. The limits are plain characters here, not taken
// from a shared number, so they must be kept equal by hand to whatever limits the input is held
// to.
inline constexpr std::u16string_view kScaleRange = u"范围是(0.0，5.0]";
inline constexpr std::u16string_view kFontScale = u"文字比例";
inline constexpr std::u16string_view kSetFontScale = u"设置文字比例";
inline constexpr std::u16string_view kScreenSize = u"屏幕尺寸";
inline constexpr std::u16string_view kSetScreenSize = u"设置屏幕尺寸";
inline constexpr std::u16string_view kInch = u"英寸";
// The limits 13 and 200 carry no unit in this text; kInch holds the unit separately. Changing the
// unit means changing both the caption and these numbers.
inline constexpr std::u16string_view kScreenSizeRange = u"尺寸为13～200";

// Own ship.
inline constexpr std::u16string_view kShipLength = u"船长";
inline constexpr std::u16string_view kShipLengthSetting = u"船长设置";
inline constexpr std::u16string_view kShipBeam = u"船宽";
// This form has the unit inside the label, while kShipBeam is the bare name. With the bare name a
// caller has to show the unit elsewhere, or the reader cannot tell what the number means.
inline constexpr std::u16string_view kShipBeamM = u"船宽(米)";
inline constexpr std::u16string_view kShipBeamSetting = u"船宽设置";
inline constexpr std::u16string_view kPortDistance = u"左舷距";
inline constexpr std::u16string_view kPortDistanceM = u"左舷距(米)";
inline constexpr std::u16string_view kPortDistanceSetting = u"左舷距设置";
inline constexpr std::u16string_view kSternDistance = u"船尾距";
inline constexpr std::u16string_view kSternDistanceM = u"船尾距(米)";
inline constexpr std::u16string_view kSternDistanceSetting = u"船尾距设置";
inline constexpr std::u16string_view kDraught = u"吃水";
// Draught is labelled in centimetres although beam, port distance and stern distance are labelled
// in metres. A draught of 4.5 m is therefore 450 under this label; reusing a metre label for the
// same number would overstate it a hundredfold.
inline constexpr std::u16string_view kDraughtCm = u"吃水(厘米)";
inline constexpr std::u16string_view kDraughtSetting = u"吃水设置";
inline constexpr std::u16string_view kUseManualSettings = u"使用手动设置";
inline constexpr std::u16string_view kShowHeadingLine = u"显示船首线";
inline constexpr std::u16string_view kShowBeamLine = u"显示正横线";
inline constexpr std::u16string_view kShowVectorLine = u"显示矢量线";
inline constexpr std::u16string_view kVectorLength = u"矢量线长度";
inline constexpr std::u16string_view kTimeMarkType = u"时间标记类型";
inline constexpr std::u16string_view kDoNotShow = u"不显示";
// Names two mark intervals at once, so it is one choice beside kDoNotShow and kMarks6MinOnly, not
// a label to be combined with them.
inline constexpr std::u16string_view kMarks1And6Min = u"1分钟和6分钟";
inline constexpr std::u16string_view kMarks6MinOnly = u"仅显示6分钟";
inline constexpr std::u16string_view kShowTrackLine = u"显示轨迹线";
inline constexpr std::u16string_view kShowOwnShip = u"显示本船";
inline constexpr std::u16string_view kShowOtherShips = u"显示他船";
// Worded as the opposite of kCloseAll, so the two fit a pair of actions on a whole group rather
// than on a single item.
inline constexpr std::u16string_view kShowAll = u"全部显示";
inline constexpr std::u16string_view kCloseAll = u"全部关闭";
inline constexpr std::u16string_view kTrackLength = u"轨迹线长度";
inline constexpr std::u16string_view kEnableDockMode = u"启用靠泊模式";
inline constexpr std::u16string_view kEnableDepthAlarm = u"启用水深报警";
inline constexpr std::u16string_view kUnderKeelClearance = u"水深富余";
// The unit in this label is centimetres, while kClearanceRange states its limits in metres. A
// number under this label has to be divided by 100 before it is compared with those limits: 150 cm
// is 1.5 m.
inline constexpr std::u16string_view kUnderKeelClearanceCm = u"水深富余(厘米)";
// Both ends are included and negative values are allowed, so code handling this value must not
// take it for an unsigned quantity. Expressed in centimetres, the same interval runs from -2000 to
// 2000.
inline constexpr std::u16string_view kClearanceRange = u"范围是[-20，20]m";
inline constexpr std::u16string_view kAlarmRange = u"报警范围";
inline constexpr std::u16string_view kPositionPrediction = u"船位预测";
inline constexpr std::u16string_view kPredictionTime = u"船位预测时间";
inline constexpr std::u16string_view kPredictionCount = u"船位个数";
inline constexpr std::u16string_view kShowCurvedVector = u"显示弯曲矢量线";

// Other ships.
inline constexpr std::u16string_view kShowShipName = u"显示船名";
inline constexpr std::u16string_view kShipLostTime = u"船舶丢失时间";

// Range rings.
inline constexpr std::u16string_view kRingCountInvalid = u"圈数应为 1-10 之间的整数";
// Gives the same 0.1 and 2 as kRingSpacingHint, just as kRingCountInvalid gives the same 1 and 10
// as kRingCountHint. The numbers are typed out in each literal, so a new limit has to be entered
// in both texts of the pair, or the hint and the error message will contradict each other.
inline constexpr std::u16string_view kRingRadiusInvalid = u"半径应在 0.1- 2 海里之间";
inline constexpr std::u16string_view kRangeRingSettings = u"距标圈设置";
inline constexpr std::u16string_view kRingCount = u"圈数";
inline constexpr std::u16string_view kEnterRingCount = u"请输入距标圈圈数";
inline constexpr std::u16string_view kRingSpacing = u"间距";
inline constexpr std::u16string_view kEnterRingSpacing = u"请输入间距";
inline constexpr std::u16string_view kNauticalMiles = u"海里";
// The digit is text, like every constant in this namespace: arithmetic on a preset needs a number
// of its own or a parse of this view.
inline constexpr std::u16string_view kPresetOne = u"1";
inline constexpr std::u16string_view kPresetThree = u"3";
inline constexpr std::u16string_view kRingCountHint = u"（请输入 1 - 10 之间的整数）";
// Leaves the unit out, unlike kRingRadiusInvalid, which says nautical miles. Where this hint
// stands alone, kNauticalMiles can supply the unit; the interval 0.1 to 2 equals 185.2 to 3704
// metres.
inline constexpr std::u16string_view kRingSpacingHint = u"（请输入 0.1 - 2 之间的数值）";
inline constexpr std::u16string_view kOwnShipHasFixedRings = u"本船已有固定距标圈";

// Safety.
inline constexpr std::u16string_view kOffRouteAlarm = u"偏航报警";
inline constexpr std::u16string_view kOffRoute = u"偏离航线";
inline constexpr std::u16string_view kOffRouteM = u"偏离航线(米)";
// Both ends are included. Read with the metre label kOffRouteM, the upper limit of 1852 is exactly
// one nautical mile.
inline constexpr std::u16string_view kOffRouteRange = u"范围是[0，1852]";
inline constexpr std::u16string_view kCollisionAlarm = u"碰撞报警";
inline constexpr std::u16string_view kDcpa = u"DCPA";
inline constexpr std::u16string_view kDcpaM = u"DCPA(米)";
// The limits are in nautical miles, while kDcpaM labels the value in metres. The upper limit of 10
// nm equals 18520 m, so a value in metres has to be divided by 1852 before it is compared with
// this interval.
inline constexpr std::u16string_view kDcpaRange = u"范围是[0，10]nm";
inline constexpr std::u16string_view kTcpa = u"TCPA";
// States no unit, so whoever shows it has to make the unit plain beside it.
inline constexpr std::u16string_view kTcpaRange = u"范围是[0，60]";

// Chart.
inline constexpr std::u16string_view kTwoShadesOnly = u"仅显示两种水深";
inline constexpr std::u16string_view kShallowContour = u"浅水等深线";
inline constexpr std::u16string_view kShallowContourM = u"浅水等深线(米)";
// The three contour ranges all start at 0 and overlap, so values that each respect their own range
// can still be out of order: a shallow contour of 20 and a safety contour of 5 both fit. These
// texts tell the user nothing about the order of the contours.
inline constexpr std::u16string_view kShallowContourRange = u"范围是[0，20]";
inline constexpr std::u16string_view kSafetyContour = u"安全等深线";
inline constexpr std::u16string_view kSafetyContourM = u"安全等深线(米)";
inline constexpr std::u16string_view kSafetyContourRange = u"范围是[0，30]";
inline constexpr std::u16string_view kDeepContour = u"深水等深线";
inline constexpr std::u16string_view kDeepContourM = u"深水等深线(米)";
// Carries no unit; kDeepContourM is the label that says metres. The upper limit of 100 lies above
// the 20 and 30 of the other two contour ranges.
inline constexpr std::u16string_view kDeepContourRange = u"范围是[0，100]";
inline constexpr std::u16string_view kSimplifiedSymbols = u"简单符号";
inline constexpr std::u16string_view kSymbolizedBoundaries = u"符号化区域边界";
inline constexpr std::u16string_view kShowImportantText = u"显示重要文本";
inline constexpr std::u16string_view kShowOtherText = u"显示其他文本";
inline constexpr std::u16string_view kShowLightDescriptions = u"显示灯质描述";
inline constexpr std::u16string_view kShowChartBorder = u"显示海图边框";
inline constexpr std::u16string_view kShowNotices = u"显示航行通告";

// Units.
inline constexpr std::u16string_view kUnitMetre = u"m";
inline constexpr std::u16string_view kUnitCentimetre = u"cm";
// Spelled out as three letters because a lone "m" is already the metre in kUnitMetre.
inline constexpr std::u16string_view kUnitMinute = u"min";
inline constexpr std::u16string_view kUnitNauticalMile = u"nm";
inline constexpr std::u16string_view kUnitKnot = u"kn";
inline constexpr std::u16string_view kUnitSecond = u"s";
inline constexpr std::u16string_view kUnitHour = u"h";
// A Chinese measure word for counted things, not a physical unit, so no conversion applies to a
// number shown with it.
inline constexpr std::u16string_view kUnitPiece = u"个";

// Ship information, position and ship search.
inline constexpr std::u16string_view kHdg = u"HDG";
inline constexpr std::u16string_view kCog = u"COG";
inline constexpr std::u16string_view kSog = u"SOG";
inline constexpr std::u16string_view kPositioningFailed = u"定位失败";
// Reports positioning still in progress, as against kPositioningFailed, which reports its end
// without a result. Showing the wrong one tells the user to wait for something that has already
// stopped.
inline constexpr std::u16string_view kPositioning = u"定位中...";
inline constexpr std::u16string_view kLostTime = u"丢失时间";
inline constexpr std::u16string_view kShipDimensions = u"船舶尺寸：";
inline constexpr std::u16string_view kBcr = u"BCR";
inline constexpr std::u16string_view kCpa = u"CPA";
// The leading space in this and the next two labels sets them off from text placed before them. A
// caller that adds a separator of its own gets two spaces; for a label that starts a line,
// kShipLength, kShipBeam and kDraught have the same words without the space.
inline constexpr std::u16string_view kSpacedShipLength = u" 船长";
inline constexpr std::u16string_view kSpacedShipBeam = u" 船宽";
inline constexpr std::u16string_view kSpacedDraught = u" 吃水";
inline constexpr std::u16string_view kTargetPoint = u"目标点";
inline constexpr std::u16string_view kSafeSpeed = u"安全速度：";
inline constexpr std::u16string_view kUnlimited = u"不限制";
inline constexpr std::u16string_view kSearchShips = u"搜索船舶";
inline constexpr std::u16string_view kEnterShipName = u"请输入船名查询";
// Says that asking for the service's status went wrong, which is different from the three texts
// after it: those report a known state, namely not enabled, paused or not connected.
inline constexpr std::u16string_view kServiceStatusError = u"获取船位服务状态出错";
inline constexpr std::u16string_view kServiceNotEnabled = u"船位服务未开启";
inline constexpr std::u16string_view kServicePaused = u"船位服务已暂停";
inline constexpr std::u16string_view kServiceNotConnected = u"船位服务未连接";
inline constexpr std::u16string_view kClearSearchHistory = u"清空历史搜索";
inline constexpr std::u16string_view kNoShipsYet = u"还没有船呢";
inline constexpr std::u16string_view kOwnShipNotPositioned = u"本船未定位";

// Measuring labels of the overlay layers.
inline constexpr std::u16string_view kDistanceLabel = u"距离 ";
// The trailing space lets a value follow directly: this text plus "45" reads as the label, one
// space and the number. Trimming the literal would run the two together.
inline constexpr std::u16string_view kBearingLabel = u"方位角 ";

// Input, server and serial-port forms.
inline constexpr std::u16string_view kEnterPlaceholder = u"请输入...";
// The asterisk is part of the message, so a form that draws its own marker in front would show
// two.
inline constexpr std::u16string_view kInputFormatInvalid = u"*输入格式不正确";
inline constexpr std::u16string_view kServerSettings = u"服务器设置";
inline constexpr std::u16string_view kServer = u"服务器";
inline constexpr std::u16string_view kEnterServerAddress = u"请输入服务器地址";
inline constexpr std::u16string_view kPort = u"端口";
inline constexpr std::u16string_view kEnterServerPort = u"请输入服务器端口";
inline constexpr std::u16string_view kSerialSettings = u"串口设置";
// The example is a bare number, so the text asks for 1 and not for a device name such as COM1.
// Code that needs a full device name has to build it from the number.
inline constexpr std::u16string_view kEnterPortNumber = u"请输入端口号，例如：1";
inline constexpr std::u16string_view kBaudRate = u"波特率";
inline constexpr std::u16string_view kEnterBaudRate = u"请输入波特率，例如：8192";

// Routes.
inline constexpr std::u16string_view kNoRouteSelected = u"还没有选择航线";
inline constexpr std::u16string_view kSelectRouteFailed = u"选择航线失败";
inline constexpr std::u16string_view kCancelRoute = u"取消航线";
inline constexpr std::u16string_view kRouteCancelled = u"当前航线已取消";
inline constexpr std::u16string_view kReverseRoute = u"反转航线";
inline constexpr std::u16string_view kRouteReversed = u"航线已经反转";
// Differs from kRoute only by the ASCII colon at its end. Adding a colon to this one doubles it,
// and comparing the two texts never gives a match.
inline constexpr std::u16string_view kRouteColon = u"航线:";
inline constexpr std::u16string_view kRoute = u"航线";
inline constexpr std::u16string_view kDeleteRoute = u"删除航线";
// Goes with kSharedRouteNoEdit: both refuse a change to a shared route, so an action that alters
// routes needs to tell kMyRoutes from kSharedRoutes before it chooses a message.
inline constexpr std::u16string_view kSharedRouteNoDelete = u"共享航线不能删除";
inline constexpr std::u16string_view kEditRoute = u"编辑航线";
inline constexpr std::u16string_view kSharedRouteNoEdit = u"共享航线不能编辑";
inline constexpr std::u16string_view kRouteName = u"航线名称";
inline constexpr std::u16string_view kAddRoute = u"添加航线";
inline constexpr std::u16string_view kSelectRoute = u"请选择航线";
inline constexpr std::u16string_view kEnterRouteName = u"请输入航线名...";
inline constexpr std::u16string_view kRouteNameExists = u"航线名已存在...";
inline constexpr std::u16string_view kMyRoutes = u"我的航线";
inline constexpr std::u16string_view kSharedRoutes = u"共享航线";
inline constexpr std::u16string_view kNewRouteOpen = u"已打开新航线";
inline constexpr std::u16string_view kPlotOpen = u"已打开标绘";
inline constexpr std::u16string_view kEditableItemOpen = u"已有可编辑项";

// Tool bar and tools.
inline constexpr std::u16string_view kTrueNorth = u"真北";
// The bow's direction and the direction of travel are kept as separate words, here and in kCourse,
// because wind or current can make a ship move another way than it points. The same split
// separates kHeadUp from kCourseUp.
inline constexpr std::u16string_view kHead = u"船首";
inline constexpr std::u16string_view kCourse = u"航向";
inline constexpr std::u16string_view kNorthUp = u"真北向上";
inline constexpr std::u16string_view kHeadUp = u"船首向上";
inline constexpr std::u16string_view kCourseUp = u"航向向上";
// Says the notices are hidden, while kNoNotices says there are none. Swapping them would let a
// user take switched-off notices for an area without warnings.
inline constexpr std::u16string_view kNoticesHidden = u"航行通告已隐藏";
inline constexpr std::u16string_view kNoNotices = u"没有航行通告";
inline constexpr std::u16string_view kStandard = u"标准";
inline constexpr std::u16string_view kBase = u"基本";
inline constexpr std::u16string_view kDay = u"白天";
inline constexpr std::u16string_view kDusk = u"晨昏";
inline constexpr std::u16string_view kNight = u"夜晚";
inline constexpr std::u16string_view kShips = u"船舶";
inline constexpr std::u16string_view kLock = u"锁定";
inline constexpr std::u16string_view kPlot = u"标绘";
inline constexpr std::u16string_view kMeeting = u"会遇";
inline constexpr std::u16string_view kEbl = u"EBL";
inline constexpr std::u16string_view kRangeRing = u"距标圈";

// Meeting panel.
inline constexpr std::u16string_view kSimulateManoeuvre = u"模拟操船";
inline constexpr std::u16string_view kOwnSpeedColon = u"本船速度:";
inline constexpr std::u16string_view kTurnPointColon = u"转向点:";
inline constexpr std::u16string_view kSafeDistanceColon = u"安全距离:";
inline constexpr std::u16string_view kSwitchOn = u"开启";
inline constexpr std::u16string_view kMeetingList = u"会遇列表";
inline constexpr std::u16string_view kNoOwnRoute = u"没有本船航线";
inline constexpr std::u16string_view kSwitchTurnPointFailed = u"切换转向点失败";

// Information panels.
inline constexpr std::u16string_view kTime = u"时间";
// The colon is part of this text and of kLonColon; kLat and kLon are the same labels without it,
// for places such as a table heading where a colon would be out of place.
inline constexpr std::u16string_view kLatColon = u"LAT:";
inline constexpr std::u16string_view kLonColon = u"LON:";
inline constexpr std::u16string_view kLat = u"LAT";
inline constexpr std::u16string_view kLon = u"LON";
inline constexpr std::u16string_view kXtd = u"XTD";
inline constexpr std::u16string_view kDtg = u"DTG";
inline constexpr std::u16string_view kTtg = u"TTG";
inline constexpr std::u16string_view kToEnd = u"距终点";
inline constexpr std::u16string_view kEta = u"ETA";
inline constexpr std::u16string_view kBearing = u"方位";
inline constexpr std::u16string_view kCursor = u"光标";
inline constexpr std::u16string_view kAccColon = u"ACC:";
// This and the next two texts name where a value came from: a device, dead reckoning or AIS. The
// parentheses are included, so the text can be put straight after a value without adding any.
inline constexpr std::u16string_view kSourceDevice = u"(设备)";
inline constexpr std::u16string_view kSourceDeadReckoning = u"(推算)";
inline constexpr std::u16string_view kSourceAis = u"(AIS)";
inline constexpr std::u16string_view kTg = u"TG";
inline constexpr std::u16string_view kSpeedLimit = u"限速";
inline constexpr std::u16string_view kDistance = u"距离";
inline constexpr std::u16string_view kLatitude = u"纬度";
inline constexpr std::u16string_view kLongitude = u"经度";
inline constexpr std::u16string_view kCoordinateEdit = u"坐标编辑";
inline constexpr std::u16string_view kConnectionColon = u"连接：";

// Panel settings.
inline constexpr std::u16string_view kConnectionStatus = u"连接状态";
inline constexpr std::u16string_view kNavigationInfo = u"航行信息";
inline constexpr std::u16string_view kMotionSituation = u"运动态势";
inline constexpr std::u16string_view kOwnShipInfo = u"本船信息";
inline constexpr std::u16string_view kBerthing = u"靠泊";
inline constexpr std::u16string_view kCurrentRoute = u"当前航线";

// Plots.
inline constexpr std::u16string_view kName = u"名称";
inline constexpr std::u16string_view kUnnamed = u"未命名";
inline constexpr std::u16string_view kPlotList = u"标绘列表";
inline constexpr std::u16string_view kAddPlot = u"添加标绘";
inline constexpr std::u16string_view kEditPlot = u"编辑标绘";
inline constexpr std::u16string_view kPlotType = u"标绘类型";
inline constexpr std::u16string_view kGeometryType = u"几何类型";
inline constexpr std::u16string_view kAddPlotFailed = u"添加标绘失败";
inline constexpr std::u16string_view kSelectOnePlotToEdit = u"请选择要编辑的一个标绘";
inline constexpr std::u16string_view kSelectPlot = u"请选择标绘";
// The first half of a sentence that kMetresHighlight completes, with a number between them. With
// 500 the pieces read 距500米时明显显示, meaning that the item is highlighted when within 500 metres. The
// number has to be in metres, since the second half begins with that unit, and neither half makes
// sense alone.
inline constexpr std::u16string_view kWithin = u"距";
inline constexpr std::u16string_view kMetresHighlight = u"米时明显显示";
inline constexpr std::u16string_view kEnterName = u"请输入名称";
inline constexpr std::u16string_view kConfirmDelete = u"确定要删除吗？";
inline constexpr std::u16string_view kDeleteOperation = u"删除操作";
inline constexpr std::u16string_view kNoData = u"没有数据";
inline constexpr std::u16string_view kPoint = u"点";
inline constexpr std::u16string_view kLine = u"线";
inline constexpr std::u16string_view kArea = u"面";
inline constexpr std::u16string_view kCircle = u"圆";
inline constexpr std::u16string_view kFreePlot = u"自由标绘";
inline constexpr std::u16string_view kWarningPlot = u"预警标绘";
// States that the plot is shown at all times, so it suits only a plot that no distance condition
// hides.
inline constexpr std::u16string_view kPlotAlwaysShown = u"该标绘始终显示";

// Selection form and about page.
inline constexpr std::u16string_view kNoSelection = u"没有选择项";
inline constexpr std::u16string_view kAbout = u"关于";
inline constexpr std::u16string_view kUserNotice = u"用户须知";
inline constexpr std::u16string_view kCheckForUpdates = u"检查版本更新";

}  // namespace Str

namespace Msg {

// Plain narrow literals take the compiler's execution character set, so this and the other Chinese
// texts in Msg are UTF-8 only when the build uses UTF-8 for it; the u"" literals in Str are UTF-16
// regardless of that setting. Here size() counts bytes: these 6 characters give 18, so cutting at
// an arbitrary byte can split a character.
inline constexpr std::string_view kSetRouteFailed = "设置航线失败";
inline constexpr std::string_view kServiceUnknownError = "船位服务出现未知错误";
inline constexpr std::string_view kServiceNetworkError = "船位服务出现网络错误";
inline constexpr std::string_view kChartDownloadDone = "海图下载完成";
// Promises that changed data will be downloaded automatically as needed, so it asks nothing of the
// user. kDataUpToDate is the answer for the case without changes.
inline constexpr std::string_view kDataChanged = "数据有变动，会根据需要自动下载";
inline constexpr std::string_view kDataUpToDate = "已经是最新数据";
inline constexpr std::string_view kVersionUpToDate = "已经是最新版本";
// For version information that arrived but could not be read correctly; kVersionOffline is for a
// network that is down. Keeping the two apart tells the user whether checking the connection can
// help.
inline constexpr std::string_view kVersionUnreadable = "未能读取正确的版本信息";
inline constexpr std::string_view kVersionOffline = "网络断开，无法获取版本信息";
inline constexpr std::string_view kNewVersionFound = "发现新版本";
inline constexpr std::string_view kDownloadStarting = "开始下载,请稍候";
inline constexpr std::string_view kDownloadDone = "下载完毕";
// Spells out the product name inside the sentence instead of taking it from Str::kProductName,
// which is UTF-16. A change of name has to be made in both literals.
inline constexpr std::string_view kRestartNeeded = "需要重启Pelorin";
inline constexpr std::string_view kSaveFailed = "保存失败";
// Follows the name of a setting the pilot changed while another program
// wrote it: the other program's value stands ("安全等深线已被其他程序修改，
// 本次修改未保存").
inline constexpr std::string_view kChangeDidNotStand = "已被其他程序修改，本次修改未保存";

}  // namespace Msg

// Settings keys, in the order the application shell reads them at start-up.
namespace Key {

// The literals, not the constant names, identify the stored values. Renaming a constant is
// harmless once its users compile again, but after a change to the literal, a value saved under
// the old text is no longer found under the new one unless it is carried over.
inline constexpr std::string_view kChartScale = "ChartScale";
inline constexpr std::string_view kChartCenterX = "ChartCenterX";
inline constexpr std::string_view kChartCenterY = "ChartCenterY";
// Also the name of a caption in Str, as are kFontScale, kScreenSize, kDraught, kRouteName and the
// three contour names. Code that brings both namespaces in with using directives makes the bare
// name ambiguous, so it has to be qualified.
inline constexpr std::string_view kSymbolScale = "SymbolScale";
inline constexpr std::string_view kFontScale = "FontScale";
inline constexpr std::string_view kScreenSize = "ScreenSize";
inline constexpr std::string_view kCheckDeviation = "CheckDeviation";
inline constexpr std::string_view kCheckCollision = "CheckCollision";
inline constexpr std::string_view kMaxXTD = "MaxXTD";
// A different key from kCPA further down, with a different literal; neither stands in for the
// other.
inline constexpr std::string_view kDCPA = "DCPA";
inline constexpr std::string_view kTCPA = "TCPA";
inline constexpr std::string_view kPosDev = "PosDev";
inline constexpr std::string_view kWifiHost = "WifiHost";
inline constexpr std::string_view kWifiPort = "WifiPort";
inline constexpr std::string_view kComPort = "ComPort";
inline constexpr std::string_view kComBaudRate = "ComBaudRate";
inline constexpr std::string_view kAisEnabled = "AisEnabled";
inline constexpr std::string_view kLength = "Length";
inline constexpr std::string_view kWidth = "Width";
inline constexpr std::string_view kLeft = "Left";
inline constexpr std::string_view kTrail = "Trail";
inline constexpr std::string_view kDraught = "Draught";
inline constexpr std::string_view kManual = "Manual";
// The display keys below are stored once for the own ship and once for the
// other ships, under the base key with "Own." or "Other." in front.
inline constexpr std::string_view kOwnHeadLine = "Own.HeadLine";
inline constexpr std::string_view kOwnVecLine = "Own.VecLine";
inline constexpr std::string_view kOwnVECPER = "Own.VECPER";
inline constexpr std::string_view kOwnPastTrack = "Own.PastTrack";
inline constexpr std::string_view kOwnTrackRecordTime = "Own.TrackRecordTime";
// Starts the second set of the same five base keys: "Other." plus "HeadLine" gives this text, as
// "Own." plus "HeadLine" gives kOwnHeadLine. A base key added to one set needs its twin in the
// other, and the dot belongs to the prefix.
inline constexpr std::string_view kOtherHeadLine = "Other.HeadLine";
inline constexpr std::string_view kOtherVecLine = "Other.VecLine";
inline constexpr std::string_view kOtherVECPER = "Other.VECPER";
inline constexpr std::string_view kOtherPastTrack = "Other.PastTrack";
inline constexpr std::string_view kOtherTrackRecordTime = "Other.TrackRecordTime";
// The prefixed pairs end above; from here on each key is a single complete literal. Putting "Own."
// or "Other." in front of this one gives a key that is not defined here.
inline constexpr std::string_view kBeamLine = "BeamLine";
inline constexpr std::string_view kVECMRK = "VECMRK";
inline constexpr std::string_view kShowFRM = "ShowFRM";
inline constexpr std::string_view kFRMRadius = "FRMRadius";
inline constexpr std::string_view kShowPreShip = "ShowPreShip";
inline constexpr std::string_view kPreShipTime = "PreShipTime";
inline constexpr std::string_view kPreShipCount = "PreShipCount";
// "Own" is part of the word here, with no dot after it. Building the key from the "Own." prefix
// and "DockMode" gives "Own.DockMode", which is a different key.
inline constexpr std::string_view kOwnDockMode = "OwnDockMode";
inline constexpr std::string_view kOwnSoundingAlert = "OwnSoundingAlert";
inline constexpr std::string_view kOwnSoundingDepth = "OwnSoundingDepth";
inline constexpr std::string_view kOwnSoundingRange = "OwnSoundingRange";
inline constexpr std::string_view kCurveVector = "CurveVector";
inline constexpr std::string_view kDeleteTime = "DeleteTime";
inline constexpr std::string_view kLabelType = "LabelType";
// This and the three sounding keys after it mirror the OwnDockMode and OwnSounding keys, but the
// other side starts with "Ais" and not with "Other.". Code serving both sides therefore cannot
// reuse the prefix rule of the dotted keys.
inline constexpr std::string_view kAisDockMode = "AisDockMode";
inline constexpr std::string_view kAisSoundingAlert = "AisSoundingAlert";
inline constexpr std::string_view kAisSoundingDepth = "AisSoundingDepth";
inline constexpr std::string_view kAisSoundingRange = "AisSoundingRange";
inline constexpr std::string_view kTwoShades = "TwoShades";
inline constexpr std::string_view kShallowContour = "ShallowContour";
inline constexpr std::string_view kSafetyContour = "SafetyContour";
inline constexpr std::string_view kDeepContour = "DeepContour";
inline constexpr std::string_view kSimplified = "Simplified";
inline constexpr std::string_view kSymbolized = "Symbolized";
inline constexpr std::string_view kImportantText = "ImportantText";
inline constexpr std::string_view kOtherText = "OtherText";
inline constexpr std::string_view kLightDescs = "LightDescs";
inline constexpr std::string_view kShowNotice = "ShowNotice";
inline constexpr std::string_view kShowBorder = "ShowBorder";
inline constexpr std::string_view kRouteName = "RouteName";
inline constexpr std::string_view kRouteReverse = "RouteReverse";
inline constexpr std::string_view kRouteLocation = "RouteLocation";
inline constexpr std::string_view kDownMode = "DownMode";
inline constexpr std::string_view kSearchHistory = "SearchHistory";
// Separate from kOwnPastTrack and kOtherPastTrack: this is a single key with no own and other
// variants.
inline constexpr std::string_view kShowTrackline = "ShowTrackline";
inline constexpr std::string_view kCPA = "CPA";
inline constexpr std::string_view kBCR = "BCR";
inline constexpr std::string_view kMotionView = "MotionView";
inline constexpr std::string_view kFocusedShip = "FocusedShip";
inline constexpr std::string_view kROTSetting = "ROTSetting";
inline constexpr std::string_view kMeetingPoint = "MeetingPoint";
inline constexpr std::string_view kMeetingRad = "MeetingRad";
inline constexpr std::string_view kMapType = "MapType";
inline constexpr std::string_view kTugVecLineHide = "TugVecLineHide";
// The double n is part of the stored text. A lookup spelled with one n asks for another key and
// does not reach what was saved under this one.
inline constexpr std::string_view kPannelSetting = "PannelSetting";

}  // namespace Key

// Members of the UI toolkit's view property bags.
namespace Prop {

// The four literals share a prefix in capitals, which keeps them apart in a property bag from
// names without it. Setter and reader have to use the same constant, since a mistyped property
// name still compiles as an ordinary string.
inline constexpr std::string_view kDraggable = "VELMAR_DRAGGABLE";
inline constexpr std::string_view kMaskColor = "VELMAR_MASKCOLOR";
// The constant and its literal are spelled differently. The literal is the name that counts in the
// property bag, so deriving it from the constant's name gives a key that does not match.
inline constexpr std::string_view kModeless = "VELMAR_MODALESS";
inline constexpr std::string_view kOutClickToClose = "VELMAR_OUTCLICKTOCLOSE";

}  // namespace Prop

}  // namespace Velmar
