/*
 * Builds one form with two uses: an about page with a version check, and a user agreement that
 * must be accepted or refused. The constructor places the form, lets Build create the title, list,
 * footer and buttons, and then reads the styled paragraphs from a module resource. Text rows are
 * made later, in the list's layout handler, because their height depends on the list's width.
 * Accepting stores the "Agreement" flag, which OpenAgreementUnlessAccepted checks before it shows
 * the form.
 */
#include "screens/info/about_form.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>

#include "app/main_dialog.h"
#include "app/program_version.h"
#include "core/kv_table.h"
#include "core/module_resource.h"
#include "core/string_constants.h"
#include "core/text_util.h"
#include "net/task_manager.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/info/self_update.h"
#include "screens/routes/modal_form_parts.h"
#include "ui/anchor.h"
#include "ui/closable_title.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/list.h"
#include "ui/mm_anchor.h"
#include "ui/resource_image.h"
#include "ui/root.h"
#include "ui/text_view.h"
#include "ui/view_list.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::MmAt;
using Velmar::MmSize;
using Velmar::RootEdge;
using Velmar::uiEdgeRef;
using Velmar::uiLength;
using Velmar::uiView;

constexpr uint32_t kBackgroundWord = 0xe83b494b;
constexpr uint32_t kMaskWord = 0x50000000;
constexpr float kUnitsPerPx = 0.2f;
constexpr uint32_t kLogoId = 178;

// Two hexadecimal digits per byte, high first; a trailing odd digit and
// anything after a non-digit are dropped.
std::vector<uint8_t> HexBytes(const std::string& text) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return {};
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

// Text gives opaque white when empty, and the default Color unless it decodes to exactly three
// bytes: "ff8000" becomes (255, 128, 0).
Velmar::Color ColourOf(const std::string& text) {
  if (text.empty()) return Velmar::Color(255, 255, 255, 255);
  const std::vector<uint8_t> bytes = HexBytes(text);
  return bytes.size() == 3 ? Velmar::Color(bytes[0], bytes[1], bytes[2], 255) : Velmar::Color();
}

// Reads one style object; a key of the wrong type throws as the document
// reader expects.
AboutForm::TextStyle ReadStyle(const nlohmann::json& object) {
  AboutForm::TextStyle style;
  // Only a JSON float counts: 12.0 sets the size, while the integer 12 leaves the default.
  if (const auto it = object.find("fontsize"); it != object.end() && it->is_number_float()) {
    style.fontSize = it->get<float>();
  }
  // The comparison is exact, so "Yes" or "true" means not bold. A value that is not a string
  // throws, which ends the reading in ReadDocument.
  if (const auto it = object.find("bold"); it != object.end()) style.bold = it->get<std::string>() == "yes";
  if (const auto it = object.find("color"); it != object.end()) style.color = ColourOf(it->get<std::string>());
  // An unknown word matches none of the cases and keeps the default alignment, as it does for
  // valign below.
  if (const auto it = object.find("halign"); it != object.end()) {
    const std::string word = it->get<std::string>();
    if (word == "left") style.hAlign = 3;
    if (word == "center") style.hAlign = 1;
    if (word == "right") style.hAlign = 2;
  }
  if (const auto it = object.find("valign"); it != object.end()) {
    const std::string word = it->get<std::string>();
    if (word == "top") style.vAlign = 3;
    if (word == "middle") style.vAlign = 2;
    if (word == "bottom") style.vAlign = 1;
  }
  if (const auto it = object.find("text"); it != object.end()) style.text = it->get<std::string>();
  return style;
}

// Shared by RebuildRows and PaintRow, so that a row is measured with the same font and alignment
// it is painted with. A font change made in only one of them would give rows of the wrong height.
void SetTextStyle(Canvas* canvas, const AboutForm::TextStyle& style) {
  canvas->SetFont(Velmar::Str::kFontConsolas, style.fontSize, false, style.bold);
  canvas->SetTextAlign(style.hAlign);
  canvas->SetTextVAlign(style.vAlign);
}

void PaintRow(uiView* row, Canvas* canvas, const AboutForm::TextStyle& style) {
  const Velmar::RectF& f = row->frame;
  // The comparisons are negated so that a NaN edge is rejected along with an empty or reversed
  // frame.
  if (!canvas || !(f.right > f.left) || !(f.bottom > f.top)) return;
  SetTextStyle(canvas, style);
  canvas->SetTextColor(style.color);
  canvas->DrawTextInRect(f.left, f.top, f.right - f.left, f.bottom - f.top, Velmar::ToWide(style.text));
}

void PaintFooter(uiView* footer, Canvas* canvas) {
  const Velmar::RectF& f = footer->frame;
  if (!canvas || !(f.right > f.left) || !(f.bottom > f.top)) return;
  Velmar::Image* logo = Velmar::ImageFromResource(kLogoId, u"PNG");
  // Without a usable logo the text is left out too, since its place and size derive from the logo
  // box. The height check also guards the division below.
  if (!logo || logo->width <= 0 || logo->height <= 0) return;
  // RootScale is units per pixel, so this is pixels per unit. At 0.2 a unit is 5 pixels and the
  // box 30 pixels high; a logo twice as wide as high then takes 60 pixels across.
  const float unit = 1.0f / footer->RootScale();
  const float boxH = 6 * unit;
  const float boxW = boxH * float(logo->width) / float(logo->height);
  const float top = (f.top + f.bottom - boxH) / 2;
  const Velmar::RectF box{f.left + 2 * unit, top, f.left + 2 * unit + boxW, top + boxH};
  canvas->DrawImage(*logo, box, Velmar::RectI{0, 0, logo->width, logo->height}, 1);
  canvas->SetTextColor(ColorFromWord(0xe8ffffff));
  canvas->SetFont(Velmar::Str::kFontConsolas, boxH / 2, false, true);
  // In the numbering of ReadStyle, 3 is left and, for the vertical setting, 2 is middle.
  canvas->SetTextAlign(3);
  canvas->SetTextVAlign(2);
  const std::u16string text = AboutForm::FooterText(Velmar::GetProgramVersion());
  const Velmar::RectF size = canvas->MeasureText(0, 0, text);
  // The rectangle is one unit wider than the measured text and starts one unit right of the logo.
  canvas->DrawTextInRect(box.right + unit, box.top, size.right - size.left + unit, boxH, text);
}

// Rebuilds the rows from the styles, each as high as its wrapped text.
void RebuildRows(Velmar::uiViewList* list, const std::vector<AboutForm::TextStyle>& styles) {
  // TakeItems hands over the old rows, and they are deleted here. This comes before the early
  // returns, so a list that is too small or has no styles ends up empty.
  std::vector<uiView*> old;
  list->TakeItems(old);
  for (uiView* v : old) delete v;
  const float w = list->frame.right - list->frame.left;
  const float h = list->frame.bottom - list->frame.top;
  if (styles.empty() || !(w >= 1) || !(h >= 1)) return;
  // An off-screen image serves only to measure text, as no window canvas is at hand during layout.
  // It is declared before the canvas, so it is destroyed after it.
  Velmar::Image image;
  Canvas canvas;
  if (!image.Create(int32_t(w), int32_t(h)) || !canvas.BeginImage(image)) return;
  for (const AboutForm::TextStyle& style : styles) {
    SetTextStyle(&canvas, style);
    const Velmar::RectF m = canvas.MeasureTextInRect(0, 0, w, h, Velmar::ToWide(style.text), false);
    auto* row = new uiView();
    // The style is captured by value, so the row can paint without referring back to the form's
    // list of styles.
    row->OnDraw = [style](uiView* v, Canvas* c) { PaintRow(v, c, style); };
    row->SetAnchor(0, MmAt(0, RootEdge(0)));
    row->SetAnchor(1, MmAt(1, RootEdge(1)));
    // Pixels to units at the window's own scale: at another screen size than
    // 0.2 units a pixel a fixed factor lets a wrapped row run into the next.
    const float units = (m.bottom - m.top) * list->RootScale() + 1;
    row->SetAnchor(2, MmAt(0, RootEdge(0)));
    row->SetAnchor(3, MmSize(units));
    // The item length repeats the height anchor, and both must stay equal. Text 40 pixels high at
    // 0.2 units a pixel gives 40 * 0.2 + 1 = 9 units.
    list->AddItem(row, uiLength{1, units});
  }
  canvas.EndDraw();
}

// Sets the vertical anchors and the height only; the caller must add anchors 0 and 1 to place the
// button across the form.
TextView* Button(uint32_t id, const char16_t* text) {
  TextView* button = MakeEntryButton(id, text);
  button->fontSizeFactor = 0.45f;
  button->SetAnchor(2, MmAt(1, RootEdge(1), -3));
  button->SetAnchor(3, MmSize(6));
  return button;
}

void StartVersionCheck(uiView* button) {
  // The task receives just the version, nothing of the form, so the form can close right after
  // posting.
  Velmar::TaskManager::Instance().Post(std::make_unique<PPU::UpdateTask>(Velmar::GetProgramVersion()));
  CloseTopFormOf(button);
}

void Agree(uiView* button) {
  Velmar::KvTable& store = Velmar::SettingsStore();
  // With a closed store the form still closes but the consent is not recorded, so a later
  // OpenAgreementUnlessAccepted can ask again.
  if (store.IsOpen()) store.SetBool("Agreement", true);
  CloseTopFormOf(button);
}

float RootWidth(Velmar::uiRoot& root) { return root.rootGroup().frame.right - root.rootGroup().frame.left; }
float RootHeight(Velmar::uiRoot& root) { return root.rootGroup().frame.bottom - root.rootGroup().frame.top; }

}  // namespace

AboutForm::AboutForm(bool aboutPage, float screenWidthPx, float screenHeightPx) : mode(aboutPage) {
  id = kFormId;
  SetAnchor(0, MmAt(0.5f, RootEdge(0.5f)));
  SetAnchor(1, MmSize(WidthUnits(screenWidthPx)));
  SetAnchor(2, MmAt(0.5f, RootEdge(0.5f)));
  SetAnchor(3, MmSize(HeightUnits(screenHeightPx)));
  Build();
  Velmar::ResourceView document;
  // If the resource is missing, styles stays empty and the form still has its title, footer and
  // buttons. Filling styles after Build works because the layout handler reads the member when it
  // runs, not when it is created.
  if (Velmar::LoadModuleResource(u"", u"IDR_VELMAR_README", u"VELMAR_RES", document)) {
    styles = ReadDocument(std::string_view(reinterpret_cast<const char*>(document.data), size_t(document.size)));
  }
}

AboutForm::~AboutForm() = default;

void AboutForm::Build() {
  beforePaint = [](uiView* self, Canvas* c) {
    Velmar::DrawViewFrame(c, self, ColorFromWord(kBackgroundWord), Velmar::Color(), 0);
  };
  Velmar::uiPack& inner = innerPack();
  auto* title = new FormTitle();
  title->Init(FormTitle::kDefaultId);
  title->title = mode ? u"关于" : u"用户须知";
  // The agreement gets no close button, which leaves refusing or agreeing as the choices the form
  // itself offers.
  title->showClose = mode;
  title->OnClose = [title] { CloseTopFormOf(title); };
  // When AddView fails, the view still belongs to this method. The rest is then not built, as the
  // list hangs from the title's edge.
  if (!inner.AddView(title)) {
    delete title;
    return;
  }
  title->UpdateButtons();
  auto* list = new Velmar::uiViewList();
  list->SetAnchor(0, MmAt(0, RootEdge(0), 2));
  list->SetAnchor(1, MmAt(1, RootEdge(1), -2));
  list->SetAnchor(2, MmAt(0, uiEdgeRef::Of(FormTitle::kDefaultId, 1)));
  list->SetAnchor(3, MmAt(1, RootEdge(1), -12));
  // The footer is 10 units high and ends 1.5 above the bottom, 11.5 in all, so a list that stops
  // 12 units short stays clear of it.
  list->head = std::make_shared<Velmar::uiHeadTail>();
  list->tail = std::make_shared<Velmar::uiHeadTail>();
  // The rows are measured at the list's size, so they are made again only when
  // it changes, and before the list lays them out: made after, they would
  // replace the shown rows with rows the list has not placed yet.
  list->OnLayout = [this, previous = list->OnLayout, builtW = 0.0f, builtH = 0.0f](uiView* v) mutable {
    const float w = v->frame.right - v->frame.left;
    const float h = v->frame.bottom - v->frame.top;
    // The last size is kept inside the handler between calls, which is why the lambda is mutable.
    // It starts at zero, so the first layout with a real size builds the rows.
    if (w != builtW || h != builtH) {
      builtW = w;
      builtH = h;
      RebuildRows(static_cast<Velmar::uiViewList*>(v), styles);
    }
    // The list's own handler was saved before being replaced and must still run, or the new rows
    // would not be placed.
    if (previous) previous(v);
  };
  auto* footer = new TextView();
  footer->id = kFooterId;
  footer->SetAnchor(0, MmAt(0, RootEdge(0)));
  footer->SetAnchor(1, MmAt(1, RootEdge(1)));
  footer->SetAnchor(2, MmAt(1, RootEdge(1), -1.5f));
  footer->SetAnchor(3, MmSize(10));
  footer->OnDraw = &PaintFooter;
  std::vector<uiView*> views{list, footer};
  if (mode) {
    TextView* check = Button(kCheckId, u"检查版本更新");
    check->SetAnchor(0, MmAt(1, RootEdge(1), -5));
    check->SetAnchor(1, MmSize(20));
    check->OnClick = [](uiView* v, float, float) { StartVersionCheck(v); };
    views.push_back(check);
  } else {
    TextView* refuse = Button(kRefuseId, u"拒绝");
    refuse->SetAnchor(0, MmAt(1, RootEdge(1), -5));
    refuse->SetAnchor(1, MmSize(20));
    // Refusing quits without writing to the store, so the question is not marked as answered.
    refuse->OnClick = [](uiView*, float, float) { Velmar::RequestQuit(); };
    TextView* agree = Button(kAgreeId, u"同意");
    // This button is placed from the refuse button's edge, found by id, so moving that one moves
    // both.
    agree->SetAnchor(0, MmAt(1, uiEdgeRef::Of(kRefuseId, 0), -3));
    agree->SetAnchor(1, MmSize(20));
    agree->OnClick = [](uiView* v, float, float) { Agree(v); };
    views.push_back(refuse);
    views.push_back(agree);
  }
  for (uiView* v : views) {
    // A view the pack does not accept is deleted here; accepted views are no longer this method's
    // to free.
    if (!inner.AddView(v)) delete v;
  }
}

std::vector<AboutForm::TextStyle> AboutForm::ReadDocument(std::string_view utf8Json) {
  std::vector<TextStyle> out;
  // Drops a UTF-8 byte order mark. On a shorter text substr returns what there is, so the
  // comparison simply fails.
  if (utf8Json.substr(0, 3) == "\xEF\xBB\xBF") utf8Json.remove_prefix(3);
  try {
    const nlohmann::json doc = nlohmann::json::parse(utf8Json);
    if (doc.is_null()) return out;
    // The title is required: at() throws when it is missing or the document is no object, and the
    // result is then empty. Paragraphs are optional.
    out.push_back(ReadStyle(doc.at("title")));
    const auto paragraphs = doc.find("paragraph");
    if (paragraphs == doc.end() || !paragraphs->is_array()) return out;
    // Each paragraph is added only once fully read. A wrongly typed key in the third one therefore
    // leaves the title and two paragraphs.
    for (const nlohmann::json& p : *paragraphs) out.push_back(ReadStyle(p));
  } catch (const nlohmann::json::exception&) {
    // What was read so far is shown.
  }
  return out;
}

std::u16string AboutForm::FooterText(const std::string& version) { return u"Pelorin v" + Velmar::ToWide(version); }

// Takes the screen width up to a limit of 180 units: 800 pixels give 160, while 1000 would give
// 200 and are cut to 180. An unknown width of zero or less also gives 180.
float AboutForm::WidthUnits(float screenWidthPx) {
  const float screen = screenWidthPx * kUnitsPerPx;
  return screenWidthPx > 0 && screen < 180 ? screen : 180;
}

// Same rule with a limit of 200 units: 900 pixels give 180, and 1200 are cut from 240 to 200.
float AboutForm::HeightUnits(float screenHeightPx) {
  const float screen = screenHeightPx * kUnitsPerPx;
  return screenHeightPx > 0 && screen < 200 ? screen : 200;
}

void OpenAboutPage(Velmar::uiRoot& root) {
  auto* form = new AboutForm(true, RootWidth(root), RootHeight(root));
  // A form the root does not open remains the caller's and is deleted.
  if (!root.OpenForm(form, ColorFromWord(kMaskWord), false)) delete form;
}

bool OpenAgreementUnlessAccepted(Velmar::uiRoot& root, Velmar::KvTable* store) {
  // A null or closed store counts as not yet accepted, so the form is shown. The result is true
  // only when the form opened; false means either earlier consent or a form that could not be
  // opened.
  if (store && store->IsOpen() && store->GetBool("Agreement")) return false;
  auto* form = new AboutForm(false, RootWidth(root), RootHeight(root));
  if (root.OpenForm(form, ColorFromWord(kMaskWord), false)) return true;
  delete form;
  return false;
}

}  // namespace UI
