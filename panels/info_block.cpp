/*
 * Gives the side-panel blocks their common measures, background and text placement, gathers the
 * texts they show, and closes them. Sizes are given in millimetres and turned into pixels when
 * used, except the bottom strip, which is a fixed pixel count. Text is placed by its measured
 * extent, so the font must be set on the canvas before any of the drawing helpers is called.
 * CloseShelfBlock ends a block's life: after it, the caller must not touch a block that stood in a
 * shelf.
 */
#include "panels/info_block.h"

#include "core/engine_state.h"
#include "core/text_util.h"
#include "panels/bk_ship_status.h"
#include "panels/block_layout.h"
#include "s52/canvas.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/list.h"
#include "ui/root.h"
#include "ui/view.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;

constexpr float kTopGapMm = 0.2f;

// The block must be in a shelf, as block.shelf is used unchecked; BlockTopGapPx tests it first.
int32_t ModelIndex(const Velmar::uiBlock& block) {
  const Velmar::uiShelfModel* model = block.shelf->shelfModel();
  for (size_t i = 0; i < model->blocks.size(); ++i) {
    if (model->blocks[i] == &block) return int32_t(i);
  }
  return -1;
}

// Recurses through shelves nested in the block. The key stays that of the outermost block, while
// shelfId becomes the id of the innermost shelf: a text view 7 is reported as 7 at the top level,
// but as 40 inside a shelf with id 40.
void CollectInto(Velmar::uiBlock& block, int32_t key, uint32_t shelfId, std::vector<PanelText>& out) {
  if (auto* status = dynamic_cast<BKShipStatus*>(&block)) out.push_back({key, shelfId, status->sourceText});
  if (auto* info = dynamic_cast<InfoBlock*>(&block)) {
    for (const PanelText& t : info->drawnTexts) out.push_back({key, shelfId ? shelfId : t.viewId, t.text});
  }
  std::vector<Velmar::uiView*> views;
  block.pack.rootGroup().CollectDescendants(views);
  for (Velmar::uiView* v : views) {
    if (auto* text = dynamic_cast<TextView*>(v)) {
      out.push_back({key, shelfId ? shelfId : v->id, Velmar::ToNarrow(text->text)});
    } else if (auto* shelf = dynamic_cast<Velmar::uiShelf*>(v)) {
      for (Velmar::uiBlock* inner : shelf->shelfModel()->blocks) CollectInto(*inner, key, shelf->id, out);
    }
  }
}

}  // namespace

// At a scale of 0.2 mm per pixel, 1 mm gives 5 pixels.
float MmToPx(float mm) { return mm / Velmar::DisplayScale(); }

float InfoBlock::Width() const { return shelf ? shelf->frame.right - shelf->frame.left : 0; }

float BlockTopGapPx(const Velmar::uiBlock& block) {
  if (!block.shelf) return 0;
  const Velmar::uiShelf& s = *block.shelf;
  // A dragged block is judged by its placeholder rather than by its place in the model. A block
  // not found there has index -1 and so gets no gap.
  const bool below = s.draggedBlock == &block ? s.placeholderIndex > 0 : ModelIndex(block) > 0;
  return below ? MmToPx(kTopGapMm) : 0;
}

bool FillBlockBackground(const Velmar::uiBlock& block, const Velmar::uiView* view, Canvas* canvas, bool topGap,
                         RectF* filled) {
  if (!view || !canvas) return false;
  RectF r = view->frame;
  if (r.right - r.left <= 0 || r.bottom - r.top <= 0) return false;
  if (topGap) r.top += BlockTopGapPx(block);
  // With a top gap of 1 pixel, a frame from 0 to 100 is filled from 1 to 97.5.
  r.bottom -= kBlockBottomGapPx;
  canvas->SetFillColor(kBlockBackground);
  canvas->DrawRect(r, 0);
  if (filled) *filled = r;
  return true;
}

RectF MeasureAtOrigin(Canvas* canvas, std::u16string_view text) { return canvas->MeasureText(0, 0, text); }

RectF DrawTextCentred(Canvas* canvas, std::u16string_view text, float left, float right, float top, float bottom) {
  const RectF m = MeasureAtOrigin(canvas, text);
  // The extent need not start at the origin, so its offset is subtracted. For an extent from 2 to
  // 42 between 0 and 100, x is (100 - 40) / 2 - 2 = 28, and the text covers 30 to 70.
  const float x = (left + right - (m.right - m.left)) / 2 - m.left;
  const float y = (top + bottom - (m.bottom - m.top)) / 2 - m.top;
  canvas->DrawText(x, y, text);
  return RectF{x + m.left, y + m.top, x + m.right, y + m.bottom};
}

RectF DrawTextLeft(Canvas* canvas, std::u16string_view text, float x, float top, float bottom) {
  const RectF m = MeasureAtOrigin(canvas, text);
  const float dx = x - m.left;
  const float y = (top + bottom - (m.bottom - m.top)) / 2 - m.top;
  canvas->DrawText(dx, y, text);
  return RectF{x, y + m.top, x + (m.right - m.left), y + m.bottom};
}

void CollectPanelTexts(Velmar::uiBlock& block, std::vector<PanelText>& out) { CollectInto(block, block.Key(), 0, out); }

void CloseShelfBlock(Velmar::uiBlock& block, const std::function<void()>& onClose) {
  if (!block.shelf) return;
  if (onClose) {
    // The callback may go with the block.
    auto callback = onClose;
    callback();
  }
  // Read again, because the callback may already have taken the block out of its shelf. The block
  // itself must still exist when the callback returns.
  Velmar::uiShelf* owner = block.shelf;
  if (!owner) return;
  Velmar::uiRoot* root = owner->root();
  // The order matters: the block leaves the model and the shelf reloads without it, then its pack
  // is detached, and only then is it deleted.
  owner->shelfModel()->Remove(&block);
  owner->Reload();
  Velmar::DetachPackFromRoot(&block.pack);
  delete &block;
  if (root) root->redraw = true;
}

void AddBlockLabel(Velmar::uiPack& pack, uint32_t id, const char16_t* text, const Velmar::uiAnchor& left,
                   const Velmar::uiAnchor& right, const Velmar::uiAnchor& top, const Velmar::uiAnchor& bottom,
                   float size, int32_t align) {
  TextView* v = MakeTextView(id, size, false, align);
  PlaceView(v, left, right, top, bottom);
  // Keeps the pointer and not a copy, so text must outlive the label, as a literal does. Text and
  // colour are set at every paint, which overwrites values put on the view from elsewhere.
  HookPaint(v, [text](Velmar::uiView* self, Velmar::Canvas*) {
    auto* view = static_cast<TextView*>(self);
    view->textColor = SchemeColorOf(SchemeColor::kSecondaryText);
    view->text = text;
  });
  pack.AddView(v);
}

}  // namespace UI
