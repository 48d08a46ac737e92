/*
 * Shows a modal list of recorded days and reports the one the user picks. One free function lists
 * the day files and the other turns a day's side file into a short line of ship names for its row.
 * Open builds the views, opens the form, then fills and preselects the rows. The selection lives
 * in a flag on the rows: a click clears it on all of them and sets it on one. Accept searches for
 * that flag, passes the name on and closes the form.
 */
#include "screens/info/his_db_form.h"

#include <utility>

#include "core/string_constants.h"
#include "core/text_util.h"
#include "nav/history_db.h"
#include "nav/history_files.h"
#include "nav/history_playback.h"
#include "s52/canvas.h"
#include "screens/info/card_anchors.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "ui/view_list.h"
#include "ui/view_paint.h"

namespace Velmar {

void ListHistoryFiles(std::vector<std::string>& names) {
  names.clear();
  // The set supplies the ascending order and drops duplicates, so no sort is needed here.
  const std::set<std::string> listed = History::PlaybackListedFiles();
  names.assign(listed.begin(), listed.end());
}

// The count is tested before a name is added, so the dots appear only when a third ship exists: A
// and B give "A,B", while A, B and C give "A,B,...".
std::string DescribeHistoryFile(const std::string& name) {
  HisDbShips ships;
  const std::string day = History::DayFilePath(name);
  // The side file is the day file's path with ".txt" appended. Without a path or a readable side
  // file the row simply gets an empty second line.
  if (day.empty() || !ships.Load(day + ".txt")) return {};
  std::string text;
  int count = 0;
  for (const auto& [mmsi, shipName] : ships.names()) {
    if (count > 1) {
      text += ",...";
      break;
    }
    if (count > 0) text += ",";
    text += shipName.empty() ? std::to_string(mmsi) : shipName;
    ++count;
  }
  return text;
}

}  // namespace Velmar

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;
using Velmar::uiView;

constexpr uint32_t kMaskWord = 0x50000000;
constexpr uint32_t kButtonWord = 0xe8774950;
constexpr uint32_t kButtonPressedWord = 0xc8e87800;
constexpr float kFormWidthUnits = 80;
constexpr float kFormHeightUnits = 60;
constexpr float kButtonUnits = 6;
constexpr float kRowUnits = 10;
// A slot is half a unit taller than the row in it, which leaves the gap between neighbouring rows.
constexpr float kSlotUnits = 10.5f;
constexpr float kMarginUnits = 2;
constexpr float kEmptyFontUnits = 3.5f;

// Packs a colour with red in the low byte and alpha in the high one: r 1, g 2, b 3, a 255 gives
// 0xff030201. The widening casts come before the shifts so that a large alpha does not run into a
// sign bit.
uint32_t Word(const Velmar::Color& c) {
  return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
}

// Makes a button along the parent's bottom edge; left and right are fractions of the parent's
// width. The button is not added to anything yet, so the caller must add or delete it.
TextView* MakeButton(uint32_t buttonId, const char16_t* text, uiView* parent, float left, float right) {
  auto* b = new TextView();
  b->id = buttonId;
  b->text = text;
  b->fontSizeFactor = 0.5f;
  b->backgroundColor = ColorFromWord(kButtonWord);
  b->textColor = SchemeColorOf(SchemeColor::kForeground);
  b->pressedColor = ColorFromWord(kButtonPressedWord);
  TieEdge(b, 0, 0, parent, left, 0);
  TieEdge(b, 1, 1, parent, right, 0);
  TieEdge(b, 2, 1, parent, 1, 0);  // the bottom edge on the parent's bottom
  // With the bottom edge tied above, the fixed height makes the button grow upwards.
  FixExtent(b, 3, kButtonUnits);
  b->OnDoubleClick = &Velmar::NoOperation<float, float>;
  return b;
}

}  // namespace

HisDbItem::HisDbItem() = default;
HisDbItem::~HisDbItem() = default;

HisDbForm::HisDbForm() = default;
HisDbForm::~HisDbForm() = default;

// The form is built before it is opened, but its rows are made only afterwards, so a refused form
// reads no side files. The callback is stored last, once the list is complete.
HisDbForm* HisDbForm::Open(Velmar::uiRoot& root, const std::vector<std::string>& names, const std::string& preselect,
                           std::function<void(const std::string&)> chosen) {
  auto* form = new HisDbForm();
  Velmar::uiAnchor a;
  Velmar::uiAnchor::Make(a, 0.5f, Velmar::uiEdgeRef::Of(Velmar::kUiRootGroupId, 0.5f));
  form->SetLeftAnchor(a);
  // The form's own middle is placed at 45% of the root's height, slightly above the centre.
  Velmar::uiAnchor::Make(a, 0.5f, Velmar::uiEdgeRef::Of(Velmar::kUiRootGroupId, 0.45f));
  form->SetTopAnchor(a);
  form->SetSize(kFormWidthUnits, kFormHeightUnits, 1);
  form->beforePaint = [](uiView* v, Canvas* c) {
    c->SetFillColor(SchemeColorOf(SchemeColor::kPanel));
    c->DrawRect(v->frame, 0);
  };
  form->Build();
  // A refused form still belongs to this function and is deleted here; after success it must not
  // be.
  if (!root.OpenForm(form, ColorFromWord(kMaskWord), false)) {
    delete form;
    return nullptr;
  }
  form->SetFiles(names);
  form->Preselect(preselect);
  form->onChosen = std::move(chosen);
  return form;
}

// The title and the OK button are made before the list because the list is stretched between the
// title's bottom and the button's top.
void HisDbForm::Build() {
  Velmar::uiGroup* parent = &innerPack().rootGroup();
  auto* title = new FormTitle();
  title->title = u"历史轨迹列表";
  title->showClose = true;
  title->OnClose = [this] {
    if (Velmar::uiRoot* r = root()) r->CloseTopForm();
  };
  if (!innerPack().AddView(title)) {
    delete title;
    return;
  }
  title->UpdateButtons();

  TextView* ok = MakeButton(kOkId, u"确定", parent, 0, 0.5f);
  ok->OnClick = [this](uiView*, float, float) { Accept(); };
  TextView* cancel = MakeButton(kCancelId, u"取消", parent, 0.501f, 1);
  cancel->OnClick = [](uiView* v, float, float) {
    if (Velmar::uiRoot* r = v->root()) r->CloseTopForm();
  };
  auto* rows = new Velmar::uiViewList();
  rows->id = kListId;
  TieEdge(rows, 0, 0, parent, 0, 0);
  TieEdge(rows, 1, 1, parent, 1, 0);
  TieEdge(rows, 2, 0, title, 1, 0);
  TieEdge(rows, 3, 1, ok, 0, 0);
  // The list's own painter is copied into the closure before the assignment replaces it, so the
  // wrapper can draw the empty state first and then run the normal list paint.
  rows->OnDraw = [listPaint = rows->OnDraw](uiView* v, Canvas* c) {
    PaintEmpty(v, c);
    if (listPaint) listPaint(v, c);
  };
  for (uiView* v : std::initializer_list<uiView*>{ok, cancel, rows}) {
    if (!innerPack().AddView(v)) {
      delete v;
      return;
    }
  }
  // Set only after every view was added. A null list therefore means an unfinished build, which
  // SetFiles, Preselect and SelectedName test for.
  list = rows;
}

// Rows are appended without clearing earlier ones, so a second call with the same names would show
// them twice.
void HisDbForm::SetFiles(const std::vector<std::string>& names) {
  if (!list) return;
  for (const std::string& name : names) {
    auto* row = new HisDbItem();
    row->titleColor = Word(SchemeColorOf(SchemeColor::kForeground));
    row->textColor = Word(SchemeColorOf(SchemeColor::kSecondaryText));
    row->selectColor = Word(SchemeColorOf(SchemeColor::kAccent));
    row->name = name;
    // The side file is read once, when the row is made, and the text is captured by value;
    // painting the row then needs no file access.
    const std::u16string description = Velmar::ToWide(Velmar::DescribeHistoryFile(name));
    row->OnDraw = [description](uiView* v, Canvas* c) { PaintItem(v, c, description); };
    // Clears the flag on all rows. The cast relies on the list holding only HisDbItem rows, the
    // type added here.
    row->onSelect = [this] {
      for (const Velmar::uiViewList::Row& r : list->rows) static_cast<HisDbItem*>(r.view)->selected = false;
    };
    row->OnClick = [](uiView* v, float, float) {
      auto* item = static_cast<HisDbItem*>(v);
      // Clearing must come before setting, or the click would wipe out its own selection.
      if (item->onSelect) item->onSelect();
      item->selected = true;
    };
    row->OnDoubleClick = &Velmar::NoOperation<float, float>;
    Velmar::uiAnchor a;
    Velmar::uiAnchor::Make(a, 0, Velmar::uiEdgeRef::Of(Velmar::kUiRootGroupId, 0));
    row->SetLeftAnchor(a);
    row->SetTopAnchor(a);
    Velmar::uiAnchor::Make(a, 1, Velmar::uiEdgeRef::Of(Velmar::kUiRootGroupId, 1));
    row->SetRightAnchor(a);
    FixExtent(row, 3, kRowUnits);
    list->AddItem(row, Velmar::uiLength{1, kSlotUnits});
  }
  list->Reload();
}

// Sets a flag without clearing others, so it expects freshly made rows with nothing selected. An
// unmatched name leaves the list without a selection.
void HisDbForm::Preselect(const std::string& name) {
  if (!list) return;
  for (const Velmar::uiViewList::Row& r : list->rows) {
    auto* item = static_cast<HisDbItem*>(r.view);
    if (item->name == name) {
      item->selected = true;
      return;
    }
  }
}

std::string HisDbForm::SelectedName() const {
  if (!list) return {};
  for (const Velmar::uiViewList::Row& r : list->rows) {
    const auto* item = static_cast<const HisDbItem*>(r.view);
    if (item->selected) return item->name;
  }
  return {};
}

// Runs the callback while the form is still open, and also when no row is selected, in which case
// it receives an empty name.
void HisDbForm::Accept() {
  const std::string chosen = SelectedName();
  // The form goes with the top form; keep what the call needs.
  auto callback = onChosen;
  // Fetched before the callback runs, so that no member of the form is needed after it.
  Velmar::uiRoot* r = root();
  if (callback) callback(chosen);
  if (r) r->CloseTopForm();
}

void HisDbForm::PaintItem(uiView* view, Canvas* canvas, const std::u16string& description) {
  auto* item = static_cast<HisDbItem*>(view);
  const RectF& f = item->frame;
  const Velmar::uiRoot* r = item->root();
  // Hover counts only outside touch mode.
  const bool hovered = r && r->target == item && r->targetState == 1 && !r->touchMode;
  if (item->selected || item->IsPressed() || hovered) {
    canvas->SetFillColor(ColorFromWord(item->selectColor));
    canvas->DrawRect(f, 0);
  }
  const float u = 1 / item->RootScale();
  const float h = f.bottom - f.top;
  // The title band takes the top 60% of the row and the text band the bottom 60%, so they overlap.
  // In a row 100 pixels high they span 0 to 60 and 40 to 100, with fonts of 48 and 36 pixels;
  // vertical centring keeps the two lines apart around 30 and 70.
  const RectF titleBand{f.left + kMarginUnits * u, f.top, f.right - kMarginUnits * u, f.top + 0.6f * h};
  canvas->SetFont(Velmar::Str::kFontArialNarrow, 0.8f * (titleBand.bottom - titleBand.top), false, false);
  canvas->SetTextColor(ColorFromWord(item->titleColor));
  Velmar::DrawAlignedText(canvas, Velmar::ToWide(Velmar::FileStem(item->name)), titleBand, 0, 2, false);
  const RectF textBand{titleBand.left, f.top + 0.4f * h, titleBand.right, f.bottom};
  canvas->SetFont(Velmar::Str::kFontArialNarrow, 0.6f * (textBand.bottom - textBand.top), false, false);
  canvas->SetTextColor(ColorFromWord(item->textColor));
  Velmar::DrawAlignedText(canvas, description, textBand, 0, 2, false);
}

void HisDbForm::PaintEmpty(uiView* view, Canvas* canvas) {
  auto* rows = static_cast<Velmar::uiViewList*>(view);
  // With rows present this draws nothing and leaves the canvas to the list's own painter.
  if (!rows->rows.empty()) return;
  const RectF& f = rows->frame;
  canvas->SetFillColor(SchemeColorOf(SchemeColor::kForeground));
  canvas->DrawRect(f, 0);
  canvas->SetFont(Velmar::Str::kFontArialNarrow, kEmptyFontUnits / rows->RootScale(), false, false);
  canvas->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
  Velmar::DrawAlignedText(canvas, u"没有历史数据", f, 1, 2, false);
}

}  // namespace UI
