// Typing into edit views through the window's event pump on SDL's dummy
// video driver: the field over the view, its text flowing back, the ends of
// editing and the clipboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/text_util.h"
#include "platform/host_window.h"
#include "platform/synthetic_input.h"
#include "ui/edit_field.h"
#include "ui/edit_view.h"
#include "ui/root_window.h"

namespace Velmar {
namespace {

namespace In = SyntheticInput;
using Log = std::vector<std::string>;

// Opens a real window for each test and feeds it synthetic input. The helpers queue events and
// then drain the pump, so a test can check the log and the field as soon as a helper returns.
class EditViewTest : public ::testing::Test {
 protected:
  // The driver has to be chosen before the first window opens, hence once for the suite and ahead
  // of SetUp.
  static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "dummy", 1); }

  void SetUp() override {
    window = uiRootWindow::Open("Pelorin", 800, 600);
    ASSERT_TRUE(window) << "no window on the dummy driver";
    // The function captures the fixture, so TearDown must take it out again before the fixture is
    // gone.
    SetKeyStateForTesting([this](uint32_t key) { return key == VirtualKey::kControl && ctrl; });
    Drain();
  }
  void TearDown() override { SetKeyStateForTesting(nullptr); }

  // Pumps three rounds without waiting, which leaves later rounds for events that an earlier one
  // brings about.
  void Drain() {
    for (int i = 0; i < 3; ++i) window->PumpOnce(0);
  }
  HostWindow& host() { return window->window(); }
  // Asks for the root's field on each call instead of keeping a pointer, because a change between
  // single and multiple lines replaces it. The result can be null, so tests assert it where that
  // matters.
  uiEditField* field() { return GetNativeEdit(&window->root(), false, false); }

  static void Place(uiView* v, float left, float top, float width, float height) {
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, left});
    v->SetLeftAnchor(a);
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, top});
    v->SetTopAnchor(a);
    v->SetSize(width, height, 0);
  }

  // An edit view at (left, top), 300 x 40 pixels, logging its callbacks.
  uiEditView* AddEdit(const std::string& name, float left, float top, bool multiLine = false) {
    auto* v = new uiEditView();
    Place(v, left, top, 300, multiLine ? 120 : 40);
    v->multiLine = multiLine;
    // Holds its own copy of the name, since the callbacks outlive this call. All views write to
    // one log, which makes the order of callbacks between two views checkable.
    auto note = [this, name](const std::string& what) { log.push_back(name + ":" + what); };
    v->OnBeginEdit = [note](uiEditView*) { note("begin"); };
    v->OnEndEdit = [note](uiEditView*) { note("end"); };
    v->OnEnter = [note](uiEditView*) { note("enter"); };
    v->OnKillFocus = [note](uiEditView*) { note("kill"); };
    v->OnTextChanged = [note](uiEditView* e) { note("text=" + ToNarrow(e->text)); };
    window->root().AddView(v);
    window->root().Layout();
    return v;
  }
  void Click(float x, float y) {
    In::MouseButton(host(), 1, true, x, y);
    In::MouseButton(host(), 1, false, x, y);
    Drain();
    clock.AdvanceMs(1000);  // no double click with the next one
  }
  void Type(const char* utf8) {
    In::Text(host(), utf8);
    Drain();
  }
  // The control key must stay down until the queue is drained: the handler asks for the key state
  // when it handles the event, not when the event is queued.
  void Key(uint32_t key, bool withCtrl = false) {
    ctrl = withCtrl;
    In::Key(host(), key);
    Drain();
    ctrl = false;
  }

  // Declared before the window, so that the manual clock is still in place while the window is
  // destroyed.
  ScopedManualClock clock;
  std::unique_ptr<uiRootWindow> window;
  std::vector<std::string> log;
  bool ctrl = false;
};

TEST_F(EditViewTest, TypingAsciiChineseAndACommittedComposition) {
  uiEditView* v = AddEdit("e", 100, 100);
  Click(150, 120);
  ASSERT_TRUE(v->IsEditing());
  ASSERT_TRUE(field()->visible());
  Type("ab");
  Type("中文");
  In::Composition(host(), "zhong", 5);
  Drain();
  EXPECT_EQ(field()->composition(), u"zhong");
  EXPECT_EQ(ToNarrow(v->text), "ab中文");  // the composition is not text yet
  // Ends the composition with an empty one before the committed text arrives; neither composition
  // event adds a log entry.
  In::Composition(host(), "", 0);
  Type("中");
  EXPECT_EQ(ToNarrow(v->text), "ab中文中");
  EXPECT_TRUE(field()->composition().empty());
  EXPECT_EQ(log, (Log{"e:begin", "e:text=ab", "e:text=ab中文", "e:text=ab中文中"}));
}

TEST_F(EditViewTest, DigitsOnlyLimitAndPassword) {
  struct Case {
    bool digits;
    int32_t limit;
    bool password;
    const char* typed;
    const char* expect;
  };
  // A limit of 0 means no limit, as "secret" passes whole. The limit counts characters, not UTF-8
  // bytes: at 3, three Chinese characters of three bytes each remain. Typing beyond it keeps the
  // front, here 20 of 25 characters.
  const Case cases[] = {
      {true, 0, false, "a1b2 3", "123"},
      {false, 20, false, "0123456789abcdefghijKLMNO", "0123456789abcdefghij"},
      {false, 3, false, "中文字符", "中文字"},
      {false, 0, true, "secret", "secret"},
  };
  uiEditView* v = AddEdit("e", 100, 100);
  for (const Case& c : cases) {
    v->digitsOnly = c.digits;
    v->textLimit = c.limit;
    v->password = c.password;
    v->SetText(u"");
    Click(150, 120);
    Type(c.typed);
    EXPECT_EQ(ToNarrow(v->text), c.expect) << c.typed;
    // Ends this edit, so the next case changes its settings while nothing is being edited and its
    // click begins a new edit.
    Key(VirtualKey::kReturn);
  }
  // A password never reaches the clipboard.
  HostWindow::SetClipboardText("before");
  // The view still has the last case's settings and text, a password field holding "secret".
  // Select all, copy and cut must leave both the clipboard and the text as they were.
  Click(150, 120);
  Key('A', true);
  Key('C', true);
  Key('X', true);
  EXPECT_EQ(HostWindow::ClipboardText(), "before");
  EXPECT_EQ(ToNarrow(v->text), "secret");
}

TEST_F(EditViewTest, SingleLineEnterEndsEditingOnce) {
  uiEditView* v = AddEdit("e", 100, 100);
  Click(150, 120);
  Type("x");
  log.clear();
  Key(VirtualKey::kReturn);
  // Ending by Enter reports the end first and then the key, with no "kill" entry, unlike an edit
  // ended by a lost focus.
  EXPECT_EQ(log, (Log{"e:end", "e:enter"}));
  EXPECT_FALSE(v->IsEditing());
  EXPECT_FALSE(field()->visible());
  In::Focus(host(), false);  // the focus leaving later ends nothing more
  Drain();
  EXPECT_EQ(log, (Log{"e:end", "e:enter"}));
  EXPECT_TRUE(window->PumpOnce(0));
}

TEST_F(EditViewTest, MultiLineEnterMakesANewLine) {
  uiEditView* v = AddEdit("m", 100, 100, true);
  Click(150, 120);
  Type("a");
  log.clear();
  Key(VirtualKey::kReturn);
  Type("b");
  EXPECT_EQ(v->text, u"a\r\nb");
  // In a multi-line view the key is reported before the text it changes, and there is no "end"
  // entry because editing goes on.
  EXPECT_EQ(log, (Log{"m:enter", "m:text=a\r\n", "m:text=a\r\nb"}));
  EXPECT_TRUE(v->IsEditing());
}

TEST_F(EditViewTest, PressOutsideEndsEditingThenReachesTheViewBelow) {
  AddEdit("e", 100, 100);
  auto* below = new uiView();
  Place(below, 100, 300, 300, 100);
  below->OnMouseDown = [this](uiView*, float, float) { log.push_back("below:down"); };
  window->root().AddView(below);
  window->root().Layout();
  Click(150, 120);
  log.clear();
  // The point lies in the lower view (y 300 to 400) and outside the edit (y 100 to 140). One press
  // must do both jobs, in this order: end the edit, then reach the view under the pointer.
  Click(150, 320);
  EXPECT_EQ(log, (Log{"e:kill", "e:end", "below:down"}));
}

TEST_F(EditViewTest, WindowLosingFocusEndsEditing) {
  uiEditView* v = AddEdit("e", 100, 100);
  Click(150, 120);
  log.clear();
  In::Focus(host(), false);
  Drain();
  EXPECT_EQ(log, (Log{"e:kill", "e:end"}));
  EXPECT_FALSE(v->IsEditing());
}

TEST_F(EditViewTest, BeginningAnotherEditEndsTheFirst) {
  uiEditView* a = AddEdit("a", 100, 100);
  uiEditView* b = AddEdit("b", 100, 200);
  a->SetText(u"first");
  b->SetText(u"second");
  log.clear();
  a->BeginEdit();
  b->BeginEdit();
  // The first edit is wound up completely before the second reports its begin, so two views are
  // never being edited at once here.
  EXPECT_EQ(log, (Log{"a:begin", "a:kill", "a:end", "b:begin"}));
  EXPECT_EQ(a->text, u"first");
  EXPECT_TRUE(b->IsEditing());
}

TEST_F(EditViewTest, CutAndPasteRoundTripThroughTheClipboard) {
  uiEditView* v = AddEdit("e", 100, 100);
  Click(150, 120);
  Type("hello 海");
  Key('A', true);
  Key('X', true);
  EXPECT_EQ(v->text, u"");
  EXPECT_EQ(HostWindow::ClipboardText(), "hello 海");
  // The first paste goes into the emptied field and leaves the caret behind the text, so the
  // second one appends instead of replacing.
  Key('V', true);
  Key('V', true);
  EXPECT_EQ(ToNarrow(v->text), "hello 海hello 海");
}

TEST_F(EditViewTest, SetTextWhileEditingReportsTheChangeAtOnce) {
  uiEditView* v = AddEdit("e", 100, 100);
  Click(150, 120);
  log.clear();
  v->SetText(u"new");
  EXPECT_EQ(log, (Log{"e:text=new"}));
  EXPECT_EQ(field()->text(), u"new");
  // Equal text must not be reported again, or a callback that sets the text it was given would
  // call itself.
  v->SetText(u"new");  // the same text: nothing
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(EditViewTest, TurningSingleLineIntoMultiLineReplacesTheField) {
  uiEditView* v = AddEdit("e", 100, 100);
  Click(150, 120);
  uiEditField* single = field();
  ASSERT_TRUE(single);
  EXPECT_FALSE(single->multiLine());
  v->multiLine = true;
  // The new mode is taken up by beginning again, even though the view is already being edited.
  // From here on the field is fetched anew, as the old pointer may no longer be valid.
  v->BeginEdit();
  ASSERT_TRUE(field());
  EXPECT_TRUE(field()->multiLine());
  EXPECT_TRUE(v->IsEditing());
}

TEST_F(EditViewTest, FontHeightFollowsRootAndHostScale) {
  uiEditView* v = AddEdit("e", 100, 100);
  window->root().scale = 0.2f;
  window->displayScale = 1.5f;
  v->fontSizeMm = 3.8f;
  // 3.8 mm at 0.2 mm a pixel is 19 pixels, times the display scale of 1.5 gives 28.5. The same
  // scale moves the field's left edge from 100 to 150.
  EXPECT_EQ(v->FieldFontHeight(), 29);  // 28.5 rounded away from zero
  v->BeginEdit();
  EXPECT_EQ(field()->fontHeightPx(), 29);
  EXPECT_EQ(field()->rect.left, 150);  // window pixels
}

TEST_F(EditViewTest, DestroyedViewLeavesTheField) {
  uiEditView* v = AddEdit("e", 100, 100);
  Click(150, 120);
  ASSERT_TRUE(field()->visible());
  // Cleared before the removal, so the final check also covers callbacks made while the view is
  // being destroyed. The view pointer must not be used after that.
  log.clear();
  window->root().RemoveView(v->id, true);
  EXPECT_FALSE(field()->visible());
  Type("x");
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace Velmar
