/*
 * Edits the stored port and baud rate of the serial positioning device, with a second form that
 * lists the machine's ports. The main form's views are anchored to each other by id and go into
 * the inner pack at the end of the constructor. Choosing a listed port only rewrites the port
 * field, so nothing is stored until Save runs. Save passes both texts through Refusal, then
 * updates the running settings, the key store and the caller's callback in that order, and closes
 * the form last.
 */
#include "screens/settings/com_setting_form.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_settings.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "nav/com_thread.h"
#include "nav/serial_port.h"
#include "s52/canvas.h"
#include "screens/settings/form_parts.h"
#include "ui/closable_title.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "ui/text_list.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::uiView;

constexpr uint32_t kRoot = Velmar::kUiRootGroupId;
constexpr uint32_t kPortLabelId = 1;
constexpr uint32_t kBaudLabelId = 2;
constexpr uint32_t kBackgroundWord = 0xe83b494b;
constexpr uint32_t kFieldWord = 0xff505050;
constexpr uint32_t kTextWord = 0xe8ffffff;
constexpr uint32_t kHintWord = 0xc8808080;
constexpr uint32_t kListMaskWord = 0x503c3c3c;
constexpr int32_t kFieldLimit = 20;
constexpr float kFieldFontMm = 3.5f;
constexpr int32_t kPosDevSerial = 2;
// Length of "COM", the part of a port name that is cut off before the number goes into the field.
constexpr size_t kComPrefix = 3;

// The paint handler keeps only the pointer to the hint, so the hint must outlive the field; the
// callers pass string literals. The look's fill stays all zero, which makes PaintFormField skip
// the fill step.
Velmar::uiEditView* Field(uint32_t id, int32_t value, const char16_t* hint) {
  auto* field = new Velmar::uiEditView();
  field->id = id;
  field->backgroundColor = ColorFromWord(kFieldWord);
  field->textColor = ColorFromWord(kTextWord);
  field->fontSizeMm = kFieldFontMm;
  field->textLimit = kFieldLimit;
  field->text = Velmar::ToWide(std::to_string(value));
  field->OnDraw = [hint](uiView* v, Canvas* c) {
    FieldLook look;
    look.frame = ColorFromWord(kTextWord);
    look.text = ColorFromWord(kTextWord);
    look.hint = ColorFromWord(kHintWord);
    PaintFormField(static_cast<Velmar::uiEditView*>(v), c, hint, look);
  };
  return field;
}

// The list belongs to the root only once OpenForm returns true; until then it must be deleted
// here. The target pointer is handed on without ownership, so the field has to live as long as the
// list can be tapped.
void OpenPortList(uiView* button, Velmar::uiEditView* target) {
  Velmar::uiRoot* root = button->root();
  if (!root) return;
  auto* list = new EnumComForm(target);
  if (!root->OpenForm(list, ColorFromWord(kListMaskWord), true)) delete list;
}

}  // namespace

COMSettingForm::COMSettingForm() {
  id = kFormId;
  SetLeftAnchor(FormAt(0.5f, kRoot, 0.5f));
  SetWidth(FormSize(60));
  SetTopAnchor(FormAt(0.5f, kRoot, 0.45f));
  SetHeight(FormSize(38));
  Velmar::uiPack& inner = innerPack();
  inner.rootGroup().OnDraw = [](uiView* v, Canvas* c) {
    Velmar::DrawViewFrame(c, v, ColorFromWord(kBackgroundWord), Velmar::Color(), 0);
  };

  UI::AddClosableTitle(inner, u"串口设置", [](FormTitle* bar) { CloseTopFormOf(bar); });

  TextView* portLabel = MakeFormLabel(kPortLabelId, u"端口");
  portLabel->SetLeftAnchor(FormAt(0, kRoot, 0));
  portLabel->SetRightAnchor(FormAt(1, kRoot, 0.3f));
  portLabel->SetTopAnchor(FormAt(0, FormTitle::kDefaultId, 1, 3));
  portLabel->SetHeight(FormSize(6));

  const Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  portField = Field(kPortFieldId, s.comPort, u"请输入端口号，例如：1");
  portField->SetLeftAnchor(FormAt(0, kPortLabelId, 1));
  // In a group 60 wide the label ends at 18, this field runs from 18 to 42 and the choose button
  // from 44 to 55. Changing the -18 here moves the button's left edge too, because that edge hangs
  // on this field.
  portField->SetRightAnchor(FormAt(1, kRoot, 1, -18));
  portField->SetTopAnchor(FormAt(0, kPortLabelId, 0));
  portField->SetHeight(FormSize(6));

  TextView* choose = MakeFormButton(kChooseId, u"选择");
  choose->SetLeftAnchor(FormAt(0, kPortFieldId, 1, 2));
  choose->SetRightAnchor(FormAt(1, kRoot, 1, -5));
  choose->SetTopAnchor(FormAt(0, kPortFieldId, 0));
  choose->SetHeight(FormSize(6));
  // The handler reads portField through the form at the moment of the tap, so it may be set up
  // before the field is in the pack.
  choose->OnClick = [this](uiView* v, float, float) { OpenPortList(v, portField); };

  TextView* baudLabel = MakeFormLabel(kBaudLabelId, u"波特率");
  baudLabel->SetLeftAnchor(FormAt(0, kRoot, 0));
  baudLabel->SetRightAnchor(FormAt(1, kRoot, 0.3f));
  baudLabel->SetTopAnchor(FormAt(0, kPortLabelId, 1, 3));
  baudLabel->SetHeight(FormSize(6));

  baudField = Field(kBaudFieldId, s.comBaudRate, u"请输入波特率，例如：8192");
  baudField->SetLeftAnchor(FormAt(0, kBaudLabelId, 1));
  baudField->SetRightAnchor(FormAt(1, kRoot, 1, -5));
  baudField->SetTopAnchor(FormAt(0.5f, kBaudLabelId, 0.5f));
  baudField->SetHeight(FormSize(6));

  TextView* cancel = MakeFormButton(kCancelId, u"取消");
  cancel->SetLeftAnchor(FormAt(0, kRoot, 1, -16.5f));
  cancel->SetRightAnchor(FormAt(1, kRoot, 1, -5.5f));
  cancel->SetTopAnchor(FormAt(0, kBaudFieldId, 1, 3));
  cancel->SetHeight(FormSize(6));
  cancel->OnClick = [](uiView* v, float, float) { CloseTopFormOf(v); };

  TextView* ok = MakeFormButton(kOkId, u"确定");
  // Placed from the cancel button leftwards: in a group 60 wide cancel runs from 43.5 to 54.5 and
  // this button from 30 to 41.5.
  ok->SetLeftAnchor(FormAt(0, kCancelId, 0, -13.5f));
  ok->SetRightAnchor(FormAt(1, kCancelId, 0, -2));
  ok->SetTopAnchor(FormAt(0.5f, kCancelId, 0.5f));
  ok->SetHeight(FormSize(6));
  ok->OnClick = [this](uiView*, float, float) { Save(); };

  // The pack owns a view only when AddView accepts it; a refused one is deleted here.
  for (uiView* v : std::initializer_list<uiView*>{portLabel, portField, choose, baudLabel, baudField, cancel, ok}) {
    if (!inner.AddView(v)) delete v;
  }
}

COMSettingForm::~COMSettingForm() { onSaved = nullptr; }

// The port is judged first, so when both texts are bad the port's reason is the one returned. The
// two outputs are written only after both checks pass; on a refusal they keep their old values.
std::string_view COMSettingForm::Refusal(std::u16string_view portText, std::u16string_view baudText, int32_t& port,
                                         int32_t& baud) {
  const std::optional<int64_t> portNumber = Velmar::WholeNumberIn(Velmar::ToNarrow(portText), Velmar::Ranges::kComPort);
  if (!portNumber) return Velmar::Ranges::kComPort.refusal;
  const std::optional<int64_t> baudRate = Velmar::WholeNumberIn(Velmar::ToNarrow(baudText), Velmar::Ranges::kBaudRate);
  // The order matters: the rate is dereferenced only when there is one. A number inside the range
  // that the serial port does not support gets the same refusal text as one outside it.
  if (!baudRate || !Velmar::COMBase::SupportsBaudRate(*baudRate)) return Velmar::Ranges::kBaudRate.refusal;
  port = int32_t(*portNumber);
  baud = int32_t(*baudRate);
  return {};
}

// A missing field is read as an empty text. Without a root the toast is dropped, but the save is
// still refused.
bool COMSettingForm::Save() {
  int32_t port = 0, baud = 0;
  const std::string_view refusal =
      Refusal(portField ? std::u16string_view(portField->text) : std::u16string_view(),
              baudField ? std::u16string_view(baudField->text) : std::u16string_view(), port, baud);
  if (!refusal.empty()) {
    if (Velmar::uiRoot* r = root()) r->ShowToast(refusal);
    return false;
  }
  Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  s.comPort = port;
  s.comBaudRate = baud;
  s.posDev = kPosDevSerial;
  Velmar::KvTable& store = Velmar::SettingsStore();
  // With a closed store the new values live only in the running settings, and the save still
  // counts as done.
  if (store.IsOpen()) {
    store.Set("PosDev", std::to_string(kPosDevSerial));
    store.Set("ComPort", std::to_string(port));
    store.Set("ComBaudRate", std::to_string(baud));
  }
  if (onSaved) {
    // The copy keeps the running callback alive even if it replaces onSaved. It receives, for
    // example, "COM3 : 9600".
    auto saved = onSaved;
    saved("COM" + std::to_string(port) + " : " + std::to_string(baud));
  }
  CloseTopFormOf(this);
  return true;
}

EnumComForm::EnumComForm(Velmar::uiEditView* targetField) : target(targetField) {
  id = kFormId;
  SetLeftAnchor(FormAt(0.5f, kRoot, 0.5f));
  SetWidth(FormSize(30));
  SetTopAnchor(FormAt(0.5f, kRoot, 0.45f));
  SetHeight(FormSize(50));
  list = new Velmar::uiTextList();
  list->id = kListId;
  list->SetLeftAnchor(FormAt(0, kRoot, 0));
  list->SetRightAnchor(FormAt(1, kRoot, 1));
  list->SetTopAnchor(FormAt(0, kRoot, 0));
  list->SetBottomAnchor(FormAt(1, kRoot, 1));
  std::vector<Velmar::SerialPortInfo> ports;
  // A folder that cannot be read leaves only "取消".
  if (!Velmar::EnumerateComPorts(ports)) ports.clear();
  Velmar::uiTextListModel* model = list->textModel();
  model->rows.reserve(ports.size() + 1);
  model->rows.push_back("取消");
  for (const Velmar::SerialPortInfo& port : ports) model->rows.push_back(port.name);
  model->OnItemClick = [this](Velmar::uiTextList*, uint32_t, const std::string& item) { Choose(item); };
  // The rows are filled in before this, and Reload runs only for a list that the pack accepted. A
  // refused list is deleted and the pointer cleared, so that no one uses it later.
  if (innerPack().AddView(list)) {
    list->Reload();
  } else {
    delete list;
    list = nullptr;
  }
}

EnumComForm::~EnumComForm() = default;

// "com12" has five bytes and its head becomes "COM", so "12" goes into the field. A bare "COM" is
// too short and changes nothing. "取消" is six bytes in UTF-8 and passes the length check, but its
// first three bytes are not "COM", so the list just closes. The rest is not checked for digits
// here; Refusal judges it on saving.
void EnumComForm::Choose(const std::string& itemUtf8) {
  if (target && itemUtf8.size() > kComPrefix) {
    std::string head = itemUtf8.substr(0, kComPrefix);
    for (char& c : head) c = char(Velmar::ToUpperAscii(static_cast<unsigned char>(c)));
    if (head == "COM") target->SetText(Velmar::ToWide(itemUtf8.substr(kComPrefix)));
  }
  CloseTopFormOf(this);
}

}  // namespace UI
