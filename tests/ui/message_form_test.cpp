// The toolkit's message: its size for short and long texts over areas of
// several sizes, the ways it closes (its button, the title's close, Return
// and Escape through the root's key hook, which passes other keys on), a
// long text scrolling under the wheel, and a long notice drawn headless
// against a reference picture in tests/ui/data.
#include "ui/message_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text_util.h"
#include "platform/pixel_bitmap.h"
#include "platform/window_event.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/image_compare.h"
#include "tests/support/tree_picture.h"
#include "tests/ui/list_host.h"
#include "ui/color_scheme.h"
#include "ui/form_title.h"

namespace Velmar {
namespace {

using testui::ListHost;

void Click(ListHost& h, uiView* v) {
  ASSERT_NE(v, nullptr);
  const RectF& f = v->frame;
  const float x = (f.left + f.right) / 2 + v->pack()->originX;
  const float y = (f.top + f.bottom) / 2 + v->pack()->originY;
  h.root.OnMouseDown(x, y);
  h.root.OnMouseUp(x, y);
  h.Wait(600);
}

bool SamePixels(const Image& a, const Image& b) {
  const PixelBitmap& x = *a.bitmap;
  const PixelBitmap& y = *b.bitmap;
  if (x.Width() != y.Width() || x.Height() != y.Height()) return false;
  for (int row = 0; row < x.Height(); ++row) {
    if (std::memcmp(x.Data() + size_t(row) * x.Stride(), y.Data() + size_t(row) * y.Stride(), size_t(x.Width()) * 4))
      return false;
  }
  return true;
}

// A notice as the chart's notice list keeps it: its whole JSON text.
std::string LongNotice() {
  std::string text = R"({"title":"航行警告","area":"长江口北槽航道","text":")";
  for (int i = 1; i <= 12; ++i) {
    text += "第" + std::to_string(i) + "段：北槽航道 12 号至 18 号灯浮之间进行疏浚作业，过往船舶减速慢行，注意避让。";
  }
  return text + R"("})";
}

TEST(UiMessageFormTest, SizeFollowsTheTextWithinTheArea) {
  ListHost h;  // the measuring canvas of the UI thread
  const std::u16string shortText = u"屏幕尺寸应在 9-200 英寸之间";
  const std::u16string wide(300, u'x');
  const std::u16string notice = ToWide(LongNotice());
  struct Case {
    const char* name;
    std::u16string text;
    float areaWidthPx, areaHeightPx;
    float minWidth, maxWidth, minHeight, maxHeight;
  } cases[] = {
      // At 0.2 mm a pixel: 60 units wide, 8 title + 3 + 9 text + 12 button.
      {"short", shortText, 800, 600, 60, 60, 32, 32},
      {"short over the question", shortText, 400, 170, 60, 60, 32, 32},
      {"short in a narrow area: two lines", shortText, 250, 600, 48, 48, 32.1f, 40},
      {"one long line", wide, 1280, 800, 160, 160, 33, 158},
      // 1 unit kept free on each side.
      {"a notice wider and higher than the area", notice, 800, 300, 158, 158, 58, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UI::MessageForm::Size s = UI::MessageForm::SizeFor(c.text, c.areaWidthPx, c.areaHeightPx, 0.2f);
    EXPECT_GE(s.width, c.minWidth);
    EXPECT_LE(s.width, c.maxWidth);
    EXPECT_GE(s.height, c.minHeight);
    EXPECT_LE(s.height, c.maxHeight);
  }
}

TEST(UiMessageFormTest, ClosesByItsButtonItsCloseReturnAndEscape) {
  const struct {
    const char* way;
    uint32_t button;  // 0: a key
    uint32_t key;
  } ways[] = {
      {"确定", UI::MessageForm::kOkId, 0},
      {"the title's close", UI::FormTitle::kCloseId, 0},
      {"Return", 0, VirtualKey::kReturn},
      {"Escape", 0, VirtualKey::kEscape},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    ListHost h;
    std::vector<unsigned> passedOn;
    h.root.keyHook = [&passedOn](unsigned key) {
      passedOn.push_back(key);
      return false;
    };
    int closed = 0;
    UI::MessageForm* form = UI::ShowMessage(h.root, "设置屏幕尺寸", "请输入合法数字!", [&closed] { ++closed; });
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(UI::MessageOpen(h.root));
    EXPECT_EQ(form->titleView->title, u"设置屏幕尺寸");
    EXPECT_EQ(form->text(), u"请输入合法数字!");
    // Another key leaves it open and reaches the hook that was there.
    EXPECT_FALSE(h.root.keyHook('A'));
    EXPECT_TRUE(UI::MessageOpen(h.root));
    if (w.button == UI::MessageForm::kOkId) {
      Click(h, form->innerPack().FindView(UI::MessageForm::kOkId));
    } else if (w.button != 0) {
      Click(h, form->titleView->pack()->FindView(w.button));
    } else {
      EXPECT_TRUE(h.root.keyHook(w.key));
    }
    EXPECT_FALSE(UI::MessageOpen(h.root));
    EXPECT_EQ(closed, 1);
    // With no message open every key goes on, also after a second message
    // came and went (the hook is put in place once).
    ASSERT_NE(UI::ShowMessage(h.root, "t", "m"), nullptr);
    EXPECT_TRUE(h.root.keyHook(VirtualKey::kEscape));
    EXPECT_FALSE(h.root.keyHook(VirtualKey::kReturn));
    EXPECT_EQ(passedOn, (std::vector<unsigned>{'A', VirtualKey::kReturn}));
  }
}

TEST(UiMessageFormTest, ALongTextScrollsUnderTheWheel) {
  ListHost h;
  h.root.rootGroup().frame = RectF{0, 0, 800, 300};
  UI::MessageForm* form = UI::ShowMessage(h.root, "通告", LongNotice());
  ASSERT_NE(form, nullptr);
  uiView* band = form->innerPack().FindView(UI::MessageForm::kTextId);
  ASSERT_NE(band, nullptr);
  const PointF p{band->frame.Center().x + form->innerPack().originX,
                 band->frame.Center().y + form->innerPack().originY};
  Image top, down, back;
  ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(h.root, 800, 300, top));
  h.root.OnMouseWheel(p.x, p.y, -120);
  ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(h.root, 800, 300, down));
  EXPECT_FALSE(SamePixels(top, down)) << "the wheel moved the text";
  h.root.OnMouseWheel(p.x, p.y, 120 * 20);  // past the top: it stops there
  ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(h.root, 800, 300, back));
  EXPECT_TRUE(SamePixels(top, back));
}

TEST(UiMessageFormTest, ANoticePicture) {
  UI::SetColorScheme(0);
  ListHost h;
  h.root.rootGroup().OnDraw = [](uiView* v, Canvas* c) {
    c->SetFillColor(Color(120, 140, 150));
    c->DrawRect(v->frame, 0);
  };
  ASSERT_NE(UI::ShowMessage(h.root, "通告", LongNotice()), nullptr);
  Image image;
  ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(h.root, 800, 600, image));
  testdata::ExpectMatchesReferenceIn(image, "tests/ui/data", "message_notice");
}

}  // namespace
}  // namespace Velmar
