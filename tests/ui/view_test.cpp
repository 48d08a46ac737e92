/*
 * Exercises the base view together with its root: flags read from JSON properties, input handlers,
 * the pressed look, drags, and the resolving of texts, lengths and resource pictures. A view
 * becomes active only after it has been added to a root and laid out, so the tests that need this
 * add, lay out and then query. Some tests write the root's pointer state directly instead of
 * sending events.
 */
#include "ui/view.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "s52/image.h"
#include "ui/resource_image.h"
#include "ui/root.h"
#include "ui/text_source.h"

namespace Velmar {
namespace {

TEST(UiViewTest, ReadsFlagsFromThePropertyBag) {
  uiView v;
  EXPECT_FALSE(v.GetFlag("k"));  // no bag
  struct Case {
    nlohmann::json value;
    bool flag;
  };
  // Strings count by being non-empty and numbers by their distance from zero, with the cut
  // somewhere between 1e-7 and 1e-5. Null, an empty object and even a filled array give false.
  const std::vector<Case> cases = {
      {"x", true},
      {"", false},
      {1, true},
      {0, false},
      {1e-5, true},
      {1e-7, false},
      {true, true},
      {false, false},
      {nullptr, false},
      {nlohmann::json::object(), false},
      {nlohmann::json::array({1}), false},
  };
  for (const Case& c : cases) {
    v.Properties() = nlohmann::json{{"k", c.value}};
    EXPECT_EQ(v.GetFlag("k"), c.flag) << c.value.dump();
  }
  // The bag itself may be something other than an object; the lookup must then give false.
  v.Properties() = nlohmann::json::array({1});
  EXPECT_FALSE(v.GetFlag("k"));
}

TEST(UiViewTest, BecomesActiveOnceHostedAndPlaced) {
  uiRoot root;
  auto* v = new uiView();
  v->OnClick = [](uiView*, float, float) {};
  v->OnTick = [](uiView*) {};
  EXPECT_FALSE(v->IsActive());
  uiView::FillParent(v);
  ASSERT_TRUE(root.AddView(v));
  EXPECT_FALSE(v->IsActive());  // empty frame until laid out
  ASSERT_EQ(root.Layout(), 0u);
  EXPECT_TRUE(v->HasClickHandler());
  // Visibility 1 stops clicks but keeps ticks running; 2 stops ticks as well.
  v->visibility = 1;
  EXPECT_FALSE(v->HasClickHandler());
  EXPECT_TRUE(v->HasTickHandler());
  v->visibility = 2;
  EXPECT_FALSE(v->HasTickHandler());
}

TEST(UiViewTest, SwallowsInputWithTheSharedEmptyHandler) {
  uiView v;
  // IsNoOperation recognises the one shared handler, not an empty body: this lambda and the later
  // drag handler do nothing either, yet neither counts.
  auto own = [](uiView*, float, float) {};
  v.OnClick = own;
  uiView::SwallowInput(&v);
  EXPECT_TRUE(IsNoOperation(v.OnDrag));
  EXPECT_TRUE(IsNoOperation(v.OnMouseDown));
  EXPECT_FALSE(IsNoOperation(v.OnClick));  // kept
  v.OnDrag = [](uiView*, unsigned, const uiDragData&) {};
  EXPECT_FALSE(IsNoOperation(v.OnDrag));
}

TEST(UiViewTest, ShowsThePressedLookAfterAClickOrAHeldPress) {
  uiRoot root;
  auto* v = new uiView();
  uiView::FillParent(v);
  root.AddView(v);
  root.Layout();
  EXPECT_FALSE(v->IsPressed());
  root.mouse = uiPoint{10, 10, 6, 0};
  EXPECT_TRUE(v->IsPressed());
  root.mouse.state = 5;
  EXPECT_FALSE(v->IsPressed());

  // The flag works once: the first ShowsPressed returns true and clears it, so the next call gives
  // false. The root must be marked for redraw, because a later frame has to paint the view without
  // the look.
  v->clicked = true;
  EXPECT_TRUE(v->ShowsPressed());
  EXPECT_FALSE(v->clicked);
  EXPECT_TRUE(root.redraw);
  EXPECT_FALSE(v->ShowsPressed());
  // With the mouse state still 5, the look now comes from the held press: the view is the target,
  // in state 2, with the delay passed.
  root.target = v;
  root.targetState = 2;
  root.pressedDelay = true;
  EXPECT_TRUE(v->ShowsPressed());
}

TEST(UiViewTest, RemovingTheDraggedViewEndsTheDragOnce) {
  uiRoot root;
  auto* v = new uiView();
  uiView::FillParent(v);
  std::vector<unsigned> phases;
  v->OnDrag = [&](uiView*, unsigned phase, const uiDragData&) { phases.push_back(phase); };
  root.AddView(v);
  root.Layout();
  // Puts the root in the middle of a drag without any event. Removal must report phase 2 once and
  // clear the target, or the root would keep pointing at a view it no longer holds.
  root.target = v;
  root.targetState = 3;
  root.dragData.xTotal = 5;
  EXPECT_TRUE(root.RemoveView(v->id, true));
  EXPECT_EQ(phases, std::vector<unsigned>{2});
  EXPECT_EQ(root.target, nullptr);
  EXPECT_EQ(root.targetState, 0);
  EXPECT_EQ(root.dragData.xTotal, 0);
}

TEST(UiViewTest, ResolvesTextsAndLengths) {
  uiRoot root;
  SetLocalizedText("greeting", "en", "hello");
  SetLocalizedText("greeting", "zh", "ni hao");
  SetLocalizedText("only.en", "en", "only");
  struct Case {
    uiTextSource source;
    const uiRoot* root;
    std::string want;
  };
  // One leading @ makes the text a key, looked up in zh and then in en; two leave it as it stands.
  // A key gives an empty text when it is unknown or there is no root. What a function returns is
  // resolved the same way.
  const std::vector<Case> cases = {
      {std::string("plain"), &root, "plain"},
      {std::string("@@kept"), &root, "@@kept"},
      {std::string("@greeting"), &root, "ni hao"},
      {std::string("@only.en"), &root, "only"},
      {std::string("@greeting"), nullptr, ""},
      {std::string("@missing"), &root, ""},
      {std::string(""), &root, ""},
      {std::function<std::string()>([] { return std::string("@greeting"); }), &root, "ni hao"},
      {std::function<std::string()>(), &root, ""},
      {uiTextSource{}, &root, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveText(c.source, c.root), c.want);

  // Kind 1 is divided by the scale, 3 / 0.2 = 15 pixels, while kind 0 and a function's result pass
  // through unscaled.
  EXPECT_FLOAT_EQ(EvaluateLength(uiLength{1, 3}, 0.2f), 15);
  EXPECT_FLOAT_EQ(EvaluateLength(uiLength{0, 3}, 0.2f), 3);
  EXPECT_FLOAT_EQ(EvaluateLength(std::function<float()>([] { return 7.5f; }), 0.2f), 7.5f);
  EXPECT_FLOAT_EQ(EvaluateLength(std::function<float()>(), 0.2f), 0);
  EXPECT_FLOAT_EQ(EvaluateLength(uiDynLength{}, 0.2f), 0);
}

TEST(UiViewTest, LoadsResourcePicturesOncePerId) {
  Image* first = ImageFromResource(147, u"PNG");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 3);
  // Comparing pointers shows that both requests share one image, so a change made through one
  // result is seen through the other.
  EXPECT_EQ(ImageFromResource(147, u"JPG"), first);  // keyed by id alone
  EXPECT_EQ(ImageFromResource(148, u"PNG"), nullptr);
}

}  // namespace
}  // namespace Velmar
