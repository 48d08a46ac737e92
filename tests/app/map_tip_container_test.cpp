// The chart window's map-tip cards as the map-tip layer sees them: only the
// root group's children that mark themselves as map tips and are cards.
#include "app/map_tip_container.h"

#include <gtest/gtest.h>

#include "ui/edit_host.h"
#include "ui/root.h"
#include "ui/view.h"

namespace Velmar {
namespace {

class CardView : public uiView, public MapTipCard {
 public:
  CardView() { userValue = 1; }
  MapTipFields& Fields() override { return fields; }
  void PinLeft(float) override {}
  void PinTop(float) override {}
  MapTipFields fields;
};

TEST(RootMapTipContainerTest, CountsOnlyMarkedCardsOfTheRootGroup) {
  uiRoot root;
  auto* first = new CardView();
  auto* unmarked = new CardView();
  unmarked->userValue = 0;
  auto* markedPlain = new uiView();
  markedPlain->userValue = 7;
  auto* second = new CardView();
  for (uiView* v :
       {static_cast<uiView*>(first), static_cast<uiView*>(unmarked), markedPlain, static_cast<uiView*>(second)}) {
    root.AddView(v);
  }
  RootMapTipContainer tips(&root);
  EXPECT_EQ(tips.CardCount(), 2);
  EXPECT_EQ(tips.Card(0), first);
  EXPECT_EQ(tips.Card(1), second);
  EXPECT_EQ(tips.Card(2), nullptr);
  EXPECT_EQ(tips.Card(-1), nullptr);
  EXPECT_FALSE(tips.HasHost());  // no window shows the root
  tips.Layout();
  EXPECT_TRUE(root.redraw);

  RootMapTipContainer none;
  EXPECT_EQ(none.CardCount(), 0);
  EXPECT_EQ(none.Card(0), nullptr);
  EXPECT_FALSE(none.HasHost());
  none.Layout();
}

}  // namespace
}  // namespace Velmar
