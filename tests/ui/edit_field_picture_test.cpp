// Edit fields and boxed text fields drawn headless, held against
// tests/ui/data/edit_fields.png (see tests/support/image_compare.h for the
// tolerance and how to accept a new picture).
#include <gtest/gtest.h>

#include <string>

#include "platform/window_event.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/image_compare.h"
#include "ui/edit_field.h"
#include "ui/edit_host.h"
#include "ui/edit_view.h"
#include "ui/edit_view_ex.h"
#include "ui/root.h"

namespace Velmar {
namespace {

// A host without a window: no text input, a clipboard of its own.
class PictureHost : public uiEditHost {
 public:
  float HostDisplayScale() const override { return 1; }
  void BeginTextInput(const RectF&) override {}
  void EndTextInput() override {}
  std::string ClipboardText() override { return clipboard; }
  void SetClipboardText(const std::string& utf8) override { clipboard = utf8; }
  bool IsKeyDown(uint32_t) const override { return false; }
  std::string clipboard;
};

// Pairs a root with a host that has no window: SetUp registers the two and TearDown ends that
// while both still exist. The helpers make different things: Boxed puts a view into the root's
// tree, while Field makes a bare edit field outside it, which the test has to draw itself.
class EditFieldPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Same size as the image the test creates, so with a display scale of 1 the rectangles below
    // are pixels of the picture.
    root.rootGroup().frame = RectF{0, 0, 480, 360};
    RegisterHostWindow(&root, &host);
  }
  void TearDown() override { UnregisterHostWindow(&root); }

  // The returned reference stays valid as more fields are added: the vector may move its shared
  // pointers, but not the fields they point to.
  uiEditField& Field(RectF rect, bool multiLine, const std::u16string& text) {
    fields.push_back(std::make_shared<uiEditField>(&root, multiLine));
    uiEditField& f = *fields.back();
    f.rect = rect;
    f.SetFont(u"Consolas", 19);
    f.SetText(text);  // without a view the change report hides the field
    f.Show();
    return f;
  }
  uiEditViewEx* Boxed(RectF rect, const std::string& placeholder, const std::string& text) {
    auto* box = new uiEditViewEx();
    // The offsets become a frame when the root is laid out, which the test does once, after the
    // last box.
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, rect.left});
    box->SetLeftAnchor(a);
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, rect.top});
    box->SetTopAnchor(a);
    box->SetSize(rect.right - rect.left, rect.bottom - rect.top, 0);
    box->placeholder = placeholder;
    EXPECT_TRUE(root.AddView(box));
    box->SetText(text);
    return box;
  }

  // Members are destroyed in reverse order, so the fields go before the root they were made with,
  // and the host goes last.
  PictureHost host;
  uiRoot root;
  std::vector<std::shared_ptr<uiEditField>> fields;
};

TEST_F(EditFieldPicture, TextCaretSelectionCompositionAndPlaceholder) {
  Boxed({10, 10, 230, 50}, "placeholder 提示", "");
  Boxed({250, 10, 470, 50}, "", "boxed text 文字");
  uiEditViewEx* secret = Boxed({10, 60, 230, 100}, "", "hidden");
  secret->editView()->password = true;
  root.Layout();

  uiEditField& caret = Field({10, 120, 230, 150}, false, u"caret 海图");
  caret.SetSelection(5, 5);
  uiEditField& selection = Field({250, 120, 470, 150}, false, u"select this");
  selection.SetSelection(7, -1);
  uiEditField& composing = Field({10, 170, 230, 200}, false, u"ab");
  composing.SetSelection(2, 2);
  // The caret stands behind "ab", and the composition is left uncommitted so that the picture
  // shows it in that state.
  composing.OnComposition("zhong", 3);
  uiEditField& password = Field({250, 170, 470, 200}, false, u"secret");
  password.password = true;
  password.SetSelection(6, 6);
  uiEditField& lines =
      Field({10, 220, 230, 350}, true, u"A longer text that wraps at the field's width\r\nand a second paragraph");
  lines.SetSelection(0, 0);
  uiEditField& scrolled = Field({250, 220, 470, 250}, false, u"a single line far wider than its field");
  // The text has 38 characters, so the caret stands behind the last one and the line must scroll
  // to show it.
  scrolled.SetSelection(38, 38);
  scrolled.ScrollCaretIntoView();

  Image image;
  Canvas canvas;
  ASSERT_TRUE(image.Create(480, 360));
  ASSERT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  canvas.Clear(Color(235, 238, 242));
  root.Draw(&canvas);
  // The root knows nothing of these fields as views, so they are drawn one by one after the tree.
  for (auto& f : fields) f->Draw(&canvas);
  canvas.EndDraw();
  testdata::ExpectMatchesReferenceIn(image, "tests/ui/data", "edit_fields");
}

}  // namespace
}  // namespace Velmar
