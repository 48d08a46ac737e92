/*
 * Feeds a root with simulated mouse and finger events and checks which callbacks of which views
 * they reach. A host holds a manual clock, the root and a log; the handlers it installs write the
 * view's name and the gesture to that log, and most cases compare the joined log with one expected
 * string. Time moves only when a test advances it, and gestures that ripen while the pointer
 * rests, such as the long press, also need the timer calls made by the host's waiting helper.
 * Distances are in pixels here while the gesture limits are in units of five pixels.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "ui/form.h"
#include "ui/root.h"

namespace Velmar {
namespace {

// A view whose drag and pinch axes are chosen by the test.
class AxisView : public uiView {
 public:
  // Bit masks. For drags 1 is vertical and 2 is horizontal; for pinches 1 is a spread and 2 is a
  // turn. The value 3 accepts both.
  int32_t dragAxes = 3;
  int32_t pinchAxes = 3;
  // No axes are reported without a handler or while the view is inactive, so the root's search
  // passes on to a view below.
  int32_t DragAxes() const override { return IsActive() && OnDrag ? dragAxes : 0; }
  int32_t PinchAxes() const override { return IsActive() && OnPinch ? pinchAxes : 0; }
};

// One host window driving a root at the default scale 0.2 (5 pixels a unit)
// on the manual clock, with a log of every callback.
class Host {
 public:
  Host() { root.rootGroup().frame = RectF{0, 0, 800, 600}; }

  // Declared before the root: ending the gestures of its views at its
  // destruction still reads the clock and writes the log.
  ScopedManualClock clock;
  std::vector<std::string> log;
  uiRoot root;

  // A view of the frame (pixels) named in the log; handlers are added with
  // the On* helpers below.
  AxisView* Add(const std::string& name, float left, float top, float width, float height) {
    auto* v = new AxisView();
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, left});
    v->SetLeftAnchor(a);
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, top});
    v->SetTopAnchor(a);
    v->SetSize(width, height, 0);
    // The name travels with the view itself, so a handler can log whichever view it is called
    // with.
    v->Properties()["name"] = name;
    root.AddView(v);
    // Laid out at once, because hit tests go by the frames and a case may press right after
    // adding.
    root.Layout();
    return v;
  }
  static std::string Name(uiView* v) { return v->Properties()["name"].get<std::string>(); }
  void Note(uiView* v, const std::string& what) { log.push_back(Name(v) + ":" + what); }

  // Each helper makes the view a candidate for one gesture only. Cases install just the handlers
  // they need, since an extra one can change the outcome: a long press handler, for example, takes
  // the click away from a long hold.
  void OnClick(uiView* v) {
    v->OnClick = [this](uiView* w, float, float) { Note(w, "click"); };
  }
  void OnDoubleClick(uiView* v) {
    v->OnDoubleClick = [this](uiView* w, float, float) { Note(w, "double"); };
  }
  void OnLongPress(uiView* v) {
    v->OnLongPress = [this](uiView* w, float, float) { Note(w, "long"); };
  }
  void OnTwoFingerTap(uiView* v) {
    v->OnTwoFingerTap = [this](uiView* w, uiPoint*) { Note(w, "two"); };
  }
  void OnDrag(uiView* v) {
    // Phase 0 is the start, 1 a further move and 2 the end, so a full drag logs drag0, some drag1
    // and one drag2.
    v->OnDrag = [this](uiView* w, unsigned phase, const uiDragData&) { Note(w, "drag" + std::to_string(phase)); };
  }
  void OnPinch(uiView* v) {
    v->OnPinch = [this](uiView* w, unsigned phase, const uiPinchData&) { Note(w, "pinch" + std::to_string(phase)); };
  }
  void OnTouch(uiView* v) {
    v->OnTouch = [this](uiView* w, unsigned kind, const uiTouchMap&, const uiTouchMap&) {
      Note(w, "touch" + std::to_string(kind));
    };
  }

  // Lets time pass with the host's 10 ms timer running.
  void Wait(int64_t ms) {
    // Small steps keep the timer's view of time fine: Wait(501) is 50 ticks of 10 ms and one of 1
    // ms.
    for (; ms >= 10; ms -= 10) Tick(10);
    if (ms > 0) Tick(ms);
  }
  void Tick(int64_t ms) {
    // The clock moves first, so that the timer call already sees the new time.
    clock.AdvanceMs(ms);
    root.OnTimer();
  }
  void Click(float x, float y) {
    root.OnMouseDown(x, y);
    root.OnMouseUp(x, y);
  }

  // Touches as the host reports them: the changed finger and every finger it
  // tracks, the lifted one included in the up.
  void Finger(unsigned kind, int64_t id, float x, float y) {
    // The kind is 1 for a down, 2 for a move and 3 for an up, and it is also kept as the state of
    // the point.
    uiPoint p{x, y, int32_t(kind), NowMilliseconds()};
    fingers_[id] = p;
    uiTouchMap changed{{id, p}};
    root.OnTouch(kind, changed, fingers_);
    // Dropped only after the call, so the root still finds the lifted finger among the tracked
    // ones.
    if (kind == 3) fingers_.erase(id);
  }
  // Lifts every finger in one event.
  void LiftAll() {
    for (auto& [id, p] : fingers_) p.state = 3;
    // A copy, because the tracked fingers are cleared before the root is told; the same map then
    // serves as changed and as tracked.
    const uiTouchMap all = fingers_;
    fingers_.clear();
    root.OnTouch(3, all, all);
  }

  std::string Log() const {
    std::string out;
    // Entries are parted by single spaces and no entries give an empty string, so a case that
    // expects an empty string asserts that no logged callback ran.
    for (const std::string& s : log) out += (out.empty() ? "" : " ") + s;
    return out;
  }

 private:
  uiTouchMap fingers_;
};

struct EventCase {
  std::string name;
  std::function<void(Host&)> run;
  std::string expected;
};

void RunCases(const std::vector<EventCase>& cases) {
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so no gesture, time or view leaks into the next. The log is
    // compared while the host is alive; a case that stops in the middle of a drag therefore
    // expects no drag2, although destruction may still log one.
    Host host;
    c.run(host);
    EXPECT_EQ(host.Log(), c.expected);
  }
}

TEST(UiRootInputTest, TapsDoubleTapsAndLongPresses) {
  RunCases({
      {"a click at any delay",
       [](Host& h) {
         h.OnClick(h.Add("A", 0, 0, 200, 200));
         h.root.OnMouseDown(50, 50);
         // Without a long press handler a hold of any length remains a click.
         h.Wait(3000);
         h.root.OnMouseUp(50, 50);
       },
       "A:click"},
      {"a press where nothing is hit reaches no callback",
       [](Host& h) {
         h.OnClick(h.Add("A", 0, 0, 200, 200));
         h.root.OnMouseDown(500, 500);
         EXPECT_EQ(h.root.target, nullptr);
         // Released over A, but the press began on nothing, and it is the press that decides.
         h.root.OnMouseUp(50, 50);
       },
       ""},
      {"a move of exactly 3 units on a draggable view keeps the click",
       [](Host& h) {
         AxisView* a = h.Add("A", 0, 0, 200, 200);
         h.OnClick(a);
         h.OnDrag(a);
         h.root.OnMouseDown(50, 50);
         // 15 pixels are exactly 3 units, and the limit has to be passed, not just reached.
         h.root.OnMouseMove(65, 50);
         h.root.OnMouseUp(65, 50);
       },
       "A:click"},
      {"a drag captured past 3 units takes the click; the up ends it once",
       [](Host& h) {
         AxisView* a = h.Add("A", 0, 0, 200, 200);
         h.OnClick(a);
         h.OnDrag(a);
         h.root.OnMouseDown(50, 50);
         // 16 pixels are 3.2 units, just past the limit. This move logs the start, the next one
         // the further move.
         h.root.OnMouseMove(66, 50);
         h.root.OnMouseMove(80, 50);
         h.root.OnMouseUp(80, 50);
         EXPECT_EQ(h.root.targetState, 1);  // hovering once released
       },
       "A:drag0 A:drag1 A:drag2"},
      {"a long press at 500 ms fires instead of the click",
       [](Host& h) {
         AxisView* a = h.Add("A", 0, 0, 200, 200);
         h.OnClick(a);
         h.OnLongPress(a);
         h.root.OnMouseDown(50, 50);
         h.Wait(490);
         // A mark in the log that splits time: nothing may come before it, so the long press
         // cannot have fired at 490 ms.
         h.log.push_back("|");
         h.Wait(10);
         h.root.OnMouseUp(50, 50);
       },
       "| A:long"},
      {"two taps within 500 ms and 6 units: clicks and one double click",
       [](Host& h) {
         AxisView* a = h.Add("A", 0, 0, 200, 200);
         h.OnClick(a);
         h.OnDoubleClick(a);
         h.Click(50, 50);
         h.Wait(300);
         // 30 pixels are exactly 6 units, still near enough for a pair. The second tap logs its
         // own click before the double click.
         h.Click(80, 50);
       },
       "A:click A:click A:double"},
      {"a second tap 7 units away starts a new first tap",
       [](Host& h) {
         h.OnDoubleClick(h.Add("A", 0, 0, 200, 200));
         h.Click(50, 50);
         h.Wait(100);
         // 35 pixels are 7 units, so this tap does not pair with the first. It pairs with the
         // third one, which comes after the mark.
         h.Click(85, 50);
         h.log.push_back("|");
         h.Wait(100);
         h.Click(85, 50);
       },
       "| A:double"},
      {"a second down at 501 ms gives no double click",
       [](Host& h) {
         h.OnDoubleClick(h.Add("A", 0, 0, 200, 200));
         h.Click(50, 50);
         h.Wait(501);
         h.Click(50, 50);
       },
       ""},
      {"the same without the timer running",
       [](Host& h) {
         h.OnDoubleClick(h.Add("A", 0, 0, 200, 200));
         h.Click(50, 50);
         // Advances the clock without a timer call, so the pair must be refused by comparing times
         // at the second press and not only by a timer that expired.
         h.clock.AdvanceMs(501);
         h.Click(50, 50);
       },
       ""},
  });
}

TEST(UiRootInputTest, DragsStartOnTheViewOfTheirAxis) {
  // The lower view drags vertically, the upper one, at the same place,
  // horizontally; a panel swallowing drags sits at the right.
  auto build = [](Host& h) {
    AxisView* lower = h.Add("L", 0, 0, 300, 300);
    lower->dragAxes = 1;
    h.OnDrag(lower);
    AxisView* upper = h.Add("U", 0, 0, 300, 300);
    upper->dragAxes = 2;
    h.OnDrag(upper);
    AxisView* panel = h.Add("P", 400, 0, 200, 200);
    panel->OnDrag = &NoOperation<unsigned, const uiDragData&>;
    AxisView* chart = h.Add("C", 0, 300, 800, 300);
    h.OnDrag(chart);
    chart->SetTopAnchor(uiAnchor{});
  };
  RunCases({
      {"4 units down, 1 sideways: the vertical one below",
       [&](Host& h) {
         build(h);
         h.root.OnMouseDown(100, 100);
         // 20 pixels down are 4 units and 5 sideways are 1 unit. The upper view is hit first but
         // accepts only horizontal drags, so the search goes on to the one below.
         h.root.OnMouseMove(105, 120);
       },
       "L:drag0"},
      {"4 units sideways, 1 down: the horizontal one above",
       [&](Host& h) {
         build(h);
         h.root.OnMouseDown(100, 100);
         h.root.OnMouseMove(120, 105);
       },
       "U:drag0"},
      {"the same by touch",
       [&](Host& h) {
         build(h);
         // Finger ids are plain keys, so 7 serves as well as 1 for a single finger.
         h.Finger(1, 7, 100, 100);
         h.Finger(2, 7, 120, 105);
         h.Finger(2, 7, 130, 105);
         h.Finger(3, 7, 130, 105);
       },
       "U:drag0 U:drag1 U:drag2"},
  });
}

TEST(UiRootInputTest, AnEmptyDragHandlerShieldsWhatLiesBelow) {
  RunCases({
      {"a drag over the panel reaches neither it nor the chart",
       [](Host& h) {
         h.OnDrag(h.Add("C", 0, 0, 800, 600));
         // A handler that does nothing still counts as one, so the panel reports its axes and
         // captures the drag. With no handler the drag would fall through to C, which covers the
         // whole area.
         h.Add("P", 400, 0, 200, 200)->OnDrag = &NoOperation<unsigned, const uiDragData&>;
         h.root.OnMouseDown(450, 50);
         h.root.OnMouseMove(500, 100);
         h.root.OnMouseUp(500, 100);
       },
       ""},
      {"beside the panel the chart drags",
       [](Host& h) {
         h.OnDrag(h.Add("C", 0, 0, 800, 600));
         h.Add("P", 400, 0, 200, 200)->OnDrag = &NoOperation<unsigned, const uiDragData&>;
         h.root.OnMouseDown(50, 50);
         h.root.OnMouseMove(100, 100);
       },
       "C:drag0"},
  });
}

// Two fingers at 100 pixels apart; the second one then spreads by 4 units or
// turns 12 degrees about the first.
void Pinch(Host& h, int32_t axes, bool turn) {
  AxisView* v = h.Add("V", 0, 0, 800, 600);
  v->pinchAxes = axes;
  h.OnPinch(v);
  h.Finger(1, 1, 300, 300);
  h.Finger(1, 2, 400, 300);
  // Turning at a constant radius of 100 pixels, to about (397.8, 320.8), leaves the distance
  // unchanged, so only the angle can start the pinch.
  const double a = 12 * 3.141592653589793 / 180;
  if (turn) {
    h.Finger(2, 2, float(300 + 100 * std::cos(a)), float(300 + 100 * std::sin(a)));
  } else {
    // The distance grows from 100 to 120 pixels, which is 4 units, while the angle stays at zero.
    h.Finger(2, 2, 420, 300);
  }
}

TEST(UiRootInputTest, PinchesStartOnTheViewOfTheirAxis) {
  RunCases({
      {"spread on axes 1", [](Host& h) { Pinch(h, 1, false); }, "V:pinch0"},
      {"spread on axes 2", [](Host& h) { Pinch(h, 2, false); }, ""},
      {"spread on axes 3", [](Host& h) { Pinch(h, 3, false); }, "V:pinch0"},
      {"turn on axes 1", [](Host& h) { Pinch(h, 1, true); }, ""},
      {"turn on axes 2", [](Host& h) { Pinch(h, 2, true); }, "V:pinch0"},
      {"turn on axes 3", [](Host& h) { Pinch(h, 3, true); }, "V:pinch0"},
      {"fingers side by side, the first on the right, barely moving, do not turn",
       [](Host& h) {
         h.OnPinch(h.Add("V", 0, 0, 800, 600));
         h.Finger(1, 1, 400, 300);
         // Seen from the first finger, the second moves from about 179.89 to -179.89 degrees.
         // Plain subtraction would give nearly a full circle; the real turn is about 0.23 degrees.
         h.Finger(1, 2, 300, 300.2f);
         h.Finger(2, 2, 300, 299.8f);
       },
       ""},
      {"lifting both fingers ends the pinch once",
       [](Host& h) {
         Pinch(h, 3, false);
         // Both fingers leave in one event, and still only one end may be logged.
         h.LiftAll();
         EXPECT_EQ(h.root.target, nullptr);
       },
       "V:pinch0 V:pinch2"},
  });
}

TEST(UiRootInputTest, SecondFingersAndTwoFingerTaps) {
  RunCases({
      {"a second finger cancels the tap and the long press",
       [](Host& h) {
         AxisView* a = h.Add("A", 0, 0, 200, 200);
         h.OnClick(a);
         h.OnLongPress(a);
         h.Finger(1, 1, 50, 50);
         h.Wait(100);
         h.Finger(1, 2, 60, 60);
         // Runs past the 500 ms mark of the first finger, so a long press left pending would show
         // in the log.
         h.Wait(600);
         h.LiftAll();
       },
       ""},
      {"a two-finger tap lifted within 500 ms",
       [](Host& h) {
         h.OnTwoFingerTap(h.Add("A", 0, 0, 200, 200));
         h.Finger(1, 1, 50, 50);
         h.Finger(1, 2, 100, 50);
         h.Wait(400);
         // The fingers may leave one after the other; the tap is still reported once.
         h.Finger(3, 1, 50, 50);
         h.Finger(3, 2, 100, 50);
       },
       "A:two"},
      {"a two-finger tap lifted at 600 ms gives nothing",
       [](Host& h) {
         h.OnTwoFingerTap(h.Add("A", 0, 0, 200, 200));
         h.Finger(1, 1, 50, 50);
         h.Finger(1, 2, 100, 50);
         h.Wait(600);
         h.LiftAll();
       },
       ""},
      {"two fingers on two views: no target and no raw touch",
       [](Host& h) {
         AxisView* a = h.Add("A", 0, 0, 200, 200);
         AxisView* b = h.Add("B", 300, 0, 200, 200);
         for (AxisView* v : {a, b}) {
           h.OnClick(v);
           h.OnTouch(v);
         }
         h.Finger(1, 1, 50, 50);
         EXPECT_EQ(h.root.target, a);
         // B is not where the gesture began, so the root drops its target altogether. Only A's
         // first down was passed on: neither this down nor the move that follows reaches a touch
         // handler.
         h.Finger(1, 2, 350, 50);
         EXPECT_EQ(h.root.target, nullptr);
         EXPECT_EQ(h.root.targetState, 0);
         h.Finger(2, 2, 360, 50);
       },
       "A:touch1"},
      {"lifting the last finger ends a capture and clears the target",
       [](Host& h) {
         h.OnDrag(h.Add("A", 0, 0, 800, 600));
         h.Finger(1, 1, 50, 50);
         // 50 pixels are 10 units, so this single move starts the drag. The up then ends it with
         // no further move between.
         h.Finger(2, 1, 100, 50);
         h.Finger(3, 1, 100, 50);
         EXPECT_EQ(h.root.target, nullptr);
         EXPECT_TRUE(h.root.touchPoints.empty());
       },
       "A:drag0 A:drag2"},
  });
}

TEST(UiRootInputTest, PressedTargetAndItsDelayedLook) {
  Host h;
  AxisView* a = h.Add("A", 0, 0, 200, 200);
  AxisView* b = h.Add("B", 300, 0, 200, 200);
  h.OnClick(a);
  h.OnClick(b);
  h.root.OnMouseDown(50, 50);
  EXPECT_EQ(h.root.target, a);
  // State 2 is pressed, 1 is hovering and 0 is none.
  EXPECT_EQ(h.root.targetState, 2);
  h.Wait(190);
  // Cleared so that the redraw seen after the next 10 ms can come only from the pressed look
  // appearing at 200 ms.
  h.root.redraw = false;
  EXPECT_FALSE(a->ShowsPressed());
  h.Wait(10);
  EXPECT_TRUE(h.root.redraw);
  EXPECT_TRUE(a->ShowsPressed());
  // With the button held over another clickable view, that one only hovers.
  h.root.OnMouseMove(350, 50);
  EXPECT_EQ(h.root.target, b);
  EXPECT_EQ(h.root.targetState, 1);
  EXPECT_FALSE(h.root.pressedDelay);
}

TEST(UiRootInputTest, MouseDragEndsWithTheVelocityOfItsLastMoves) {
  Host h;
  AxisView* a = h.Add("A", 0, 0, 800, 600);
  // A negative start value, so a drag end that never came could not pass for a velocity.
  float endVelocity = -1;
  a->OnDrag = [&](uiView*, unsigned phase, const uiDragData& d) {
    if (phase == 2) endVelocity = d.xVelocity;
  };
  h.root.OnMouseDown(100, 100);
  for (int i = 1; i <= 10; ++i) {
    h.clock.AdvanceMs(100);
    h.root.OnMouseMove(100.0f + 20 * float(i), 100);
  }
  h.clock.AdvanceMs(50);
  // The last move already reached x = 300, so the release adds 50 ms but no distance.
  h.root.OnMouseUp(300, 100);
  // The moves at 600..1000 ms (5 × 20 pixels) over 1050 - 600 ms.
  EXPECT_FLOAT_EQ(endVelocity, 100.0f / 450.0f);
  EXPECT_TRUE(h.root.dragData.xHistory.empty());
}

TEST(UiRootInputTest, ViewsRemovedDuringGesturesLeaveNothingBehind) {
  RunCases({
      {"a click that closes its own form",
       [](Host& h) {
         auto* button = new uiView();
         uiAnchor a;
         uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 0});
         button->SetLeftAnchor(a);
         button->SetTopAnchor(a);
         button->SetSize(100, 100, 0);
         button->OnClick = [&h](uiView*, float, float) {
           h.log.push_back("click");
           // Closes the form from inside its own button's handler, so the root must not use the
           // button as its target once the handler returns.
           h.root.CloseTopForm();
         };
         ASSERT_NE(h.root.OpenForm(uiForm::FromViews({button}), Color(0, 0, 0, 0), false), nullptr);
         h.root.Layout();
         h.Wait(10);  // the tick hosts the form's views
         h.Click(50, 50);
         h.Wait(600);
         // The same place again: a form that was not really gone would log a second click.
         h.Click(50, 50);
         EXPECT_EQ(h.root.nextFormId(), kUiFirstFormWrapperId);
       },
       "click"},
      {"a drag end that removes the dragged view",
       [](Host& h) {
         AxisView* a = h.Add("A", 0, 0, 800, 600);
         a->OnDrag = [&h](uiView* v, unsigned phase, const uiDragData&) {
           h.Note(v, "drag" + std::to_string(phase));
           // The view goes away while the root is still delivering the end of its drag, so that
           // end must not be sent again and the later click must find nothing.
           if (phase == 2) h.root.RemoveView(v->id, true);
         };
         h.root.OnMouseDown(50, 50);
         h.root.OnMouseMove(100, 50);
         h.root.OnMouseUp(100, 50);
         h.Click(50, 50);
       },
       "A:drag0 A:drag2"},
      {"removing the captured view ends its drag once",
       [](Host& h) {
         AxisView* a = h.Add("A", 0, 0, 800, 600);
         h.OnDrag(a);
         h.OnClick(a);
         h.root.OnMouseDown(50, 50);
         h.root.OnMouseMove(100, 50);
         // The removal itself delivers the end, with the button still held. The move and the up
         // that follow must add nothing, not even a click.
         h.root.RemoveView(a->id, true);
         h.root.OnMouseMove(120, 50);
         h.root.OnMouseUp(120, 50);
         EXPECT_EQ(h.root.target, nullptr);
       },
       "A:drag0 A:drag2"},
      {"removing the pressed view forgets its tap",
       [](Host& h) {
         AxisView* a = h.Add("A", 0, 0, 800, 600);
         h.OnClick(a);
         h.OnLongPress(a);
         h.root.OnMouseDown(50, 50);
         h.root.RemoveView(a->id, true);
         // B now lies where A was pressed. It may not inherit the press, so the release over it
         // gives no click, and A's long press must not fire during the wait.
         h.OnClick(h.Add("B", 0, 0, 800, 600));
         h.Wait(600);
         h.root.OnMouseUp(50, 50);
       },
       ""},
  });
}

}  // namespace
}  // namespace Velmar
