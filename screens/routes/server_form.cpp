/*
 * Shows two text fields filled from the application settings and takes their contents back on
 * confirmation. The constructor builds the views and wires the buttons: one closes the form, the
 * other runs Save. Save checks both texts before it writes anything, then updates the settings
 * object, the row that opened the form and the settings store, calls onSaved and closes the form
 * last. Views are anchored to each other by id, from the title down to the buttons, so changing an
 * id or removing a view also moves those that hang from it.
 */
#include "screens/routes/server_form.h"

#include <string>
#include <string_view>

#include "app/app_settings.h"
#include "core/kv_table.h"
#include "core/server_address.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "s52/canvas.h"
#include "screens/routes/modal_form_parts.h"
#include "ui/anchor.h"
#include "ui/closable_title.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/mm_anchor.h"
#include "ui/root.h"
#include "ui/selection_form.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::RootEdge;
using Velmar::uiEdgeRef;
using Velmar::uiView;

constexpr uint32_t kFormId = 1000;
constexpr uint32_t kHostLabelId = 1;
constexpr uint32_t kPortLabelId = 2;
constexpr uint32_t kHostFieldId = 3;
constexpr uint32_t kPortFieldId = 4;
constexpr uint32_t kOkId = 5;
constexpr uint32_t kCancelId = 6;
constexpr int32_t kFieldLimit = 20;
constexpr float kFieldFontMm = 3.5f;
constexpr float kTextInsetPx = 5;
constexpr uint32_t kBackgroundWord = 0xe83b494b;
constexpr uint32_t kLabelWord = 0xc8c8c8c8;
constexpr uint32_t kFieldWord = 0xff505050;
constexpr uint32_t kTextWord = 0xe8ffffff;
constexpr uint32_t kPlaceholderWord = 0xc8808080;

TextView* Label(uint32_t id, const char16_t* text) {
  auto* label = new TextView();
  label->id = id;
  label->text = text;
  label->textColor = ColorFromWord(kLabelWord);
  label->SetAnchor(0, MmAt(0, RootEdge(0)));
  label->SetAnchor(1, MmAt(1, RootEdge(0.3f)));
  // The host label hangs 3 units below the title and a label with another id 3 units below the
  // host label, so the port label needs the host label in the same pack.
  label->SetAnchor(
      2, MmAt(0, id == kHostLabelId ? uiEdgeRef::Of(FormTitle::kDefaultId, 1) : uiEdgeRef::Of(kHostLabelId, 1), 3));
  label->SetAnchor(3, MmSize(6));
  return label;
}

// The field's own look: frame while not edited, then text or placeholder.
void PaintField(uiView* view, Canvas* canvas, const char16_t* placeholder) {
  // The cast relies on this painter being installed by Field alone, on views it has just created
  // as uiEditView.
  auto* field = static_cast<Velmar::uiEditView*>(view);
  const Velmar::RectF& f = field->frame;
  if (f.right <= f.left || f.bottom <= f.top) return;
  Velmar::DrawViewFrame(canvas, field, field->backgroundColor, Velmar::Color(), 0);
  if (!field->IsEditing()) {
    canvas->SetStrokeColor(ColorFromWord(kTextWord));
    canvas->SetStrokeWidth(1);
    canvas->DrawRect(f, 1);
  }
  const float scale = field->root() ? field->root()->scale : Velmar::kUiDefaultScale;
  canvas->SetFont(u"Consolas", field->fontSizeMm / scale, false, false);
  const bool empty = field->text.empty();
  canvas->SetTextColor(ColorFromWord(empty ? kPlaceholderWord : kTextWord));
  Velmar::DrawAlignedText(canvas, empty ? std::u16string_view(placeholder) : std::u16string_view(field->text),
                          Velmar::RectF{f.left + kTextInsetPx, f.top, f.right, f.bottom}, 0, 2, false);
}

Velmar::uiEditView* Field(uint32_t id, uint32_t label, std::u16string text, const char16_t* placeholder) {
  auto* field = new Velmar::uiEditView();
  field->id = id;
  field->backgroundColor = ColorFromWord(kFieldWord);
  field->textColor = ColorFromWord(kTextWord);
  field->fontSizeMm = kFieldFontMm;
  field->textLimit = kFieldLimit;
  field->text = std::move(text);
  field->SetAnchor(0, MmAt(0, uiEdgeRef::Of(label, 1)));
  field->SetAnchor(1, MmAt(1, RootEdge(1), -5));
  // The field's middle is tied to the label's middle, so moving a label moves its field along.
  field->SetAnchor(2, MmAt(0.5f, uiEdgeRef::Of(label, 0.5f)));
  field->SetAnchor(3, MmSize(6));
  // The pointer itself is captured, so the placeholder must outlive the field; the constructor
  // passes string literals.
  field->OnDraw = [placeholder](uiView* v, Canvas* c) { PaintField(v, c, placeholder); };
  return field;
}

}  // namespace

ServerForm::ServerForm(SelectionTarget* row) : serverRow(row) {
  Velmar::uiPack& inner = FrameModalForm(*this, kFormId, 60, 38, ColorFromWord(kBackgroundWord), u"服务器设置");
  const Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  hostField = Field(kHostFieldId, kHostLabelId, Velmar::ToWide(s.wifiHost), u"请输入服务器地址");
  portField = Field(kPortFieldId, kPortLabelId, Velmar::ToWide(std::to_string(s.wifiPort)), u"请输入服务器端口");
  TextView* cancel = MakeEntryButton(kCancelId, u"取消");
  TextView* ok = MakeEntryButton(kOkId, u"确定");
  PlaceOkCancel(*ok, *cancel, kPortFieldId, 3);
  cancel->OnClick = [](uiView* v, float, float) { CloseTopFormOf(v); };
  ok->OnClick = [this](uiView*, float, float) { Save(); };
  for (TextView* b : {cancel, ok}) b->OnDoubleClick = Velmar::NoOperation<float, float>;
  for (uiView* v : std::initializer_list<uiView*>{Label(kHostLabelId, u"服务器"), hostField,
                                                  Label(kPortLabelId, u"端口"), portField, cancel, ok}) {
    if (!inner.AddView(v)) delete v;
  }
}

bool ServerForm::Save() {
  std::string host = Velmar::ToNarrow(hostField ? hostField->text : u"");
  // Blanks around the host are dropped before the check, so the stored host and the row text do
  // not contain them. The port text is passed on as typed.
  Velmar::TrimLeft(host, Velmar::kWhitespace);
  Velmar::TrimRight(host, Velmar::kWhitespace);
  const std::string portText = Velmar::ToNarrow(portField ? portField->text : u"");
  // Not a whole number in range: no port, which the rule refuses.
  const int64_t port = Velmar::WholeNumberIn(portText, Velmar::Ranges::kTcpPort).value_or(0);
  Velmar::ServerAddress source;
  std::string why;
  const std::string_view refusal = Velmar::TcpSourceRefusal(host, port, source, why);
  // An empty refusal means the pair is usable. This is the last exit before the settings change.
  if (!refusal.empty()) {
    if (Velmar::uiRoot* r = root()) r->ShowToast(refusal);
    return false;
  }
  Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  s.wifiHost = host;
  // The narrowing loses nothing: the port passed the TCP port range, or was 0 and has been
  // refused.
  s.wifiPort = int32_t(port);
  // Host "boat" with port 2000 makes the row read "boat:2000".
  if (serverRow) serverRow->SetValueText(Velmar::ToWide(host + ":" + std::to_string(s.wifiPort)));
  s.posDev = 1;
  Velmar::KvTable& store = Velmar::SettingsStore();
  // A closed store is passed over without an error: the new values are then in the settings object
  // alone, and Save still returns true.
  if (store.IsOpen()) {
    store.Set("PosDev", "1");
    store.Set("WifiHost", s.wifiHost);
    store.Set("WifiPort", std::to_string(s.wifiPort));
  }
  // Runs after the settings are written, so the handler reads the new server, and while the form
  // still exists. The copy keeps the function alive if the handler replaces onSaved.
  if (onSaved) {
    auto saved = onSaved;
    saved();
  }
  // Closing comes last because it may end this form's life; no member is touched after it.
  CloseTopFormOf(this);
  return true;
}

}  // namespace UI
