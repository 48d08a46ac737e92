// The host window's input routing through the real event pump on SDL's
// dummy video driver, with input made up on the event queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/host_window.h"
#include "platform/synthetic_input.h"
#include "s52/image.h"
#include "ui/paint_clock.h"
#include "ui/root_window.h"

namespace Velmar {
namespace {

namespace In = SyntheticInput;

class RootWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "dummy", 1); }

  void SetUp() override {
    PaintClock::Reset();
    window = uiRootWindow::Open("Pelorin", 800, 600);
    ASSERT_TRUE(window) << "no window on the dummy driver";
    Drain();
    log.clear();
  }
  void TearDown() override { SetKeyStateForTesting(nullptr); }

  // Handles everything queued without waiting and without a timer step.
  void Drain() {
    for (int i = 0; i < 3; ++i) window->PumpOnce(0);
  }
  // Lets the program clock run in timer steps.
  void Run(int64_t ms) {
    for (int64_t t = 0; t < ms; t += 10) {
      clock.AdvanceMs(10);
      window->PumpOnce(0);
    }
  }
  HostWindow& host() { return window->window(); }

  // A view at pixels (left, top) of the size, logging every callback.
  uiView* Add(const std::string& name, float left, float top, float width, float height) {
    auto* v = new uiView();
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, left});
    v->SetLeftAnchor(a);
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, top});
    v->SetTopAnchor(a);
    v->SetSize(width, height, 0);
    auto note = [this, name](const std::string& what) { log.push_back(name + ":" + what); };
    v->OnMouseDown = [note](uiView*, float, float) { note("down"); };
    v->OnMouseUp = [note](uiView*, float, float) { note("up"); };
    v->OnClick = [note](uiView*, float, float) { note("click"); };
    v->OnDoubleClick = [note](uiView*, float, float) { note("double"); };
    v->OnLongPress = [note](uiView*, float, float) { note("long"); };
    v->OnMouseWheel = [note](uiView*, float, float, int16_t d) { note("wheel" + std::to_string(d)); };
    v->OnDrag = [note](uiView*, unsigned phase, const uiDragData&) { note("drag" + std::to_string(phase)); };
    v->OnTouch = [note](uiView*, unsigned kind, const uiTouchMap&, const uiTouchMap&) {
      note("touch" + std::to_string(kind));
    };
    window->root().AddView(v);
    window->root().Layout();
    return v;
  }

  // Declared before the window: the root reads the clock when it goes.
  ScopedManualClock clock;
  std::unique_ptr<uiRootWindow> window;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(RootWindowTest, MouseTapDragAndWheel) {
  Add("v", 100, 100, 200, 200);
  In::MouseButton(host(), 1, true, 150, 150);
  In::MouseButton(host(), 1, false, 150, 150);
  Drain();
  EXPECT_EQ(log, (Log{"v:down", "v:up", "v:click"}));

  log.clear();
  Run(1000);  // past the double-tap time
  In::MouseButton(host(), 1, true, 150, 150);
  In::MouseMove(host(), 170, 150);
  In::MouseMove(host(), 200, 150);
  In::MouseButton(host(), 1, false, 200, 150);
  Drain();
  EXPECT_EQ(log, (Log{"v:down", "v:drag0", "v:drag1", "v:up", "v:drag2"}));

  log.clear();
  In::Wheel(host(), 160, 160, 1);
  In::Wheel(host(), 160, 160, -1);
  In::Wheel(host(), 50, 50, 1);  // beside the view
  Drain();
  EXPECT_EQ(log, (Log{"v:wheel120", "v:wheel-120"}));
}

TEST_F(RootWindowTest, DoubleClickGivesOneClickAndOneDoubleClick) {
  Add("v", 100, 100, 200, 200);
  In::MouseButton(host(), 1, true, 150, 150, 1);
  In::MouseButton(host(), 1, false, 150, 150, 1);
  In::MouseButton(host(), 1, true, 150, 150, 2);  // never reaches the views
  In::MouseButton(host(), 1, false, 150, 150, 2);
  Drain();
  Run(1000);
  EXPECT_EQ(log, (Log{"v:down", "v:up", "v:click", "v:up", "v:double"}));
}

TEST_F(RootWindowTest, LongPressOnTheProgramClock) {
  Add("v", 100, 100, 200, 200);
  In::MouseButton(host(), 1, true, 150, 150);
  Drain();
  Run(300);
  EXPECT_EQ(log, (Log{"v:down"}));
  Run(1000);
  EXPECT_EQ(log, (Log{"v:down", "v:long"}));
}

TEST_F(RootWindowTest, FingerTapGivesNoMouseCallbacks) {
  Add("v", 100, 100, 200, 200);
  In::Finger(host(), 1, 7, 150, 150);
  In::MouseButton(host(), 1, true, 150, 150, 1, true);
  In::Finger(host(), 3, 7, 150, 150);
  In::MouseButton(host(), 1, false, 150, 150, 1, true);
  In::MouseMove(host(), 150, 150, true);
  Drain();
  EXPECT_EQ(log, (Log{"v:touch1", "v:touch3", "v:click"}));
  EXPECT_FALSE(window->touchActive());
}

TEST_F(RootWindowTest, LostFingerUpBlocksTheMouseFor5000Ms) {
  Add("v", 100, 100, 200, 200);
  In::Finger(host(), 1, 7, 20, 20);  // beside the view, whose long press stays out of it
  Drain();
  clock.AdvanceMs(4999);
  In::MouseButton(host(), 1, true, 150, 150);
  Drain();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(window->touchActive());
  clock.AdvanceMs(1);  // 5000 ms after the finger's record: purged, still dropped
  In::MouseButton(host(), 1, false, 150, 150);
  Drain();
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(window->touchActive());
  In::MouseButton(host(), 1, true, 150, 150);
  Drain();
  EXPECT_EQ(log, (Log{"v:down"}));
}

TEST_F(RootWindowTest, RepeatedFingerMoveArrivesOnce) {
  Add("v", 100, 100, 200, 200);
  In::Finger(host(), 1, 7, 150, 150);
  In::Finger(host(), 2, 7, 152, 150);
  In::Finger(host(), 2, 7, 152, 150);
  In::Finger(host(), 2, 7, 154, 150);
  Drain();
  EXPECT_EQ(log, (Log{"v:touch1", "v:touch2", "v:touch2"}));
}

TEST_F(RootWindowTest, FingerDuringPressReleasesThePointer) {
  Add("v", 100, 100, 200, 200);
  In::MouseButton(host(), 1, true, 150, 150);
  Drain();
  EXPECT_EQ(window->root().mouse.state, 6);
  EXPECT_TRUE(window->leftCaptured());
  In::Finger(host(), 1, 7, 160, 160);
  Drain();
  EXPECT_EQ(window->root().mouse.state, 5);
  EXPECT_FALSE(window->leftCaptured());
}

TEST_F(RootWindowTest, ResizeSetsTheRootFrameButNotToZero) {
  struct Case {
    int width, height;
    float expectRight, expectBottom;
  };
  const Case cases[] = {{640, 480, 640, 480}, {0, 300, 640, 480}, {300, 0, 640, 480}, {1024, 700, 1024, 700}};
  for (const Case& c : cases) {
    In::Resize(host(), c.width, c.height);
    Drain();
    const RectF& frame = window->root().rootGroup().frame;
    EXPECT_EQ(frame.right, c.expectRight) << c.width << "x" << c.height;
    EXPECT_EQ(frame.bottom, c.expectBottom) << c.width << "x" << c.height;
  }
}

TEST_F(RootWindowTest, KeyConsumedByTheHookGoesNoFurther) {
  std::vector<uint32_t> hooked, unhandled;
  window->root().keyHook = [&](unsigned key) {
    hooked.push_back(key);
    return key == 'Z';
  };
  window->onUnhandledKey = [&](uint32_t key) { unhandled.push_back(key); };
  In::Key(host(), 'Z');
  In::Key(host(), 'X');
  In::Key(host(), VirtualKey::kLeft);
  Drain();
  EXPECT_EQ(hooked, (std::vector<uint32_t>{'Z', 'X', VirtualKey::kLeft}));
  EXPECT_EQ(unhandled, (std::vector<uint32_t>{'X', VirtualKey::kLeft}));
}

TEST_F(RootWindowTest, TimerStepsEvery10MsAndCloseEndsThePump) {
  int ticks = 0;
  uiView* v = Add("v", 0, 0, 10, 10);
  v->OnTick = [&](uiView*) { ++ticks; };
  window->PumpOnce(0);
  EXPECT_EQ(ticks, 0);
  clock.AdvanceMs(9);
  window->PumpOnce(0);
  EXPECT_EQ(ticks, 0);
  clock.AdvanceMs(1);
  window->PumpOnce(0);
  EXPECT_EQ(ticks, 1);
  In::Close(host());
  EXPECT_FALSE(window->PumpOnce(0));
}

// A drawing that changes with time asks for the frame it changes in: the
// window paints then, not at its next redraw. Each paint is one frame of the
// paint clock, and so is a picture drawn apart; every view drawn in a frame
// sees its time. A window that decides in its timer step when to paint
// leaves the frame to that step.
TEST_F(RootWindowTest, AFrameAskedForIsPaintedWhenDueAndEveryPaintIsAFrame) {
  std::vector<int64_t> frameTimes;
  uiView* v = Add("v", 0, 0, 10, 10);
  v->OnDraw = [&](uiView*, Canvas*) { frameTimes.push_back(PaintClock::FrameMs()); };
  Drain();
  const uint64_t paints = window->paintCount();
  const uint64_t frame = PaintClock::LastShownFrame();
  const int64_t start = clock.clock().SteadyMs();
  PaintClock::WantFrameAt(start + 500);
  PaintClock::WantFrameAt(start + 800);  // the earliest request counts
  Run(490);
  EXPECT_EQ(window->paintCount(), paints);
  Run(10);
  EXPECT_EQ(window->paintCount(), paints + 1);
  EXPECT_EQ(PaintClock::LastShownMs(), start + 500);
  Run(1000);
  EXPECT_EQ(window->paintCount(), paints + 1) << "one request, one frame";

  // A request made in a frame, counted from when that frame is shown.
  frameTimes.clear();
  v->OnDraw = [&](uiView*, Canvas*) {
    frameTimes.push_back(PaintClock::FrameMs());
    if (frameTimes.size() == 1) PaintClock::WantFrameAfterShown(300);
  };
  window->Invalidate();
  Run(10);
  ASSERT_EQ(frameTimes.size(), 1u);
  EXPECT_EQ(PaintClock::LastShownFrame(), frame + 2);
  Run(300);
  ASSERT_EQ(frameTimes.size(), 2u);
  EXPECT_EQ(frameTimes[1] - frameTimes[0], 300);

  // A picture is a frame of its own.
  Image picture;
  ASSERT_TRUE(picture.Create(800, 600));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(picture));
  canvas.BeginDraw();
  clock.AdvanceMs(7);
  window->DrawFrame(canvas, 800, 600);
  canvas.EndDraw();
  EXPECT_FALSE(PaintClock::InFrame());
  EXPECT_EQ(PaintClock::LastShownFrame(), frame + 4);
  EXPECT_EQ(frameTimes.back(), clock.clock().SteadyMs());

  window->paintOnRedrawFlag = false;
  const uint64_t stepPaints = window->paintCount();
  PaintClock::WantFrameAt(clock.clock().SteadyMs() + 100);
  Run(500);
  EXPECT_EQ(window->paintCount(), stepPaints) << "the timer step decides";
  window->Invalidate();
  Run(10);
  EXPECT_EQ(window->paintCount(), stepPaints + 1);
}

}  // namespace
}  // namespace Velmar
