/*
 * Exercises uiRoot without a window: the stack of modal forms and modeless views, the layout and
 * hit testing of an opened form, and the queue of posted tasks. OpenForm returns a wrapper group
 * that carries the form's id and mask, CloseTopForm takes the top one away, and Shaded tells from
 * the wrapper whether it draws its mask. The stack cases sit in one table and each gets a fresh
 * root, so ids start again at 0x20000. The task tests replace the clock before they build the
 * root, then call RunDueTasks by hand, since a posted task waits for that call.
 */
#include "ui/root.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "ui/form.h"

namespace Velmar {
namespace {

// Alpha is the last argument here but the top byte of the packed value, so this black reads back
// from a wrapper's VELMAR_MASKCOLOR as 0x50000000.
const Color kMask(0, 0, 0, 0x50);

// A wrapper counts as shaded when it has a draw callback; nothing is painted. An unknown id gives
// false too, so a false result alone does not show that the wrapper still exists.
bool Shaded(uiRoot& root, uint32_t wrapperId) {
  uiView* w = root.FindView(wrapperId);
  return w && static_cast<bool>(w->OnDraw);
}

uiForm* EmptyForm() { return uiForm::FromViews({}); }

// A view of the given frame size placed at (left, top) pixels.
uiView* Panel(float left, float top, float width, float height) {
  auto* v = new uiView();
  uiAnchor a;
  // The pixel offset goes into the second field of uiLength. Panel(100, 100, 50, 50) thus covers
  // 100 to 150 both ways, which the outside-press cases rely on.
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, left});
  v->SetLeftAnchor(a);
  uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, top});
  v->SetTopAnchor(a);
  v->SetSize(width, height, 0);
  return v;
}

// A form whose destruction opens another form, as a confirm form's OK action
// does when it runs from the form's destructor.
class OpensAFormWhenClosed : public uiForm {
 public:
  explicit OpensAFormWhenClosed(uiRoot* root) : root_(root) { FillParent(this); }
  // Runs while CloseTopForm is still at work, so the root is re-entered through OpenForm in the
  // middle of a close.
  ~OpensAFormWhenClosed() override { opened = root_->OpenForm(EmptyForm(), kMask, false); }
  // Static because the object is already gone when the test looks at the result.
  static inline uiGroup* opened = nullptr;

 private:
  uiRoot* root_;
};

// The name goes into the failure trace. A failed ASSERT inside run only leaves that lambda, so the
// remaining cases are still run.
struct StackCase {
  std::string name;
  std::function<void(uiRoot&)> run;
};

TEST(UiRootFormStackTest, OpensClosesAndShadesForms) {
  const std::vector<StackCase> cases = {
      {"two forms, only the top shaded; closing shades the first again",
       [](uiRoot& r) {
         uiGroup* first = r.OpenForm(EmptyForm(), kMask, false);
         uiGroup* second = r.OpenForm(EmptyForm(), kMask, false);
         ASSERT_TRUE(first && second);
         EXPECT_EQ(first->id, 0x20000u);
         EXPECT_EQ(second->id, 0x20001u);
         // Opening the second form takes the shade off the first, so that masks do not add up.
         EXPECT_FALSE(Shaded(r, 0x20000));
         EXPECT_TRUE(Shaded(r, 0x20001));
         // The colour stays stored on the wrapper while it is unshaded.
         EXPECT_EQ(first->Properties()["VELMAR_MASKCOLOR"].get<uint32_t>(), 0x50000000u);
         EXPECT_TRUE(r.CloseTopForm());
         EXPECT_EQ(r.FindView(0x20001), nullptr);
         EXPECT_TRUE(Shaded(r, 0x20000));
         // Closing gives the id back: 0x20001 was just freed and is the next one handed out.
         EXPECT_EQ(r.nextFormId(), 0x20001u);
       }},
      {"closing with no form open",
       [](uiRoot& r) {
         // Cleared first, so that the check after the failed close shows that it asked for no
         // redraw.
         r.redraw = false;
         EXPECT_FALSE(r.CloseTopForm());
         EXPECT_FALSE(r.redraw);
         EXPECT_EQ(r.nextFormId(), 0x20000u);
       }},
      {"a form already attached is refused and stays with the caller",
       [](uiRoot& r) {
         uiForm* form = EmptyForm();
         ASSERT_TRUE(r.OpenForm(form, kMask, false));
         // The refusal must come before anything is set up: no id is used up and no wrapper is
         // left behind under 0x20001.
         EXPECT_EQ(r.OpenForm(form, kMask, false), nullptr);
         EXPECT_EQ(r.nextFormId(), 0x20001u);
         EXPECT_EQ(r.FindView(0x20001), nullptr);
       }},
      {"a modeless view above a form closes with it",
       [](uiRoot& r) {
         r.OpenForm(EmptyForm(), kMask, false);
         uiView* modeless = Panel(0, 0, 10, 10);
         ASSERT_TRUE(r.AddModeless(modeless));
         const uint32_t id = modeless->id;
         EXPECT_EQ(r.rootGroup().children().back(), modeless);
         EXPECT_TRUE(r.CloseTopForm());
         EXPECT_EQ(r.FindView(id), nullptr);
       }},
      {"closing a plain view as modeless fails",
       [](uiRoot& r) {
         uiView* plain = Panel(0, 0, 10, 10);
         r.AddView(plain);
         // False covers both a view that was not added through AddModeless and an id that nobody
         // has.
         EXPECT_FALSE(r.CloseModeless(plain->id));
         EXPECT_FALSE(r.CloseModeless(0x4242));
         EXPECT_EQ(r.FindView(plain->id), plain);
       }},
      {"an outside press closes an opted-in modeless view, not one inside or below a plain one",
       [](uiRoot& r) {
         uiView* lower = Panel(0, 0, 50, 50);
         uiView* upper = Panel(100, 100, 50, 50);
         r.AddModeless(lower);
         r.AddModeless(upper);
         // Set after AddModeless, so the property has to be looked up at the press and not when
         // the view is added.
         upper->Properties()["VELMAR_OUTCLICKTOCLOSE"] = true;
         const uint32_t lowerId = lower->id, upperId = upper->id;
         r.CloseOnOutsideClick(120, 120);  // inside: stays
         EXPECT_NE(r.FindView(upperId), nullptr);
         r.CloseOnOutsideClick(300, 300);  // outside: closes; the lower one did not opt in
         EXPECT_EQ(r.FindView(upperId), nullptr);
         EXPECT_NE(r.FindView(lowerId), nullptr);
       }},
      {"an outside press closes nothing when the top view did not opt in",
       [](uiRoot& r) {
         uiView* lower = Panel(0, 0, 50, 50);
         uiView* upper = Panel(100, 100, 50, 50);
         r.AddModeless(lower);
         lower->Properties()["VELMAR_OUTCLICKTOCLOSE"] = true;
         r.AddModeless(upper);
         // The press is outside both views, and the lower one opted in, but the upper one on top
         // did not and so shields it.
         r.CloseOnOutsideClick(300, 300);
         EXPECT_EQ(r.views().size(), 2u);
       }},
      {"closing a modeless view below a form leaves the forms under it closable",
       [](uiRoot& r) {
         r.OpenForm(EmptyForm(), kMask, false);
         uiView* modeless = Panel(0, 0, 10, 10);
         r.AddModeless(modeless);
         r.OpenForm(EmptyForm(), kMask, false);
         // The stack is form 0x20000, the modeless view, form 0x20001. Closing the middle one also
         // closes the form above it, and the next id drops back to 0x20001.
         EXPECT_TRUE(r.CloseModeless(modeless->id));
         EXPECT_EQ(r.FindView(0x20001), nullptr);
         EXPECT_EQ(r.nextFormId(), 0x20001u);
         EXPECT_TRUE(Shaded(r, 0x20000));
         EXPECT_TRUE(r.CloseTopForm());
         EXPECT_EQ(r.nextFormId(), 0x20000u);
         EXPECT_TRUE(r.views().empty());
       }},
      {"a form opened while the top form is destroyed becomes the shaded top",
       [](uiRoot& r) {
         r.OpenForm(EmptyForm(), kMask, false);
         r.OpenForm(new OpensAFormWhenClosed(&r), kMask, false);
         EXPECT_TRUE(r.CloseTopForm());
         ASSERT_NE(OpensAFormWhenClosed::opened, nullptr);
         // The closing form must have given up 0x20001 before its destructor runs, because the
         // form opened there receives that same id and the next one is 0x20002.
         EXPECT_EQ(OpensAFormWhenClosed::opened->id, 0x20001u);
         EXPECT_EQ(r.nextFormId(), 0x20002u);
         EXPECT_TRUE(Shaded(r, 0x20001));
         EXPECT_FALSE(Shaded(r, 0x20000));
         // Two closes take the new form and the first one; the third finds the stack empty.
         EXPECT_TRUE(r.CloseTopForm());
         EXPECT_TRUE(r.CloseTopForm());
         EXPECT_FALSE(r.CloseTopForm());
       }},
  };
  for (const StackCase& c : cases) {
    SCOPED_TRACE(c.name);
    uiRoot root;
    c.run(root);
  }
}

TEST(UiRootFormStackTest, AFormDrawsItsViewsOnlyOnceShownAndLaidOut) {
  uiRoot root;
  auto* inner = new uiView();
  inner->SetSize(10, 10, 0);
  uiAnchor a;
  uiAnchor::Make(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0));
  inner->SetLeftAnchor(a);
  inner->SetTopAnchor(a);
  uiForm* form = uiForm::FromViews({inner});
  EXPECT_FALSE(inner->IsActive());  // no root yet
  // Set before the form is opened: OpenForm does the layout itself, and the frames are read below
  // without a call to Layout.
  root.rootGroup().frame = RectF{0, 0, 400, 300};
  ASSERT_NE(root.OpenForm(form, kMask, false), nullptr);
  EXPECT_TRUE(inner->IsActive());
  EXPECT_FLOAT_EQ(inner->frame.right, 10);
  EXPECT_FLOAT_EQ(form->frame.right, 400);
  auto any = [](uiView*) { return true; };
  EXPECT_EQ(root.HitTest(5, 5, any), inner);
  // Beyond the 10 x 10 inner view the deepest hit is the root group of the form's pack. The form
  // itself is found only when the filter turns that group down.
  EXPECT_EQ(root.HitTest(50, 50, any), &form->innerPack().rootGroup());
  auto formsOnly = [form](uiView* v) { return v == form; };
  EXPECT_EQ(root.HitTest(50, 50, formsOnly), form);
}

// Forms are sized in units: on a window small in units a modal form is kept
// inside it, shrunk to it where it is larger, so that its title and its
// buttons along its edges stay on the screen; one that fits keeps its place.
TEST(UiRootFormStackTest, AModalFormStaysInsideTheWindow) {
  struct Case {
    const char* name;
    float widthUnits, heightUnits;
    float centreYShare;  // where the form's middle is anchored
    bool draggable;
    RectF expected;  // window 400 x 300 pixels at 0.2 units a pixel
  };
  const Case cases[] = {
      {"fits, centred", 40, 30, 0.5f, false, RectF{100, 75, 300, 225}},
      {"taller than the window", 40, 80, 0.5f, false, RectF{100, 0, 300, 300}},
      {"wider and taller", 100, 80, 0.5f, false, RectF{0, 0, 400, 300}},
      {"fits, anchored past the top", 40, 50, 0.2f, false, RectF{100, 0, 300, 250}},
      {"draggable keeps its own clamp", 40, 80, 0.5f, true, RectF{100, -50, 300, 350}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uiRoot root;
    root.rootGroup().frame = RectF{0, 0, 400, 300};
    uiForm* form = EmptyForm();
    uiAnchor a;
    uiAnchor::Make(a, 0.5f, uiEdgeRef::Of(kUiRootGroupId, 0.5f));
    form->SetLeftAnchor(a);
    uiAnchor::Make(a, 0.5f, uiEdgeRef::Of(kUiRootGroupId, c.centreYShare));
    form->SetTopAnchor(a);
    form->SetSize(c.widthUnits, c.heightUnits, 1);
    if (c.draggable) form->clampMode = uiView::kClampTenUnits;
    ASSERT_NE(root.OpenForm(form, kMask, false), nullptr);
    EXPECT_FLOAT_EQ(form->frame.left, c.expected.left);
    EXPECT_FLOAT_EQ(form->frame.top, c.expected.top);
    EXPECT_FLOAT_EQ(form->frame.right, c.expected.right);
    EXPECT_FLOAT_EQ(form->frame.bottom, c.expected.bottom);
  }
}

// A form whose background swallows taps: the pointer over it makes the
// inner root group the target, which must not outlive the closed form.
TEST(UiRootFormStackTest, ClosingAFormUnderThePointerClearsTheTarget) {
  uiRoot root;
  root.rootGroup().frame = RectF{0, 0, 400, 300};
  uiForm* form = EmptyForm();
  form->innerPack().rootGroup().OnClick = [](uiView*, float, float) {};
  ASSERT_NE(root.OpenForm(form, kMask, false), nullptr);
  root.OnMouseMove(50, 50);
  ASSERT_EQ(root.target, &form->innerPack().rootGroup());
  // The pointer does not move again, so the close itself has to clear the target.
  EXPECT_TRUE(root.CloseTopForm());
  EXPECT_EQ(root.target, nullptr);
}

TEST(UiRootTaskTest, RunsTasksWhenDueOnTheReplaceableClock) {
  // Declared before the root, so that it outlives it.
  ScopedManualClock clock;
  uiRoot root;
  std::vector<std::string> ran;
  root.PostTask(2000, [&] { ran.push_back("late"); });
  root.PostTask(0, [&] {
    ran.push_back("now");
    // Even with no delay, a task posted by a running task waits for the next RunDueTasks, so a
    // task that keeps reposting itself cannot hold up the call.
    root.PostTask(0, [&] { ran.push_back("posted while running"); });
  });
  root.RunDueTasks();
  EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
  root.RunDueTasks();
  EXPECT_EQ(ran.back(), "posted while running");
  // One millisecond short of the 2000 asked for; the task runs once the time is reached, not only
  // after it has passed.
  clock.AdvanceMs(1999);
  root.RunDueTasks();
  EXPECT_EQ(ran.size(), 2u);
  clock.AdvanceMs(1);
  root.RunDueTasks();
  EXPECT_EQ(ran.back(), "late");
  // The vector is declared after the root and so destroyed before it. A task run while the root is
  // torn down would write to a dead vector, so leftovers have to be dropped.
  root.PostTask(0, [&] { ran.push_back("dropped"); });  // the root goes first
}

TEST(UiRootTaskTest, RunsTasksFromManyThreadsOnceEachInOrder) {
  ScopedManualClock clock;
  uiRoot root;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<std::vector<int>> seen(kThreads);  // touched only by the UI thread
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&root, &seen, t] {
      // The clock stands still, so every task has the same due time and the order must come from
      // the posting. It is checked within each thread, not between threads.
      for (int i = 0; i < kPerThread; ++i) root.PostTask(0, [&seen, t, i] { seen[t].push_back(i); });
    });
  }
  auto total = [&] {
    size_t n = 0;
    for (const auto& s : seen) n += s.size();
    return n;
  };
  // Drains while the threads are still posting, to make the two sides overlap. The limit on spins
  // ends the loop if a task gets lost.
  for (int spins = 0; total() < size_t(kThreads * kPerThread) && spins < 1000000; ++spins) {
    root.RunDueTasks();
    std::this_thread::yield();
  }
  for (auto& p : posters) p.join();
  // Picks up what was posted after the loop gave up, if it did.
  root.RunDueTasks();
  for (int t = 0; t < kThreads; ++t) {
    // The exact count catches a task run twice as well as one that was lost.
    ASSERT_EQ(seen[t].size(), size_t(kPerThread)) << t;
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << t;
  }
}

}  // namespace
}  // namespace Velmar
