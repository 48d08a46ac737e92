// Arbitrary typed text given to the accept handler of a form that takes a
// number, an address or a position: one of the settings pages' value rows
// through the one-line input form, the position server or serial-port form,
// the boarding form, the heading popup, the screen-size question, the meeting
// block's safe distance or the "修改" of a coordinate editor. The first byte
// chooses the form (one a run, so that a run touches little besides it);
// the rest is split at line ends into the texts of its fields. Whatever is
// taken must lie in its range; whatever is refused must leave the settings,
// the fixed heading and the edited points as they were, and the forms must
// say why (a toast, or the input form's error line). The settings store stays
// closed; the list files live in a folder of the fuzz run, set up once with
// the forms.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_settings.h"
#include "app/chart_object_editing.h"
#include "app/coordinate_text.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/home.h"
#include "core/kv_table.h"
#include "core/mutex.h"
#include "core/server_address.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "fuzz/fuzz_home.h"
#include "layers/edit_object.h"
#include "nav/com_thread.h"
#include "nav/own_ship.h"
#include "nav/route_store.h"
#include "nav/user_mark.h"
#include "panels/bk_coor.h"
#include "panels/bk_meeting.h"
#include "panels/bk_route_coor.h"
#include "screens/routes/input_form.h"
#include "screens/routes/server_form.h"
#include "screens/settings/board_forms.h"
#include "screens/settings/com_setting_form.h"
#include "screens/settings/heading_popup.h"
#include "screens/settings/screen_size_dialog.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/edit_view_ex.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "ui/selection_form.h"
#include "ui/toast.h"

namespace {

using Velmar::AppSettings;
using Velmar::ValueRange;
namespace Ranges = Velmar::Ranges;

constexpr uint32_t kServerFormId = 1000;  // the position server form's view

void Check(bool ok) {
  if (!ok) std::abort();
}

class NoRow : public UI::SelectionTarget {
 public:
  void SetValueText(const std::u16string&) override {}
};

// A root that shows one modal form and the toasts said over it.
struct FormRoot {
  FormRoot() { root.rootGroup().frame = Velmar::RectF{0, 0, 800, 600}; }

  // The toast shown, once the holder has taken the latest request.
  std::string Toast() {
    root.toastHolder().Step(root);
    auto* toast = dynamic_cast<Velmar::uiToast*>(root.FindView(Velmar::kUiToastId));
    return toast && toast->visibility == 0 ? Velmar::ToNarrow(toast->text) : std::string();
  }
  void ForgetToast() {
    root.toastHolder().Step(root);
    if (auto* toast = dynamic_cast<Velmar::uiToast*>(root.FindView(Velmar::kUiToastId))) toast->text.clear();
  }
  // The form of that id, opened from make when the last one closed.
  template <class F>
  F* Form(uint32_t id, const std::function<F*()>& make) {
    if (auto* open = dynamic_cast<F*>(root.FindView(id))) return open;
    F* form = make();
    Check(form && root.OpenForm(form, UI::ColorFromWord(0x50000000), false) != nullptr);
    return form;
  }

  Velmar::uiRoot root;
};

// What the run keeps from one input to the next, so that an input costs
// what its handlers cost: the forms (each on a root of its own, since a taken
// entry closes the top form), the list files with one route and one mark,
// the two coordinate editors, the meeting block and the heading popup.
struct Stage {
  Stage() {
    // The list files are written at every position taken: on a memory file
    // system, where there is one, the writes wait for no disk.
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) ::setenv("TMPDIR", "/dev/shm", 0);
    Velmar::fuzzing::FuzzHome();  // the data folder of the run
    const std::string folder = Velmar::InAppFolder("userdb/");
    Check(!folder.empty() && Velmar::EnsureDirectory(folder, false));
    Velmar::RouteStore& routes = Velmar::LocalRouteStore();
    Check(routes.OpenFile(folder + "localRoute.lst") && routes.CreateRoute("r") >= 0);
    Check(Velmar::UserMarks().Open(true));
    Velmar::UserMarks().Load();
    Velmar::UserMark mark;
    mark.kind = 2;
    Velmar::UserMarks().Insert(mark, "线", markId);
    Check(markId >= 0);
    UI::ShowManualHeadingPopup(heading.root);
    Check(UI::OpenHeadingPopup() != nullptr);
    rowForm.numericOnly = true;
    // No target is ever picked: boarding fails and the form stays open.
    boardForm = dynamic_cast<UI::BoardSetting*>(UI::MakeBoardSetting());
    Check(boardForm && board.root.OpenForm(boardForm, UI::ColorFromWord(0x50000000), false) != nullptr);
  }

  FormRoot server, serial, board, heading;
  UI::BoardSetting* boardForm = nullptr;  // owned by board's root
  UI::InputForm rowForm;                  // in no root: a taken value closes nothing
  UI::BkRouteCoor routeEditor;
  UI::BkCoor markEditor;
  UI::BkMeeting meeting;
  NoRow row;
  int32_t markId = -1;
};

Stage& TheStage() {
  static Stage* const stage = new Stage();
  return *stage;
}

// The value rows of the settings pages, each with the field it sets.
struct ValueRow {
  bool (*accept)(UI::BkStNormalItem&, const std::u16string&);
  const ValueRange& range;
  double (*value)();
};

const ValueRow kRows[] = {
    {UI::AcceptSymbolScale, Ranges::kSymbolScale, [] { return double(AppSettings::Instance().symbolScale); }},
    {UI::AcceptFontScale, Ranges::kFontScale, [] { return double(AppSettings::Instance().fontScale); }},
    {[](UI::BkStNormalItem& r, const std::u16string& t) { return UI::AcceptScreenSize(r, nullptr, t); },
     Ranges::kScreenSizeInches, [] { return double(AppSettings::Instance().screenSize); }},
    {UI::AcceptMaxXtd, Ranges::kCrossTrackM, [] { return double(AppSettings::Instance().maxXtdM); }},
    {UI::AcceptDcpa, Ranges::kDcpaM, [] { return double(AppSettings::Instance().dcpaM); }},
    {UI::AcceptTcpa, Ranges::kTcpaS, [] { return double(AppSettings::Instance().tcpaS); }},
    {[](UI::BkStNormalItem& r, const std::u16string& t) { return UI::AcceptContour(r, 0, t); },
     Ranges::kShallowContourM, [] { return double(AppSettings::Instance().shallowContourM); }},
    {[](UI::BkStNormalItem& r, const std::u16string& t) { return UI::AcceptContour(r, 2, t); }, Ranges::kDeepContourM,
     [] { return double(AppSettings::Instance().deepContourM); }},
    {[](UI::BkStNormalItem& r, const std::u16string& t) { return UI::AcceptOwnDimension(r, 0, t); },
     Ranges::kShipLengthDm, [] { return double(AppSettings::Instance().length); }},
    {[](UI::BkStNormalItem& r, const std::u16string& t) { return UI::AcceptOwnDimension(r, 4, t); }, Ranges::kDraughtMm,
     [] { return double(AppSettings::Instance().draughtMm); }},
    {UI::AcceptOwnDepthMargin, Ranges::kDepthMarginCm, [] { return double(AppSettings::Instance().ownSoundingDepth); }},
    {UI::AcceptAisDepthMargin, Ranges::kDepthMarginCm, [] { return double(AppSettings::Instance().aisSoundingDepth); }},
};

// A row's accept handler behind the one-line input form, as the pages open
// it.
void SettingsRow(Stage& stage, const ValueRow& r, const std::u16string& text) {
  UI::InputForm& form = stage.rowForm;
  UI::BkStNormalItem item;
  bool called = false;
  form.onAccept = [&r, &item, &called](std::u16string t) {
    called = true;
    return r.accept(item, t);
  };
  form.refusal = Velmar::ToWide(r.range.refusal);
  form.fieldNormal = true;
  form.edit->SetText(u"");
  form.edit->SetText(text);
  const double before = r.value();
  form.Accept();
  if (!called) {
    // Refused by the form itself: no number.
    Check(form.errorShown && r.value() == before);
  } else if (form.fieldNormal) {
    Check(r.range.Holds(r.value()));
  } else {
    Check(Velmar::ToNarrow(form.errorLabel->text) == "*" + std::string(r.range.refusal) && r.value() == before);
  }
}

void Server(Stage& stage, const std::string& a, const std::string& b) {
  AppSettings& s = AppSettings::Instance();
  const AppSettings before = s;
  stage.server.ForgetToast();
  auto* server = stage.server.Form<UI::ServerForm>(kServerFormId, [&stage] { return new UI::ServerForm(&stage.row); });
  server->hostField->SetText(Velmar::ToWide(a));
  server->portField->SetText(Velmar::ToWide(b));
  if (server->Save()) {
    Velmar::ServerAddress source;
    std::string why;
    Check(Velmar::TcpSourceRefusal(s.wifiHost, s.wifiPort, source, why).empty() && s.posDev == 1);
  } else {
    Check(!stage.server.Toast().empty() && s.wifiHost == before.wifiHost && s.wifiPort == before.wifiPort &&
          s.posDev == before.posDev);
  }
}

void Serial(Stage& stage, const std::string& a, const std::string& b) {
  AppSettings& s = AppSettings::Instance();
  const AppSettings beforeSerial = s;
  stage.serial.ForgetToast();
  auto* serial =
      stage.serial.Form<UI::COMSettingForm>(UI::COMSettingForm::kFormId, [] { return new UI::COMSettingForm(); });
  serial->portField->SetText(Velmar::ToWide(a));
  serial->baudField->SetText(Velmar::ToWide(b));
  if (serial->Save()) {
    Check(Ranges::kComPort.Holds(s.comPort) && Velmar::COMBase::SupportsBaudRate(s.comBaudRate) && s.posDev == 2);
  } else {
    Check(!stage.serial.Toast().empty() && s.comPort == beforeSerial.comPort &&
          s.comBaudRate == beforeSerial.comBaudRate && s.posDev == beforeSerial.posDev);
  }
}

void Boarding(Stage& stage, const std::vector<std::string>& texts) {
  AppSettings& s = AppSettings::Instance();
  const AppSettings before = s;
  stage.board.ForgetToast();
  UI::BoardSetting* form = stage.boardForm;
  UI::EditView* fields[] = {form->length, form->width, form->toPort, form->toStern, form->draught};
  for (size_t i = 0; i < 5; ++i) fields[i]->editView->SetText(texts[i]);
  if (form->Accept() == -1) {
    Check(!stage.board.Toast().empty() && s.length == before.length && s.width == before.width &&
          s.left == before.left && s.trail == before.trail && s.draughtMm == before.draughtMm);
  } else {
    Check(Ranges::kShipLengthDm.Holds(s.length) && Ranges::kShipWidthDm.Holds(s.width) &&
          Ranges::kToPortDm.Holds(s.left) && Ranges::kToSternDm.Holds(s.trail) &&
          Ranges::kDraughtMm.Holds(s.draughtMm));
  }
}

uint16_t FixedHeading() NO_THREAD_SAFETY_ANALYSIS {
  Velmar::MutexLock lock(Velmar::g_ownShip.mutex);
  return Velmar::g_ownShip.fixedHeading;
}

void Heading(Stage& stage, const std::string& text) {
  const uint16_t before = FixedHeading();
  stage.heading.ForgetToast();
  if (UI::ApplyHeadingText(text)) {
    Check(FixedHeading() <= 35900 && UI::HeadingHundredths(text) == FixedHeading());
  } else {
    Check(FixedHeading() == before && !stage.heading.Toast().empty());
  }
}

void ScreenSize(const std::string& text) {
  float inches = -1;
  if (UI::AcceptScreenSize(Velmar::SettingsStore(), Velmar::ToWide(text), &inches) == UI::ScreenSizeAnswer::kStored) {
    Check(Ranges::kScreenSizeInches.Holds(inches));
  }
}

void Meeting(Stage& stage, const std::string& text) {
  const double radius = Velmar::MeetingRad;
  stage.meeting.SetSafeDistance(Velmar::ToWide(text));
  Check(Velmar::MeetingRad == radius || Ranges::kSafeDistanceNm.Holds(Velmar::MeetingRad));
}

// Whether the texts make a position the editors take.
bool TakenPosition(const std::string& lat, const std::string& lon) {
  double deg = 0;
  return Velmar::ParseLongitude(Velmar::ToWide(lon), deg) && Velmar::ParseLatitude(Velmar::ToWide(lat), deg);
}

void FillEditedLine(int32_t kind) {
  PPU::EditObject& edit = PPU::g_editObject;
  edit.Clear();
  edit.kind = kind;
  edit.enabled = true;
  for (int i = 0; i < 3; ++i) edit.points.push_back(Velmar::PointD(1000.0 * i, -500.0 * i));
  edit.selectedIndices = {1};
}

void RouteEditor(Stage& stage, const std::vector<std::string>& texts) {
  PPU::EditObject& edit = PPU::g_editObject;
  const bool position = TakenPosition(texts[0], texts[1]);

  Velmar::TheChartEditTarget() = Velmar::ChartEditTarget{1, "r"};
  FillEditedLine(PPU::kEditKindLine);
  edit.pointAttributes() = nlohmann::json::array();
  UI::BkRouteCoor& route = stage.routeEditor;
  for (auto [id, i] : {std::pair{UI::BkRouteCoor::kLatId, 0}, std::pair{UI::BkRouteCoor::kLonId, 1},
                       std::pair{UI::BkRouteCoor::kXtdId, 2}, std::pair{UI::BkRouteCoor::kSpeedId, 3}}) {
    route.field(id)->SetText(Velmar::ToWide(texts[size_t(i)]));
  }
  const std::vector<Velmar::PointD> before = edit.points;
  route.OnModify();
  const nlohmann::json& attributes = edit.pointAttributes();
  if (!position) Check(edit.points == before && attributes.empty());
  if (!attributes.empty()) {
    const nlohmann::json& element = attributes.at(1);
    Check(Ranges::kCrossTrackM.Holds(element.at("xte").get<double>()) &&
          Ranges::kWaypointSpeedKn.Holds(element.at("maxv").get<double>()));
  }
  edit.Clear();
}

void MarkEditor(Stage& stage, const std::vector<std::string>& texts) {
  PPU::EditObject& edit = PPU::g_editObject;
  const bool position = TakenPosition(texts[0], texts[1]);
  FillEditedLine(2);
  edit.id = stage.markId;
  stage.markEditor.latField()->SetText(Velmar::ToWide(texts[0]));
  stage.markEditor.lonField()->SetText(Velmar::ToWide(texts[1]));
  const std::vector<Velmar::PointD> before = edit.points;
  stage.markEditor.Modify();
  if (!position) Check(edit.points == before);
  edit.Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Stage& stage = TheStage();
  constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];
  const size_t entry = data[0] % (kRowCount + 8);
  std::vector<std::string> texts;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  while (texts.size() < 5) {
    const size_t end = rest.find('\n');
    texts.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  if (entry < kRowCount) {
    SettingsRow(stage, kRows[entry], Velmar::ToWide(texts[0]));
    return 0;
  }
  switch (entry - kRowCount) {
    case 0: Server(stage, texts[0], texts[1]); break;
    case 1: Serial(stage, texts[0], texts[1]); break;
    case 2: Boarding(stage, texts); break;
    case 3: Heading(stage, texts[0]); break;
    case 4: ScreenSize(texts[0]); break;
    case 5: Meeting(stage, texts[0]); break;
    case 6: RouteEditor(stage, texts); break;
    default: MarkEditor(stage, texts); break;
  }
  return 0;
}
