/*
 * Draws chart styles as pickable previews, either as a grid of point symbols or as rows from the
 * point, line or area table. The grid is a single list item holding one cell per style, while the
 * row list has one item per style. Cells and rows carry the style's index in their callbacks,
 * which lead back to the picker's paint methods and to StylePicker::Tap, where the selection is
 * kept and reported. Each picker has its own painter, which must be prepared before symbols are
 * measured, with Begin and End around the drawing.
 */
#include "screens/routes/style_pickers.h"

#include <algorithm>
#include <cmath>

#include "core/text_util.h"
#include "layers/overlay_sink.h"
#include "layers/style_painting.h"
#include "layers/symbol_table.h"
#include "s52/canvas.h"
#include "s52/inst.h"
#include "s52/s52_painter.h"
#include "s52/symbol_lib.h"
#include "ui/anchor.h"
#include "ui/color_scheme.h"
#include "ui/group.h"
#include "ui/mm_anchor.h"
#include "ui/pack.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::Color;
using Velmar::IntPoint;
using Velmar::RectF;
using Velmar::uiEdgeRef;
using Velmar::uiView;

constexpr int32_t kColumns = 5;
constexpr uint32_t kRowNameId = 1, kRowPreviewId = 2;
constexpr float kCellGapMm = 2;
const Color kFrame(128, 128, 128, 255);
const Color kErrorFrame(230, 0, 0, 255);
const Color kCellBorder(192, 192, 192, 255);
const Color kCellHover(156, 156, 156, 128);
const Color kCellPressed(64, 64, 64, 128);
const Color kCellSelected(30, 30, 200, 255);
const Color kRowSelected(51, 133, 255, 64);
const Color kRowPointed(15, 134, 154, 64);

// Null for an unknown kind or an index outside the table, which callers take as nothing to show.
// The table keeps ownership, so the pointer is used within one call and not stored.
const Velmar::SymbolStyle* StyleAt(uint8_t kind, int32_t index) {
  const Velmar::SymbolTable* table = StyleTableOf(kind);
  if (!table || index < 0 || size_t(index) >= table->entries.size()) return nullptr;
  return table->entries[size_t(index)].get();
}

// A view that is not yet in a root has no root scale to ask for; the default keeps the divisions
// by it meaningful.
float Scale(const uiView& v) { return v.root() ? v.RootScale() : Velmar::kUiDefaultScale; }

// The state is written only when the view is the root's target, so callers set it to 0 first.
// States 1 and 2 count as pointed, and PaintCell gives 2 the pressed colour.
bool Pointed(const uiView* v, int32_t* state) {
  const Velmar::uiRoot* root = v->root();
  if (!root || root->target != v) return false;
  *state = root->targetState;
  return root->targetState == 1 || root->targetState == 2;
}

// The union of the pixel boxes of a style's SY and SYD symbols about their
// pivot; false when none has one.
bool SymbolBox(Velmar::S52Painter& painter, const Velmar::InstList& style, Velmar::ShortRect& box) {
  bool any = false;
  for (size_t i = 0; i < style.size(); ++i) {
    const Velmar::InstBS* inst = style[i];
    if (!inst || (inst->type != Velmar::InstBS::kSY && inst->type != Velmar::InstBS::kSYD)) continue;
    const auto& sy = static_cast<const Velmar::InstSY&>(*inst);
    // A SYD symbol is measured at its own bearing, since turning it changes its box; a plain SY is
    // measured unturned.
    const int32_t rotation = inst->type == Velmar::InstBS::kSYD
                                 ? Velmar::BearingToSymbolRotation(static_cast<const Velmar::InstSYD&>(*inst).rotation)
                                 : 0;
    Velmar::ShortRect r;
    if (!painter.GetSymbolBounds(sy.symbol, rotation, r, false)) continue;
    // The first box is copied because the caller's box holds no result yet; later ones widen it.
    // Boxes reaching from -4 to 6 and from -10 to 2 join to -10 to 6.
    if (!any) {
      box = r;
      any = true;
    } else {
      box.left = std::min(box.left, r.left), box.top = std::min(box.top, r.top);
      box.right = std::max(box.right, r.right), box.bottom = std::max(box.bottom, r.bottom);
    }
  }
  return any;
}

// Draws the style's symbols with the box's centre on (cx, cy).
void DrawSymbolsCentred(Velmar::S52Painter& painter, Canvas* canvas, const Velmar::InstList& style,
                        const Velmar::ShortRect& box, float cx, float cy) {
  Velmar::PainterOverlay sink(painter, nullptr, canvas);
  // Shifts the pivot so that the box, not the pivot, is centred: a box from -10 to 6 has its
  // middle at -2, so for cx 50 the pivot goes to 52. Dividing by 2.0 keeps the half pixel of an
  // odd sum until the rounding.
  const int32_t x = int32_t(std::lround(cx - (box.left + box.right) / 2.0));
  const int32_t y = int32_t(std::lround(cy - (box.top + box.bottom) / 2.0));
  Velmar::PaintPointSymbols(sink, x, y, style);
}

// Presents the whole grid as one list item. The cells get fixed pixel sizes from the list's width
// at the time ItemPack runs, so a pack fits only that width and that number of styles.
class PointGridModel : public Velmar::uiListModel {
 public:
  explicit PointGridModel(uiPointStyleList* owner) : list_(owner) {}
  ~PointGridModel() override {
    for (Velmar::uiPack* p : spare_) delete p;
  }
  uint32_t Count() override { return 1; }
  Velmar::uiPack* ItemPack(uint32_t) override {
    if (!list_ || !Velmar::PrepareSymbolPainter(*list_->painter)) return nullptr;
    Velmar::uiPack* pack = nullptr;
    if (!spare_.empty()) {
      pack = spare_.back();
      spare_.pop_back();
      while (!pack->rootGroup().children().empty()) {
        if (!pack->RemoveView(pack->rootGroup().children().back()->id, true)) break;
      }
    } else {
      pack = new Velmar::uiPack();
    }
    // A list 500 pixels wide at scale 0.25 gives d = 100 and h = 100 + 2 / 0.25 = 108. Index 7
    // then lies in column 2 of row 1, with its corner at 200, 108.
    const float d = (list_->frame.right - list_->frame.left) / kColumns;
    const float h = d + kCellGapMm / Scale(*list_);
    const int32_t n = int32_t(Velmar::g_pointStyles.entries.size());
    for (int32_t i = 0; i < n; ++i) {
      auto* cell = new uiView();
      cell->id = uint32_t(i + 1);
      const uiEdgeRef origin = uiEdgeRef::Of(Velmar::kUiRootGroupId, 0);
      Velmar::uiAnchor a;
      Velmar::uiAnchor::MakeWithOffset(a, 0, origin, Velmar::uiLength{0, (i % kColumns) * d});
      cell->SetAnchor(0, a);
      Velmar::uiAnchor::MakeWithOffset(a, 0, origin, Velmar::uiLength{0, float(i / kColumns) * h});
      cell->SetAnchor(2, a);
      Velmar::uiAnchor::MakeSize(a, Velmar::uiLength{0, d});
      cell->SetAnchor(1, a);
      Velmar::uiAnchor::MakeSize(a, Velmar::uiLength{0, h});
      cell->SetAnchor(3, a);
      uiPointStyleList* list = list_;
      cell->OnDraw = [list, i](uiView* v, Canvas* c) { list->PaintCell(v, c, i); };
      cell->OnClick = [list, i](uiView*, float, float) { list->Tap(i); };
      // A refused cell has no owner but this loop, so it is deleted here.
      if (!pack->AddView(cell)) delete cell;
    }
    return pack;
  }
  void Recycle(uint32_t, Velmar::uiPack* pack) override { delete pack; }
  void ItemSize(uint32_t, float*, float* height) override {
    const size_t n = Velmar::g_pointStyles.entries.size();
    // Rounds up to whole rows: 12 styles make 2 full rows and one more, so 3. The height must
    // agree with h in ItemPack, or the last row is cut off or followed by a gap.
    const float rows = float(n / kColumns + (n % kColumns ? 1 : 0));
    *height = (list_->frame.right - list_->frame.left) / kColumns * rows + kCellGapMm / Scale(*list_) * rows;
  }

 private:
  uiPointStyleList* list_;
  std::vector<Velmar::uiPack*> spare_;
};

// A row's name view (id 1, no width, draws nothing) and the preview view
// (id 2) right of it up to one unit before the row's right edge.
void AddRowViews(Velmar::uiPack& pack) {
  const uiEdgeRef row = uiEdgeRef::Of(Velmar::kUiRootGroupId, 0), rowEnd = uiEdgeRef::Of(Velmar::kUiRootGroupId, 1);
  auto* nameView = new uiView();
  nameView->id = kRowNameId;
  nameView->SetAnchor(0, Velmar::MmAt(0, row, 1));
  nameView->SetAnchor(1, Velmar::MmSize(0));
  nameView->SetAnchor(2, Velmar::MmAt(0, row));
  nameView->SetAnchor(3, Velmar::MmAt(1, rowEnd, -1));
  if (!pack.AddView(nameView)) delete nameView;
  auto* preview = new uiView();
  preview->id = kRowPreviewId;
  // The name view starts 1 unit in and has no width, so the preview begins 2 units from the row's
  // left edge.
  preview->SetAnchor(0, Velmar::MmAt(0, uiEdgeRef::Of(kRowNameId, 1), 1));
  preview->SetAnchor(1, Velmar::MmAt(1, rowEnd, -1));
  preview->SetAnchor(2, Velmar::MmAt(0, row));
  preview->SetAnchor(3, Velmar::MmAt(1, rowEnd));
  if (!pack.AddView(preview)) delete preview;
}

// Gives each style a row pack and keeps returned packs for reuse. A reused pack retains its two
// views, while ItemPack replaces the callbacks; without that the row would still paint and report
// its former style.
class SymbolModel : public Velmar::uiListModel {
 public:
  explicit SymbolModel(uiSymbolList* owner) : list_(owner) {}
  ~SymbolModel() override {
    for (Velmar::uiPack* p : spare_) delete p;
  }
  uint32_t Count() override {
    const Velmar::SymbolTable* table = StyleTableOf(list_->kind());
    return table ? uint32_t(table->entries.size()) : 0;
  }
  Velmar::uiPack* ItemPack(uint32_t index) override {
    if (!StyleAt(list_->kind(), int32_t(index))) return nullptr;
    Velmar::uiPack* pack = nullptr;
    if (!spare_.empty()) {
      pack = spare_.back();
      spare_.pop_back();
    } else {
      pack = new Velmar::uiPack();
      AddRowViews(*pack);
    }
    uiSymbolList* list = list_;
    const int32_t i = int32_t(index);
    if (uiView* preview = pack->FindView(kRowPreviewId)) {
      preview->OnDraw = [list, i](uiView* v, Canvas* c) { list->PaintPreview(v, c, i); };
    }
    Velmar::uiGroup& row = pack->rootGroup();
    row.OnDraw = [list, i](uiView* v, Canvas* c) {
      int32_t state = 0;
      const RectF& f = v->frame;
      // Selection wins over pointing, so the selected row does not change colour under the
      // pointer.
      if (list->selected == i) {
        c->SetFillColor(kRowSelected);
        c->DrawRect(f, 0);
      } else if (Pointed(v, &state)) {
        c->SetFillColor(kRowPointed);
        c->DrawRect(f, 0);
      }
      c->SetStrokeColor(kFrame);
      c->SetStrokeWidth(1);
      // Half a pixel up, the one-pixel stroke covers the row's last pixel line instead of
      // straddling the next row.
      c->DrawLine(f.left, f.bottom - 0.5f, f.right, f.bottom - 0.5f);
    };
    row.OnClick = [list, i](uiView*, float, float) { list->Tap(i); };
    return pack;
  }
  void Recycle(uint32_t, Velmar::uiPack* pack) override { spare_.push_back(pack); }
  void ItemSize(uint32_t index, float*, float* height) override {
    const float unit = 1 / Scale(*list_);
    switch (list_->kind()) {
      // Point rows grow with their symbols. At scale 0.25 a unit is 4 pixels, so symbols 50 high
      // give max(32, 58) = 58, and a style without symbols gets the minimum of 32.
      case 1: *height = std::max(8 * unit, PointRowSymbolHeight(int32_t(index)) + 2 * unit); break;
      case 3: *height = 20 * unit; break;
      default: *height = 10 * unit; break;
    }
  }

 private:
  // The height of the style's symbols together, pixels; 0 without any.
  float PointRowSymbolHeight(int32_t index) {
    const Velmar::SymbolStyle* style = StyleAt(1, index);
    Velmar::ShortRect box;
    if (!style || !Velmar::PrepareSymbolPainter(*list_->painter) ||
        !SymbolBox(*list_->painter, style->instructions, box)) {
      return 0;
    }
    return float(box.bottom - box.top);
  }

  uiSymbolList* list_;
  std::vector<Velmar::uiPack*> spare_;
};

void StrokeFrame(const StylePicker& list, Canvas* c) {
  c->SetStrokeColor(list.error ? kErrorFrame : kFrame);
  c->SetStrokeWidth(list.error ? 3.f : 1.f);
  c->DrawRect(list.frame, 1);
}

}  // namespace

// Maps kind 1, 2 or 3 to the point, line or area table. Another value gives null, which the row
// list counts as no rows.
const Velmar::SymbolTable* StyleTableOf(uint8_t kind) {
  switch (kind) {
    case 1: return &Velmar::g_pointStyles;
    case 2: return &Velmar::g_lineStyles;
    case 3: return &Velmar::g_areaStyles;
    default: return nullptr;
  }
}

StylePicker::StylePicker() : painter(std::make_unique<Velmar::S52Painter>()) {
  // The frame uses the post-draw hook, leaving the pre-draw hook to the derived lists, which paint
  // their background there.
  OnPostDraw = [](uiView* v, Canvas* c) { StrokeFrame(*static_cast<StylePicker*>(v), c); };
}

StylePicker::~StylePicker() = default;

// Hiding also drops the error mark and the selection, so the picker next appears without either.
// onSelect is not called for this.
void StylePicker::Hide() {
  visibility = kHidden;
  if (pack()) pack()->Layout();
  if (root()) root()->redraw = true;
  error = false;
  selected = -1;
}

// The new selection is in place before the handler runs. Tapping the selected style again reports
// it again.
void StylePicker::Tap(int32_t index) {
  error = false;
  selected = index;
  if (root()) root()->redraw = true;
  if (onSelect) {
    // The copy keeps the function alive if the handler replaces onSelect or deletes the picker;
    // nothing here touches the picker afterwards.
    auto callback = onSelect;
    callback(index);
  }
}

uiPointStyleList::uiPointStyleList() : model_(std::make_unique<PointGridModel>(this)) {
  OnPreDraw = [](uiView* v, Canvas* c) {
    Velmar::DrawViewFrame(c, v, SchemeColorOf(SchemeColor::kForeground), Color(), 0);
  };
  SetModel(model_.get());
}

uiPointStyleList::~uiPointStyleList() {
  // model_ is destroyed after this body but before the base class, so the items must go now, and
  // the base must not keep a pointer to the model.
  ClearItems();
  model = nullptr;
}

void uiPointStyleList::PaintCell(uiView* cell, Canvas* canvas, int32_t index) {
  const RectF& f = cell->frame;
  const Velmar::SymbolStyle* style = StyleAt(1, index);
  if (f.right <= f.left || f.bottom <= f.top || !style || !Velmar::PrepareSymbolPainter(*painter)) return;
  canvas->SetStrokeColor(kCellBorder);
  canvas->SetStrokeWidth(1);
  canvas->DrawRect(f, 1);
  // The inner fill leaves a margin of a twelfth of the width, at least one pixel: 10 pixels for a
  // cell 120 wide.
  const float b = std::max(1.f, (f.right - f.left) / 12);
  canvas->SetFillColor(SchemeColorOf(SchemeColor::kForeground));
  canvas->DrawRect(RectF{f.left + b, f.top + b, f.right - b, f.bottom - b}, 0);
  int32_t state = 0;
  if (Pointed(cell, &state)) {
    canvas->SetFillColor(state == 2 ? kCellPressed : kCellHover);
    canvas->DrawRect(f, 0);
  }
  if (selected == index) {
    canvas->SetStrokeColor(kCellSelected);
    // One pixel inside the grey border, so both stay visible.
    canvas->DrawRect(RectF{f.left + 1, f.top + 1, f.right - 1, f.bottom - 1}, 1);
  }
  painter->Begin(canvas);
  Velmar::ShortRect box;
  std::u16string name = Velmar::ToWide(style->name);
  canvas->SetTextColor(Color(0, 0, 0, 255));
  // A style without a measurable symbol shows just its name, in a font a fifth of the cell's
  // height. This path needs its own End before it returns.
  if (!SymbolBox(*painter, style->instructions, box)) {
    canvas->SetFont(u"Consolas", (f.bottom - f.top) / 5, false, false);
    Velmar::DrawAlignedText(canvas, name, RectF{f.left, f.top, f.right, f.bottom - 5}, 1, 2, false);
    painter->End();
    return;
  }
  const RectF nameBox = canvas->MeasureText(0, 0, name);
  const float nameHeight = nameBox.bottom - nameBox.top;
  const float areaBottom = f.bottom - nameHeight - 2;
  DrawSymbolsCentred(*painter, canvas, style->instructions, box, (f.left + f.right) / 2, (f.top + areaBottom) / 2);
  painter->End();
  canvas->SetFont(u"Consolas", (areaBottom - f.top) / 5, false, false);
  const float width = f.right - f.left;
  std::u16string shown = name;
  // Drop characters until the name fits; stops when none is left.
  for (size_t keep = name.size(); keep > 0; --keep) {
    const RectF m = canvas->MeasureText(0, 0, shown);
    if (m.right - m.left <= width) break;
    // Too wide a name ABCDEF becomes ABCDE..., then ABCD..., and so on. The last try is the dots
    // alone, which are drawn even if they do not fit.
    shown = name.substr(0, keep - 1) + u"...";
  }
  const RectF m = canvas->MeasureText(0, 0, shown);
  // The text band is as high as the shortened name measures and ends 5 pixels above the cell's
  // bottom, the same limit as for a name without symbols.
  const float bandBottom = f.bottom - 5;
  Velmar::DrawAlignedText(canvas, shown, RectF{f.left, bandBottom - (m.bottom - m.top), f.right, bandBottom}, 1, 2,
                          false);
}

uiSymbolList::uiSymbolList(uint8_t kind) : kind_(kind), model_(std::make_unique<SymbolModel>(this)) {
  OnPreDraw = [](uiView* v, Canvas* c) { Velmar::DrawViewFrame(c, v, Color(255, 255, 255, 255), Color(), 0); };
  SetModel(model_.get());
}

uiSymbolList::~uiSymbolList() {
  // The same order as in uiPointStyleList: items first, then the base's pointer, before model_ is
  // destroyed.
  ClearItems();
  model = nullptr;
}

void uiSymbolList::PaintPreview(uiView* view, Canvas* canvas, int32_t index) {
  const RectF& f = view->frame;
  const Velmar::SymbolStyle* style = StyleAt(kind_, index);
  if (f.right <= f.left || f.bottom <= f.top || !style || !Velmar::PrepareSymbolPainter(*painter)) return;
  painter->Begin(canvas);
  if (kind_ == 1) {
    Velmar::ShortRect box;
    if (SymbolBox(*painter, style->instructions, box)) {
      DrawSymbolsCentred(*painter, canvas, style->instructions, box, (f.left + f.right) / 2, (f.top + f.bottom) / 2);
    }
    painter->End();
    return;
  }
  Velmar::PainterOverlay sink(*painter, nullptr, canvas);
  // The paint holds the address of sink, so sink has to live until the drawing calls below are
  // done.
  const Velmar::StylePaint paint{painter->colorTable, painter->symbolScale, painter->pixelSize, &sink};
  if (kind_ == 2) {
    // A line style is shown on a level line at half height across the full width of the preview.
    const int32_t y = int32_t(std::lround((f.top + f.bottom) / 2));
    const IntPoint line[2] = {{int32_t(std::lround(f.left)), y}, {int32_t(std::lround(f.right)), y}};
    Velmar::PaintLineInstructions(paint, line, 2, style->instructions);
  } else {
    // The sample area is inset on all four sides by a quarter of the height. A preview 200 by 80
    // at 0, 0 gives q = 20 and a ring from 20, 20 to 180, 60; the fifth point repeats the first to
    // close it.
    const int32_t q = int32_t(std::lround((f.bottom - f.top) / 4));
    const int32_t l = int32_t(std::lround(f.left)) + q, t = int32_t(std::lround(f.top)) + q;
    const int32_t rr = int32_t(std::lround(f.right)) - q, b = int32_t(std::lround(f.bottom)) - q;
    const IntPoint ring[5] = {{l, t}, {rr, t}, {rr, b}, {l, b}, {l, t}};
    Velmar::PaintAreaInstructions(paint, ring, 5, style->instructions);
  }
  painter->End();
}

}  // namespace UI
