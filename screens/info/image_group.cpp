/*
 * Lays out a point card's title, distance and time over a clickable background and paints them.
 * Build creates the views, and their draw handlers read the group's public texts, fonts and colour
 * at each paint, so a changed value needs no rebuild. The background must be added first, since
 * the other views are anchored to it directly or through the title.
 */
#include "screens/info/image_group.h"

#include "core/string_constants.h"
#include "s52/canvas.h"
#include "screens/info/card_anchors.h"
#include "screens/info/item_group.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"
#include "ui/view_paint.h"

namespace UI {
namespace {

using Velmar::Canvas;
using Velmar::RectF;
using Velmar::uiView;

constexpr float kUnitInsetUnits = 1.5f;

float UnitPx(const uiView* v) { return 1 / v->RootScale(); }

}  // namespace

ImageGroup::ImageGroup() { id = kId; }

ImageGroup::~ImageGroup() = default;

// Takes over the view: a refused one is deleted and null returned, so the caller must not use its
// old pointer after a failure.
uiView* ImageGroup::Add(uiView* view) {
  if (AddChild(view)) return view;
  delete view;
  return nullptr;
}

void ImageGroup::Build() {
  // onClick is looked up at click time, so it may be set or replaced after Build.
  TextView* bg = MakeCardBackground(id + kBackgroundOffset, this, [this] {
    if (onClick) onClick();
  });

  // A view of zero width and height at the background's top left corner; it gets no draw handler
  // here.
  auto* corner = new uiView();
  corner->id = id + kCornerOffset;
  TieEdge(corner, 0, 0, bg, 0, 0);
  FixExtent(corner, 1, 0);
  TieEdge(corner, 2, 0, bg, 0, 0);
  FixExtent(corner, 3, 0);

  auto* titleCell = new uiView();
  titleCell->id = id + kTitleOffset;
  TieEdge(titleCell, 0, 0, bg, 0, 1);
  TieEdge(titleCell, 1, 1, bg, 1, 0);
  TieEdge(titleCell, 2, 0, bg, 0, 1);
  FixExtent(titleCell, 3, 3);
  titleCell->OnDraw = [this](uiView* v, Canvas* c) {
    // A non-zero title colour also switches the title to the value font, so colour and size change
    // together.
    const bool own = titleColour != 0;
    c->SetFont(Velmar::Str::kFontArialNarrow, (own ? valueFont : titleFont) * UnitPx(v), false, false);
    c->SetTextColor(own ? ColorFromWord(titleColour) : SchemeColorOf(SchemeColor::kSecondaryText));
    Velmar::DrawAlignedText(c, title, v->frame, 0, 2, false);
  };

  // Takes the addresses of the group's strings, not copies, so each paint sees the current text.
  // The strings must therefore outlive the row.
  auto valueRow = [this, bg, titleCell](uint32_t offset, float top, float bottom, const std::u16string* text,
                                        const std::u16string* unit) {
    auto* row = new uiView();
    row->id = id + offset;
    TieEdge(row, 0, 0, titleCell, 0, 0);
    TieEdge(row, 1, 1, bg, 1, 0);
    TieEdge(row, 2, 0, bg, top, 0);
    TieEdge(row, 3, 1, bg, bottom, 0);
    row->OnDraw = [this, text, unit](uiView* v, Canvas* c) {
      const RectF& f = v->frame;
      c->SetFont(Velmar::Str::kFontArialNarrow, valueFont * UnitPx(v), false, false);
      c->SetTextColor(SchemeColorOf(SchemeColor::kForeground));
      Velmar::DrawAlignedText(c, text->empty() ? u"---" : *text, f, 0, 2, false);
      // A row without a value shows only the dashes, even if a unit is set.
      if (text->empty()) return;
      // The unit's size follows the row height, not valueFont: a row 100 pixels high gives a unit
      // of 35 pixels.
      c->SetFont(Velmar::Str::kFontArialNarrow, 0.35f * (f.bottom - f.top), false, false);
      c->SetTextColor(SchemeColorOf(SchemeColor::kSecondaryText));
      Velmar::DrawAlignedText(c, *unit, RectF{f.left, f.top, f.right - kUnitInsetUnits * UnitPx(v), f.bottom}, 2, 2,
                              false);
    };
    return row;
  };

  background = static_cast<TextView*>(Add(bg));
  titleView = background ? Add(titleCell) : nullptr;
  if (!titleView) {
    // If the background was refused, the title was not handed to Add and is still owned here. If
    // the title itself was refused, Add has already deleted it. The corner is not yet added in
    // either case.
    if (!background) delete titleCell;
    delete corner;
    return;
  }
  Add(corner);
  // The two rows overlap slightly: over a background 200 pixels high, distance spans 50 to 120 and
  // time 110 to 200.
  distanceView = Add(valueRow(kDistanceOffset, 0.25f, 0.6f, &distanceText, &distanceUnit));
  timeView = Add(valueRow(kTimeOffset, 0.55f, 1, &timeText, &timeUnit));
}

}  // namespace UI
