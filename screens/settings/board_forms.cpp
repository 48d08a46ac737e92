/*
 * Builds the two forms that start and end virtual boarding. BoardSetting::Build copies the picked
 * target's dimensions into labelled EditView fields; Accept turns the texts back into numbers with
 * BoardFieldValue, writes them to the shared AppSettings and the settings store, passes them to
 * the settings targets and then calls UseTargetAsOwnShip. ExitBoard makes the same call to leave,
 * and its switch decides whether the manual dimensions stay in force. Both forms are empty until
 * Build has run, which the two makers at the end see to.
 */
#include "screens/settings/board_forms.h"
#include "screens/settings/settings_pages.h"

#include <cctype>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/app_settings.h"
#include "app/settings_targets.h"
#include "app/shell_settings_targets.h"
#include "core/kv_table.h"
#include "core/mutex.h"
#include "core/text_util.h"
#include "core/value_ranges.h"
#include "nav/nav_queries.h"
#include "nav/own_ship.h"
#include "nav/target_registry.h"
#include "s52/canvas.h"
#include "ui/anchor.h"
#include "ui/closable_title.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/edit_view_ex.h"
#include "ui/form_title.h"
#include "ui/mm_anchor.h"
#include "ui/root.h"
#include "ui/switch_view.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::RootEdge;
using Velmar::uiEdgeRef;
using Velmar::uiView;

constexpr uint32_t kLengthId = 11, kWidthId = 12, kDraughtId = 13, kPortId = 14, kSternId = 15;
constexpr uint32_t kSwitchId = 20, kSwitchLabelId = 21, kHintId = 22, kOkId = 23, kCancelId = 24;
constexpr uint32_t kLabelId = 1, kFieldId = 2;
constexpr float kPadMm = 1.5f;
constexpr float kRowMm = 6;
constexpr float kHintFontMm = 3.5f;

// Shifts a zero-based index to the one-based SchemeColor, so Scheme(9) is SchemeColor(10).
Velmar::Color Scheme(int32_t zeroBased) { return SchemeColorOf(SchemeColor(zeroBased + 1)); }

void Toast(uiView* view, std::string_view text) {
  if (Velmar::uiRoot* root = view ? view->root() : nullptr) root->ShowToast(text);
}
// Hands the views over to the pack. Null entries are skipped, and a view the pack refuses is
// deleted, as nothing else owns it.
void AddAll(Velmar::uiPack& pack, std::initializer_list<uiView*> views) {
  for (uiView* v : views) {
    if (v && !pack.AddView(v)) delete v;
  }
}

void AddTitle(Velmar::uiPack& pack, const char16_t* text) {
  // The title's close acts like the cancel button. The toast comes first because it finds the root
  // through the bar, which belongs to the form about to close.
  UI::AddClosableTitle(pack, text, [](FormTitle* bar) {
    Toast(bar, "取消虚拟登船");
    CloseTopFormOf(bar);
  });
}

TextView* Button(uint32_t id, const char16_t* text, bool left) {
  auto* button = new TextView();
  button->id = id;
  button->text = text;
  button->fontSizeFactor = 0.7f;
  button->textColor = Scheme(1);
  button->backgroundColor = Scheme(10);
  button->pressedColor = Scheme(8);
  button->SetAnchor(0, MmAt(0, RootEdge(left ? 0 : 0.5f)));
  button->SetAnchor(1, MmAt(1, RootEdge(left ? 0.5f : 1)));
  button->SetAnchor(2, MmAt(1, RootEdge(1)));
  button->SetAnchor(3, MmSize(kRowMm));
  button->OnDoubleClick = Velmar::NoOperation<float, float>;
  return button;
}

// Hangs on the view with kSwitchId: it starts at the switch's right edge, and its middle is held
// level with the switch's middle, so both have to be in the same pack.
TextView* SwitchLabel(const char16_t* text) {
  auto* label = new TextView();
  label->id = kSwitchLabelId;
  label->text = text;
  label->hAlign = 0;
  label->fontSizeFactor = 1;
  label->textColor = Scheme(1);
  label->SetAnchor(0, MmAt(0, uiEdgeRef::Of(kSwitchId, 1), kPadMm));
  label->SetAnchor(1, MmAt(1, RootEdge(1), -kPadMm));
  label->SetAnchor(2, MmAt(0.5f, uiEdgeRef::Of(kSwitchId, 0.5f)));
  label->SetAnchor(3, MmSize(3.5f));
  return label;
}

void PaintPanel(uiView* self, Canvas* canvas) { Velmar::DrawViewFrame(canvas, self, Scheme(9), Velmar::Color(), 0); }

// Places one field in the left or right half of the form, under the view whose id is above. The
// stored tenths are shown as whole units by integer division, so 1234 appears as 123;
// BoardFieldValue multiplies by ten on the way back.
EditView* Field(uint32_t id, bool left, uint32_t above, const char* label, int32_t tenths) {
  auto* field = new EditView();
  field->id = id;
  field->SetAnchor(0, MmAt(0, RootEdge(left ? 0 : 0.5f), left ? kPadMm : 0));
  field->SetAnchor(1, MmAt(1, RootEdge(left ? 0.5f : 1), -kPadMm));
  field->SetAnchor(2, MmAt(0, uiEdgeRef::Of(above, 1), kPadMm));
  field->SetAnchor(3, MmSize(kRowMm));
  field->SetTexts(label, std::to_string(tenths / 10));
  return field;
}

// Dimensions in the stored units, a tenth of what the form shows. All zero stands for no target
// found.
struct Hull {
  int32_t length = 0, width = 0, left = 0, trail = 0, draught = 0;
};

// Copies the numbers while the registry's mutex is held, so the form never keeps a pointer to a
// target that another thread may change. The draught comes from a separate lookup in byMmsi and
// stays 0 when that has no entry, even if Find supplied the other four.
Hull PickedHull() {
  Velmar::TargetRegistry& registry = Velmar::g_targetRegistry;
  Hull hull;
  Velmar::MutexLock lock(registry.mutex);
  const uint32_t mmsi = registry.pickedMmsi;
  if (const Velmar::Target* t = registry.Find(mmsi)) {
    hull = {t->length, t->width, t->left, t->trail, 0};
  }
  const auto it = registry.byMmsi.find(mmsi);
  if (it != registry.byMmsi.end() && it->second) hull.draught = it->second->draught;
  return hull;
}

}  // namespace

// Reads optional white space, one optional sign and then digits, and ignores what follows them. "
// 12.7" stops at the point with whole = 12 and yields 120; "-" or "abc" has no digit and is
// refused. When a text with characters in it is refused, value is left as it was.
bool BoardFieldValue(const std::string& text, const Velmar::ValueRange& range, int32_t& value) {
  if (text.empty()) {
    value = 0;
    return range.Holds(0);
  }
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t firstDigit = i;
  int64_t whole = 0;
  // Past the range the digits that follow cannot bring it back.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Digits are still consumed but no longer added once whole exceeds the limit, which keeps it
    // far from 64-bit overflow. With a maximum of 100, "99999" stops growing at 999, and the
    // resulting 9990 fails the range test below.
    if (whole <= int64_t(range.max)) whole = whole * 10 + (text[i] - '0');
  }
  // A text that holds no number is no dimension, though an empty one is 0.
  if (i == firstDigit) return false;
  const int64_t tenths = (negative ? -whole : whole) * 10;
  // The ranges are in stored units, so the test comes after the multiplication by ten.
  if (!range.Holds(double(tenths))) return false;
  value = int32_t(tenths);
  return true;
}

// Member defaults are already set when this body runs, so the label is laid out 20 wide with a
// margin of 2. The field starts at the label's right edge, found by kLabelId, and takes the
// remaining width.
EditView::EditView() {
  Velmar::uiPack& inner = innerPack();
  labelView = new TextView();
  labelView->id = kLabelId;
  labelView->hAlign = 0;
  labelView->textColor = labelColour;
  labelView->SetAnchor(0, MmAt(0, RootEdge(0), marginMm));
  labelView->SetAnchor(1, MmSize(labelWidthMm));
  labelView->SetAnchor(2, MmAt(0, RootEdge(0)));
  labelView->SetAnchor(3, MmAt(1, RootEdge(1)));
  editView = new Velmar::uiEditViewEx();
  editView->id = kFieldId;
  editView->SetText(initialText);
  editView->SetAnchor(0, MmAt(0, uiEdgeRef::Of(kLabelId, 1)));
  editView->SetAnchor(1, MmAt(1, RootEdge(1), -marginMm));
  editView->SetAnchor(2, MmAt(0, RootEdge(0)));
  editView->SetAnchor(3, MmAt(1, RootEdge(1)));
  // The pointers are cleared when the pack refuses a view, because SetTexts and FieldText test
  // them before use.
  if (!inner.AddView(labelView)) {
    delete labelView;
    labelView = nullptr;
  }
  if (!inner.AddView(editView)) {
    delete editView;
    editView = nullptr;
  }
}

EditView::~EditView() = default;

void EditView::SetTexts(const std::string& labelUtf8, const std::string& valueUtf8) {
  labelText = labelUtf8;
  valueText = valueUtf8;
  if (labelView) labelView->text = Velmar::ToWide(labelUtf8);
  if (editView) editView->SetText(valueUtf8);
}

std::string EditView::FieldText() const { return editView ? editView->GetText() : "0"; }

BoardSetting::~BoardSetting() = default;

// Fields are chained by id: length, width and draught down the left half, the port and stern
// distances down the right. Each one names the view above it, so a change of order means changing
// those ids too.
void BoardSetting::Build() {
  const Hull hull = PickedHull();
  Velmar::uiPack& inner = innerPack();
  AddTitle(inner, u"虚拟登船设置");
  length = Field(kLengthId, true, FormTitle::kDefaultId, "船长(米)", hull.length);
  width = Field(kWidthId, true, kLengthId, "船宽(米)", hull.width);
  draught = Field(kDraughtId, true, kWidthId, "吃水(厘米)", hull.draught);
  toPort = Field(kPortId, false, FormTitle::kDefaultId, "左舷距(米)", hull.left);
  toStern = Field(kSternId, false, kPortId, "船尾距(米)", hull.trail);
  AddAll(inner, {length, width, draught, toPort, toStern});
  uint32_t above = kDraughtId;
  // Without a position device there is no switch: aisGps stays null, Accept passes false for it,
  // and the hint hangs directly under the draught field instead of under the switch.
  if (Velmar::AppSettings::Instance().posDev != 0) {
    aisGps = new Velmar::uiSwitch();
    aisGps->id = kSwitchId;
    aisGps->SetAnchor(0, MmAt(0, RootEdge(0), kPadMm));
    aisGps->SetAnchor(1, MmSize(6));
    aisGps->SetAnchor(2, MmAt(0, uiEdgeRef::Of(kDraughtId, 1), kPadMm));
    aisGps->SetAnchor(3, MmSize(3.5f));
    aisGps->OnClick = [this](uiView*, float, float) { aisGps->on = !aisGps->on; };
    AddAll(inner, {aisGps, SwitchLabel(u"使用AIS+GPS")});
    above = kSwitchId;
  }
  auto* hint = new uiView();
  hint->id = kHintId;
  hint->SetAnchor(0, MmAt(0, RootEdge(0), kPadMm));
  hint->SetAnchor(1, MmAt(1, RootEdge(1), -kPadMm));
  hint->SetAnchor(2, MmAt(0, uiEdgeRef::Of(above, 1), kPadMm));
  hint->SetAnchor(3, MmAt(1, RootEdge(1), -5));
  hint->OnDraw = [](uiView* v, Canvas* c) {
    // Dividing by the root's scale turns the font size from millimetres into drawing units; the
    // default scale stands in while the view has no root.
    const float scale = v->root() ? v->root()->scale : Velmar::kUiDefaultScale;
    c->SetFont(u"Consolas", kHintFontMm / scale, false, false);
    c->SetTextColor(Scheme(3));
    // Wrapped over the lines of the box, not cut to one.
    c->SetTextAlign(0);
    c->SetTextVAlign(0);
    c->SetTextEllipsis(false);
    const Velmar::RectF& f = v->frame;
    c->DrawTextInRect(f.left, f.top, f.right - f.left, f.bottom - f.top,
                      u"提示：该数据来自AIS，是AIS接收机通过无线方式采集，数据有可能延迟或丢失，请核对后谨慎使用！"
                      u"您也可以根据实际情况进行修改。");
  };
  TextView* ok = Button(kOkId, u"确定", true);
  ok->OnClick = [this](uiView*, float, float) { Accept(); };
  TextView* cancel = Button(kCancelId, u"取消", false);
  cancel->OnClick = [](uiView* v, float, float) {
    Toast(v, "取消虚拟登船");
    CloseTopFormOf(v);
  };
  AddAll(inner, {hint, ok, cancel});
}

// Works in two passes. All five fields are checked before anything is written, so a refused one
// leaves settings and store as they were, and only the first refusal is shown.
int BoardSetting::Accept() {
  struct Check {
    EditView* field;
    const Velmar::ValueRange& range;
  };
  // The order here fixes the meaning of values[]: the store keys and the assignments to the
  // settings below follow the same order, with the draught last, and must be changed together with
  // it.
  const Check checks[] = {{length, Velmar::Ranges::kShipLengthDm},
                          {width, Velmar::Ranges::kShipWidthDm},
                          {toPort, Velmar::Ranges::kToPortDm},
                          {toStern, Velmar::Ranges::kToSternDm},
                          {draught, Velmar::Ranges::kDraughtMm}};
  int32_t values[5] = {};
  for (int i = 0; i < 5; ++i) {
    const std::string text = checks[i].field ? checks[i].field->FieldText() : "0";
    if (!BoardFieldValue(text, checks[i].range, values[i])) {
      Toast(this, checks[i].range.refusal);
      return -1;
    }
  }
  Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  s.manual = true;
  const char* keys[] = {"Length", "Width", "Left", "Trail", "Draught"};
  // With the store closed the new dimensions still apply, but only in the settings held in memory.
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) {
    for (int i = 0; i < 5; ++i) store->Set(keys[i], std::to_string(values[i]));
    store->Set("Manual", "1");
  }
  s.length = values[0];
  s.width = values[1];
  s.left = values[2];
  s.trail = values[3];
  s.draughtMm = values[4];
  Velmar::SettingsTargets& targets = Velmar::ShellSettingsTargets();
  targets.SetOwnDraught(uint16_t(values[4]));
  targets.SetManualDimensions(s.manual);
  targets.SetOwnShipDimensions(s.length, s.width, s.left, s.trail);
  // The targets already have the confirmed dimensions when boarding is tried. A missing AIS+GPS
  // switch counts as off.
  const int result = Velmar::UseTargetAsOwnShip(true, aisGps && aisGps->on);
  // Only success closes the form; after a failure it stays open and can be confirmed again. The
  // result is a local, so returning it reads nothing from the closed form.
  if (result == Velmar::kBoarded) {
    Toast(this, "虚拟登船成功");
    CloseTopFormOf(this);
  } else {
    Toast(this, result == Velmar::kNoPickedTarget ? "虚拟登船失败，该船已删除" : "虚拟登船失败，该船已超过1分钟未更新");
  }
  return result;
}

ExitBoard::~ExitBoard() = default;

void ExitBoard::Build() {
  Velmar::uiPack& inner = innerPack();
  AddTitle(inner, u"退出虚拟登船");
  keepDimensions = new Velmar::uiSwitch();
  keepDimensions->id = kSwitchId;
  keepDimensions->SetAnchor(0, MmAt(0, RootEdge(0), 3));
  keepDimensions->SetAnchor(1, MmSize(7));
  keepDimensions->SetAnchor(2, MmAt(0.5f, RootEdge(0.5f)));
  keepDimensions->SetAnchor(3, MmSize(4));
  keepDimensions->OnClick = [this](uiView*, float, float) { keepDimensions->on = !keepDimensions->on; };
  TextView* ok = Button(kOkId, u"确定", true);
  ok->OnClick = [this](uiView*, float, float) { Accept(); };
  TextView* cancel = Button(kCancelId, u"取消", false);
  cancel->OnClick = [](uiView* v, float, float) {
    Toast(v, "取消退出虚拟登船");
    CloseTopFormOf(v);
  };
  AddAll(inner, {keepDimensions, SwitchLabel(u"保存手动设置的船舶尺寸"), ok, cancel});
}

// Leaves boarding and sets the manual flag from the switch, in the settings, the targets and the
// store alike. The stored length, width and other dimensions are not touched here; only "Manual"
// changes. Closing comes last because the toast needs the form's root.
void ExitBoard::Accept() {
  Velmar::AppSettings& s = Velmar::AppSettings::Instance();
  s.manual = keepDimensions && keepDimensions->on;
  Velmar::UseTargetAsOwnShip(false, false);
  Velmar::ShellSettingsTargets().SetManualDimensions(s.manual);
  Toast(this, "退出虚拟登船");
  if (Velmar::KvTable* store = SettingsStoreIfOpen()) store->Set("Manual", s.manual ? "1" : "0");
  CloseTopFormOf(this);
}

// Returns a new form that the caller has to take over. It is 100 wide and 60 high, centred across,
// with its middle at 45% of the height and so slightly above the centre.
Velmar::uiForm* MakeBoardSetting() {
  auto* form = new BoardSetting();
  form->SetAnchor(0, MmAt(0.5f, RootEdge(0.5f)));
  form->SetAnchor(1, MmSize(100));
  form->SetAnchor(2, MmAt(0.5f, RootEdge(0.45f)));
  form->SetAnchor(3, MmSize(60));
  form->beforePaint = PaintPanel;
  form->Build();
  return form;
}

// Same steps as MakeBoardSetting for a smaller form, 70 by 40, centred both ways.
Velmar::uiForm* MakeExitBoard() {
  auto* form = new ExitBoard();
  form->SetAnchor(0, MmAt(0.5f, RootEdge(0.5f)));
  form->SetAnchor(1, MmSize(70));
  form->SetAnchor(2, MmAt(0.5f, RootEdge(0.5f)));
  form->SetAnchor(3, MmSize(40));
  form->beforePaint = PaintPanel;
  form->Build();
  return form;
}

}  // namespace UI
