/*
 * Checks how a root places, identifies, orders and removes its views. The layout cases each build
 * a small tree, run Layout and compare both its result and the pixel frames; the result is zero on
 * success and otherwise the id of the view that could not be placed. The later tests cover drawn
 * and preset ids, the order of children, hit testing, and callbacks that remove their own view or
 * group while the root is still walking the tree. Views that get attached are created with new and
 * never deleted here.
 */
#include "ui/pack.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/root.h"

namespace Velmar {
namespace {

constexpr uint32_t kNone = 0;

// A view with a preset id, its top-left pinned to the root group in pixels and
// a fixed size in pixels.
uiView* Placed(uint32_t id, float left, float top, float width, float height) {
  auto* v = new uiView();
  v->id = id;
  uiAnchor a;
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, left});
  v->SetLeftAnchor(a);
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, top});
  v->SetTopAnchor(a);
  // The last argument picks the measure: 0 is pixels, 1 is units. The size takes the place of the
  // right and bottom anchors, so a case below can replace it with SetRightAnchor or collide with
  // it by giving the top a size anchor.
  v->SetSize(width, height, 0);
  return v;
}

// View 1 sits right of view 2, so it can only be placed once view 2 is.
void AddChainedPair(uiRoot& root, bool laterSiblingFirst) {
  uiView* follower = Placed(1, 0, 0, 50, 20);
  uiAnchor a;
  // Own fraction 0 (the left edge) goes to fraction 1 (the right edge) of view 2. View 2 spans 100
  // to 130, so the follower spans 130 to 180 in both orders of adding.
  uiAnchor::Make(a, 0, uiEdgeRef::Of(2u, 1));
  follower->SetLeftAnchor(a);
  uiView* leader = Placed(2, 100, 0, 30, 30);
  if (laterSiblingFirst) {
    root.AddView(follower);
    root.AddView(leader);
  } else {
    root.AddView(leader);
    root.AddView(follower);
  }
}

uiDragData DragBy(float dx, float dy) {
  uiDragData d;
  d.current.x = dx;
  d.current.y = dy;
  return d;
}

// The expected frames are compared even when Layout is expected to fail, which lets a case show
// that nothing was moved.
struct LayoutCase {
  std::string name;
  std::function<void(uiRoot&)> build;
  uint32_t expectedResult;
  std::vector<std::pair<uint32_t, RectF>> expectedFrames;
};

TEST(PackLayoutTest, PlacesViewsByTheirAnchors) {
  const std::vector<LayoutCase> cases = {
      {"size in units at scale 0.2 is five pixels a unit",
       [](uiRoot& r) {
         // The zero size is only a placeholder that the next line replaces: 20 x 10 units become
         // 100 x 50 pixels, hence the far corner at (110, 60).
         uiView* v = Placed(1, 10, 10, 0, 0);
         v->SetSize(20, 10, 1);
         r.AddView(v);
       },
       kNone,
       {{1, {10, 10, 110, 60}}}},
      {"anchored to a later sibling",
       [](uiRoot& r) { AddChainedPair(r, true); },
       kNone,
       {{1, {130, 0, 180, 20}}, {2, {100, 0, 130, 30}}}},
      {"anchored to an earlier sibling",
       [](uiRoot& r) { AddChainedPair(r, false); },
       kNone,
       {{1, {130, 0, 180, 20}}, {2, {100, 0, 130, 30}}}},
      {"row of three with one gone child",
       [](uiRoot& r) {
         auto* row = new uiGroup();
         row->id = 10;
         row->layoutMode = 1;
         uiView::FillParent(row);
         r.AddView(row);
         for (uint32_t id : {11u, 12u, 13u}) {
           auto* c = new uiView();
           c->id = id;
           // Visibility 2 takes the child out of the row: the other two share the 800 pixels as
           // 400 each, with no gap between them.
           c->visibility = id == 12 ? 2 : 0;
           // A non-zero frame beforehand, so that the zero frame expected for child 12 proves
           // Layout cleared it and did not just leave it alone.
           c->frame = RectF{1, 1, 2, 2};
           row->AddChild(c);
         }
       },
       kNone,
       {{10, {0, 0, 800, 600}}, {11, {0, 0, 400, 600}}, {12, {0, 0, 0, 0}}, {13, {400, 0, 800, 600}}}},
      {"two point anchors with equal own fractions",
       [](uiRoot& r) {
         uiView* v = Placed(7, 0, 0, 10, 10);
         uiAnchor a;
         // This replaces the width, leaving two anchors that both speak of the view's left edge.
         // Nothing then tells where its right edge is, so Layout reports the view.
         uiAnchor::Make(a, 0, uiEdgeRef::Of(kUiRootGroupId, 1));
         v->SetRightAnchor(a);
         r.AddView(v);
       },
       7,
       {}},
      {"two size anchors on one axis",
       [](uiRoot& r) {
         uiView* v = Placed(8, 0, 0, 10, 10);
         uiAnchor a;
         uiAnchor::MakeSize(a, uiLength{0, 5});
         v->SetTopAnchor(a);
         r.AddView(v);
       },
       8,
       {}},
      {"a missing anchor stops the run before anything is placed",
       [](uiRoot& r) {
         // This view is valid and comes first, yet its frame must stay zero: the anchors are
         // checked for all views before the first one is placed.
         r.AddView(Placed(1, 0, 0, 10, 10));
         auto* v = new uiView();
         v->id = 9;
         r.AddView(v);
       },
       9,
       {{1, {0, 0, 0, 0}}}},
      {"a reference to an unknown id",
       [](uiRoot& r) {
         uiView* v = Placed(5, 0, 0, 10, 10);
         uiAnchor a;
         uiAnchor::Make(a, 0, uiEdgeRef::Of(4242u, 0));
         v->SetLeftAnchor(a);
         r.AddView(v);
       },
       5,
       {}},
      {"clamp 1 pulls a view 3 units inside the left edge in by 7 units",
       [](uiRoot& r) {
         uiView* v = Placed(1, -35, 100, 50, 20);  // right edge at 15 px = 3 units
         v->clampMode = 1;
         r.AddView(v);
       },
       kNone,
       {{1, {0, 100, 50, 120}}}},
      {"clamp 2 squeezes a view wider than the root group",
       [](uiRoot& r) {
         // The width of 1000 is cut to the group's 800. The height of 40 fits, so it is kept and
         // the view moves up from 580 to 560 to end at the bottom edge.
         uiView* v = Placed(1, -50, 580, 1000, 40);
         v->clampMode = 2;
         r.AddView(v);
       },
       kNone,
       {{1, {0, 560, 800, 600}}}},
      {"draggable once; a drag past the edge keeps 10 units inside",
       [](uiRoot& r) {
         auto* v = new uiView();
         v->id = 1;
         r.AddView(v);
         // 40 x 20 units at pixel (100, 50) give a frame of 200 x 100 pixels. The second call has
         // other numbers so that a wrongly repeated setup would show in the checks below.
         uiView::MakeDraggable(v, 40, 20, PointF{100, 50}, 1);
         uiView::MakeDraggable(v, 10, 10, PointF{0, 0}, 0);  // already draggable
         ASSERT_EQ(r.Layout(), kNone);
         EXPECT_FLOAT_EQ(v->frame.left, 100);
         EXPECT_FLOAT_EQ(v->frame.right, 300);
         // The view would land at -900 to -700. Keeping 10 units (50 pixels) visible puts it at
         // -150 to 50, and the following drag by 20 makes that -130 to 70.
         v->OnDrag(v, 0, DragBy(-1000, 0));
         EXPECT_TRUE(r.redraw);
         // The clamped place became the stored one: a small drag moves from it.
         v->OnDrag(v, 1, DragBy(20, 0));
       },
       kNone,
       {{1, {-130, 50, 70, 150}}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    uiRoot root;
    c.build(root);
    EXPECT_EQ(root.Layout(), c.expectedResult);
    for (const auto& [id, want] : c.expectedFrames) {
      const uiView* v = root.FindView(id);
      ASSERT_NE(v, nullptr) << id;
      EXPECT_NEAR(v->frame.left, want.left, 1e-3) << id;
      EXPECT_NEAR(v->frame.top, want.top, 1e-3) << id;
      EXPECT_NEAR(v->frame.right, want.right, 1e-3) << id;
      EXPECT_NEAR(v->frame.bottom, want.bottom, 1e-3) << id;
    }
  }
}

TEST(PackIdTest, DrawsDistinctIdsAndGuardsPresetOnes) {
  uiRoot root;
  std::set<uint32_t> ids;
  // Independent random draws would almost surely repeat a number long before 20000 picks out of
  // 65535, so this many distinct ids shows that ids in use are avoided.
  for (int i = 0; i < 20000; ++i) {
    auto* v = new uiView();
    ASSERT_TRUE(root.AddView(v));
    ASSERT_GE(v->id, 1u);
    ASSERT_LE(v->id, 0xFFFFu);
    ASSERT_TRUE(ids.insert(v->id).second) << v->id;
  }
  auto* preset = new uiView();
  // Above the range of drawn ids, so it cannot meet one of them by chance.
  preset->id = 0x1F000;
  EXPECT_TRUE(root.AddView(preset));
  EXPECT_EQ(preset->id, 0x1F000u);

  // A refused view stays unattached, which is why the two refused ones can live on the stack.
  uiView clash;
  clash.id = *ids.begin();
  EXPECT_FALSE(root.AddView(&clash));
  EXPECT_EQ(clash.pack(), nullptr);
  uiView again;
  again.id = 0x1F000;
  EXPECT_FALSE(root.AddView(&again));
  EXPECT_FALSE(root.AddView(preset));  // already attached

  // Id 0 stands for everything below the root group; the group itself stays usable.
  EXPECT_TRUE(root.RemoveView(0, true));
  EXPECT_TRUE(root.views().empty());
  EXPECT_EQ(root.rootGroup().ChildCount(), 0u);
  EXPECT_EQ(root.FindView(0x1F000), nullptr);
}

TEST(PackTreeTest, KeepsTheToastLastAndRemovesSubtrees) {
  uiRoot root;
  auto* toast = new uiView();
  toast->id = kUiToastId;
  ASSERT_TRUE(root.AddView(toast));
  auto* group = new uiGroup();
  ASSERT_TRUE(root.AddView(group));
  // The toast was added first, so plain adding order would have put the group last.
  EXPECT_EQ(root.rootGroup().children().back(), toast);
  auto* child = new uiView();
  std::vector<std::string> events;
  child->OnAttach = [&](uiView*) { events.push_back("attach"); };
  child->OnDetach = [&](uiView*) { events.push_back("detach"); };
  ASSERT_TRUE(group->AddChild(child));

  // An explicit request does pass the toast, unlike adding a view.
  EXPECT_TRUE(root.BringToFront(group->id));
  EXPECT_EQ(root.rootGroup().children().back(), group);
  EXPECT_FALSE(root.BringToFront(0));

  // Read now, because the child must not be touched once its group has been removed.
  const uint32_t childId = child->id;
  EXPECT_TRUE(root.RemoveView(group->id, true));
  EXPECT_EQ(root.FindView(childId), nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"attach", "detach"}));
  EXPECT_FALSE(root.RemoveView(childId, true));
}

TEST(PackTreeTest, HitTestsTopmostActiveViewsAndTicksHiddenOnes) {
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, 200, 200};
  auto noop = [](uiView*, float, float) {};
  uiView* below = Placed(1, 0, 0, 100, 100);
  below->OnClick = noop;
  uiView* above = Placed(2, 50, 50, 100, 100);
  above->OnClick = noop;
  uiView* hidden = Placed(3, 0, 0, 200, 200);
  hidden->OnClick = noop;
  // Visibility 1 hides this view although it covers the whole group and was added last. It must
  // not take hits from the views beneath it, but its tick still runs.
  hidden->visibility = 1;
  int ticks = 0;
  hidden->OnTick = [&](uiView*) { ++ticks; };
  for (uiView* v : {below, above, hidden}) root.AddView(v);
  ASSERT_EQ(root.Layout(), kNone);

  auto clickable = [](uiView* v) { return v->HasClickHandler(); };
  EXPECT_EQ(root.HitTest(60, 60, clickable), above);
  EXPECT_EQ(root.HitTest(10, 10, clickable), below);
  EXPECT_EQ(root.HitTest(150, 150, clickable), above);  // edges count as inside
  // Only the hidden view covers this point.
  EXPECT_EQ(root.HitTest(180, 10, clickable), nullptr);
  EXPECT_FALSE(hidden->HasClickHandler());
  EXPECT_TRUE(hidden->HasTickHandler());
  root.TickView(&root.rootGroup());
  EXPECT_EQ(ticks, 1);
}

TEST(PackTreeTest, ATickCallbackMayRemoveItsOwnView) {
  uiRoot root;
  auto* group = new uiGroup();
  root.AddView(group);
  int later = 0;
  for (int i = 0; i < 3; ++i) {
    auto* v = new uiView();
    group->AddChild(v);
    v->OnTick = [&root, &later, i](uiView* self) {
      if (i == 0) {
        // Nothing captured is used after this call, since the removal takes away the view that
        // holds this very callback. The walk over the siblings must stop too, so their counter
        // stays at zero.
        root.RemoveView(self->parent()->id, true);  // takes the whole group
      } else {
        ++later;
      }
    };
  }
  root.TickView(&root.rootGroup());
  EXPECT_EQ(later, 0);
  EXPECT_TRUE(root.views().empty());
}

TEST(PackTreeTest, ALayoutCallbackMayRemoveItsOwnGroup) {
  uiRoot root;
  auto* row = new uiGroup();
  row->layoutMode = 2;
  uiView::FillParent(row);
  root.AddView(row);
  for (int i = 0; i < 3; ++i) {
    auto* v = new uiView();
    row->AddChild(v);
    if (i == 0) v->OnLayout = [&root](uiView* self) { root.RemoveView(self->parent()->id, true); };
  }
  uiView* gone = Placed(50, 0, 0, 10, 10);
  gone->visibility = 2;
  // A gone view still gets its layout callback; otherwise view 50 would remain and the check for
  // an empty root would fail.
  gone->OnLayout = [&root](uiView* self) { root.RemoveView(self->id, true); };
  root.AddView(gone);
  EXPECT_EQ(root.Layout(), kNone);
  EXPECT_TRUE(root.views().empty());
}

}  // namespace
}  // namespace Velmar
