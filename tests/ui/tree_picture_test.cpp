// Draws a view tree headless and holds it against tests/ui/data/ui_tree.png
// (see tests/support/image_compare.h for the tolerance and how to accept a
// new picture).

#include <gtest/gtest.h>

#include <string>

#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/image_compare.h"
#include "tests/support/tree_picture.h"
#include "ui/form.h"
#include "ui/root.h"
#include "ui/view_paint.h"

namespace Velmar {
namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 320;
// Alpha 0 stands for no colour at all: given as the fill, it makes Add set no OnDraw.
const Color kNone(0, 0, 0, 0);
const Color kInk(20, 20, 20, 255);

// Adds a view at a fixed rectangle of its pack, filled with a colour.
template <class V = uiView>
V* Add(uiGroup& parent, RectF r, Color fill) {
  // Both anchors refer to the root group of the pack, not to the parent, so a nested view's
  // rectangle is in pack coordinates as well.
  auto* v = new V();
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, r.left});
  v->SetLeftAnchor(a);
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, r.top});
  v->SetTopAnchor(a);
  v->SetSize(r.right - r.left, r.bottom - r.top, 0);
  if (fill.a != 0) v->OnDraw = [fill](uiView* self, Canvas* c) { DrawViewFrame(c, self, fill, kNone, 0); };
  EXPECT_TRUE(parent.AddChild(v));
  return v;
}

void AddNestedClips(uiRoot& root) {
  // Each nested rectangle sticks out of its parent at the right and bottom. The area common to all
  // three is x 120..150, y 80..110, which is what nested clipping leaves of the red view.
  auto* outer = Add<uiGroup>(root.rootGroup(), {10, 10, 150, 110}, Color(170, 200, 240));
  auto* inner = Add<uiGroup>(*outer, {100, 60, 200, 160}, Color(250, 160, 60));
  Add(*inner, {120, 80, 260, 260}, Color(200, 30, 30));
}

void AddHiddenParent(uiRoot& root) {
  auto* parent = Add<uiGroup>(root.rootGroup(), {170, 10, 300, 110}, Color(0, 0, 0));
  Add(*parent, {190, 30, 280, 90}, Color(40, 160, 70));
  // Set on the parent alone; the green child keeps its own visibility, so the picture shows
  // whether hiding reaches it.
  parent->visibility = 1;
}

void AddFrameModes(uiRoot& root) {
  const Color fill(90, 110, 200), border(10, 10, 10);
  const Color fills[] = {fill, kNone, fill};
  const Color borders[] = {kNone, border, border};
  // Fill alone, border alone, then both, 50 px apart.
  for (int mode = 0; mode < 3; ++mode) {
    const float left = 320 + 50 * mode;
    uiView* v = Add(root.rootGroup(), {left, 20, left + 40, 100}, kNone);
    // The colours are copied into the callback, because the arrays are gone when the picture is
    // drawn.
    v->OnDraw = [f = fills[mode], b = borders[mode]](uiView* self, Canvas* c) {
      DrawViewFrame(c, self, f, b, 0.8f);  // 4 px border at scale 0.2
    };
  }
}

// Draws nine cells, one per pair of alignments. The column serves directly as the horizontal
// value, whereas the rows need translating, since vertically 2 is the centre and 1 the bottom. The
// last row ends at y 234, above the form at 244.
void AddAlignedTexts(uiRoot& root, float left, bool boxed) {
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const float x = left + col * 74, y = 130 + row * 36;
      uiView* cell = Add(root.rootGroup(), {x, y, x + 70, y + 32}, kNone);
      const int vAlign = row == 0 ? 0 : (row == 1 ? 2 : 1);  // top, centre, bottom
      cell->OnDraw = [col, vAlign, boxed](uiView* self, Canvas* c) {
        DrawViewFrame(c, self, Color(245, 245, 230), Color(150, 150, 150), 0.2f);
        c->SetFont(u"", 11, false, false);
        c->SetTextColor(kInk);
        DrawAlignedText(c, boxed ? u"Ab cd" : u"Ab", self->frame, col, vAlign, boxed);
      };
    }
  }
}

void OpenMaskedForm(uiRoot& root) {
  auto* form = new uiForm();
  uiAnchor a;
  // The form's middle is tied to the root's middle: (480 - 180) / 2 puts the left edge at 150.
  uiAnchor::MakeWithOffset(a, 0.5f, uiEdgeRef::Of(kUiRootGroupId, 0.5f), uiLength{0, 0});
  form->SetLeftAnchor(a);
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 244});
  form->SetTopAnchor(a);
  form->SetSize(180, 64, 0);
  form->beforePaint = [](uiView* self, Canvas* c) {
    DrawViewFrame(c, self, Color(255, 255, 255), Color(30, 60, 120), 0.4f);
  };
  uiView* label = Add(form->innerPack().rootGroup(), {10, 10, 170, 54}, Color(220, 235, 250));
  // Replaces the callback Add has set, so the background must be filled here again before the
  // text.
  label->OnDraw = [](uiView* self, Canvas* c) {
    DrawViewFrame(c, self, Color(220, 235, 250), kNone, 0);
    c->SetFont(u"", 14, false, true);
    c->SetTextColor(kInk);
    DrawAlignedText(c, u"Form", self->frame, 1, 2, false);
  };
  ASSERT_NE(root.OpenForm(form, Color(0, 0, 0, 0x50), false), nullptr);
}

TEST(UiTreePictureTest, MatchesTheReferencePicture) {
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, kWidth, kHeight};
  root.rootGroup().OnDraw = [](uiView* self, Canvas* c) { DrawViewFrame(c, self, Color(255, 255, 255), kNone, 0); };
  AddNestedClips(root);
  AddHiddenParent(root);
  AddFrameModes(root);
  AddAlignedTexts(root, 10, false);
  AddAlignedTexts(root, 250, true);
  // Opened last, as the form and its shade belong over all the other views.
  OpenMaskedForm(root);
  ASSERT_EQ(root.Layout(), 0u);

  Image actual;
  // Stops here if drawing fails, as comparing an unfinished image would add a misleading failure.
  ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(root, kWidth, kHeight, actual));

  testdata::ExpectMatchesReferenceIn(actual, "tests/ui/data", "ui_tree");
}

}  // namespace
}  // namespace Velmar
