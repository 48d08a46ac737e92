/*
 * Steps the root's toast with a clock advanced by hand. ShowToast and RequestHide just leave a
 * request, which the next timer step carries out, so a test has to tick before it looks. The view
 * appears with the first toast and then stays in the tree: hiding changes its visibility, and
 * later toasts reuse it.
 */
#include "ui/toast.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/ui/list_host.h"

namespace Velmar {
namespace {

using testui::ListHost;

uiToast* Shown(ListHost& h) { return static_cast<uiToast*>(h.root.FindView(kUiToastId)); }

bool Visible(ListHost& h) { return Shown(h) && Shown(h)->visibility == 0; }

TEST(UiToastTest, TwoRequestsInOneTickShowOnlyTheSecondOnce) {
  ListHost h;
  h.root.ShowToast("first");
  h.root.ShowToast("second");
  EXPECT_EQ(Shown(h), nullptr);  // nothing before the timer steps
  h.Tick(10);
  ASSERT_TRUE(Visible(h));
  EXPECT_EQ(Shown(h)->text, u"second");
  EXPECT_EQ(h.root.rootGroup().children().back(), Shown(h));
  // The start time would change if the request were carried out a second time.
  const int64_t armed = Shown(h)->startNs;
  h.Tick(10);
  EXPECT_EQ(Shown(h)->startNs, armed);  // not shown again
}

TEST(UiToastTest, GoesAtTheFirstTickAtOrAfterThreeSeconds) {
  ListHost h;
  h.root.ShowToast("hello");
  h.Tick(10);
  // The three seconds run from the step that showed the toast: 2999 ms are too few, one more is
  // enough.
  h.clock.AdvanceMs(2999);
  h.root.OnTimer();
  EXPECT_TRUE(Visible(h));
  h.clock.AdvanceMs(1);
  h.root.OnTimer();
  EXPECT_FALSE(Visible(h));
  EXPECT_EQ(Shown(h)->timeoutMs, 0u);
}

TEST(UiToastTest, ARequestWhileVisibleReArmsFromItsStep) {
  ListHost h;
  h.root.ShowToast("one");
  h.Tick(10);
  h.Wait(2000);
  h.root.ShowToast("two");
  h.Tick(10);
  EXPECT_EQ(Shown(h)->text, u"two");
  // The first toast's time would end during this wait; the second one's ends 10 ms after it.
  h.Wait(2990);
  EXPECT_TRUE(Visible(h));
  h.Tick(10);
  EXPECT_FALSE(Visible(h));
}

TEST(UiToastTest, AHideRequestRemovesItAtTheNextStep) {
  ListHost h;
  h.root.toastHolder().RequestHide();  // without a toast view: nothing
  h.Tick(10);
  EXPECT_EQ(Shown(h), nullptr);
  h.root.ShowToast("hello");
  h.Tick(10);
  h.Wait(500);
  h.root.toastHolder().RequestHide();
  EXPECT_TRUE(Visible(h));
  h.Tick(10);
  EXPECT_FALSE(Visible(h));
  EXPECT_EQ(Shown(h)->timeoutMs, 0u);
}

TEST(UiToastTest, SitsCentredTwelveUnitsAboveTheBottomAndNoWiderThanTheRoot) {
  ListHost h;
  h.root.ShowToast("A short message");
  h.Tick(10);
  uiToast* t = Shown(h);
  EXPECT_FLOAT_EQ(t->fontSizeMm / h.root.scale, 14);
  EXPECT_FLOAT_EQ(t->frame.bottom, 600 - 60);
  EXPECT_NEAR((t->frame.left + t->frame.right) / 2, 400, 0.01);
  EXPECT_NEAR(t->frame.right - t->frame.left, t->textWidth + 15, 0.01);  // 3 units of padding
  EXPECT_NEAR(t->frame.bottom - t->frame.top, t->textHeight + 15, 0.01);

  h.root.ShowToast(std::string(300, 'W'));
  h.Tick(10);
  // Makes sure the text really is wider than the 800 px root, without which the clamped edges
  // would show nothing.
  EXPECT_GT(t->textWidth, 800);
  EXPECT_FLOAT_EQ(t->frame.left, 0);
  EXPECT_FLOAT_EQ(t->frame.right, 800);
}

}  // namespace
}  // namespace Velmar
