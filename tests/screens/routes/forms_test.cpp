// The position server form and the new-version form in the main chart
// window, driven by clicks and typed text through the window's event pump on
// SDL's dummy video driver, over the settings record and the settings store
// in a temporary home.

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/shell_ui_root.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/routes/input_form.h"
#include "screens/routes/server_form.h"
#include "screens/routes/version_form.h"
#include "tests/app/chart_window_fixture.h"
#include "tests/support/image_compare.h"
#include "ui/color_scheme.h"
#include "ui/edit_view.h"
#include "ui/form_title.h"
#include "ui/selection_form.h"
#include "ui/toast.h"

namespace Velmar::test {
namespace {

// Takes the place of the row that opened the form. The starting text shows whether SetValueText
// was called.
class StubRow : public UI::SelectionTarget {
 public:
  void SetValueText(const std::u16string& text) override { value = text; }
  std::u16string value = u"unchanged";
};

class FormsTest : public ChartWindowTest {
 public:
  void SetUp() override {
    // The settings record is shared by the program, so it is put back to its defaults before the
    // window is made and again after the window is gone.
    AppSettings::Instance() = AppSettings{};
    ChartWindowTest::SetUp();
    UI::SetColorScheme(0);
    SetShellUiRoot(&root());
  }
  void TearDown() override {
    // Cleared while the window still exists, so that the shell never holds a pointer to a
    // destroyed root. The download hook goes too, because it captures a local of its test.
    SetShellUiRoot(nullptr);
    UI::VersionDownloadStarter() = nullptr;
    ChartWindowTest::TearDown();
    AppSettings::Instance() = AppSettings{};
  }
  // Hands the form over to the root and returns a bare pointer for looking into it; the tests use
  // that pointer only while the form is open. The layout gives the views their frames, without
  // which ClickIn would aim at the wrong place.
  template <class F>
  F* Open(std::unique_ptr<F> form) {
    F* raw = form.get();
    EXPECT_NE(root().OpenForm(form.release(), UI::ColorFromWord(0x50000000), false), nullptr);
    root().Layout();
    return raw;
  }
  // A click on the middle of a view of the form's inner pack.
  void ClickIn(uiForm* form, uint32_t id) {
    uiView* v = form->innerPack().FindView(id);
    ASSERT_NE(v, nullptr) << id;
    // Frames count from the pack's origin, clicks from the window's. A view from 20 to 60 in a
    // pack at 300 is clicked at 340.
    Click(form->innerPack().originX + (v->frame.left + v->frame.right) / 2,
          form->innerPack().originY + (v->frame.top + v->frame.bottom) / 2);
  }
  // Looks at the root's id counter, which is back at the first wrapper id when no form is open, so
  // it tells about any form and not about a particular one.
  bool FormOpen() { return root().nextFormId() > kUiFirstFormWrapperId; }
  // Gives an empty text when there is no toast or when it is hidden; visibility 0 means shown.
  std::u16string Toast() {
    auto* toast = dynamic_cast<uiToast*>(root().FindView(kUiToastId));
    return toast && toast->visibility == 0 ? toast->text : u"";
  }
  // The click gives the field the focus, which the text event needs. Typing does not replace what
  // the field holds, so the tests empty a filled field first.
  void Type(uiForm* form, uint32_t field, const std::string& utf8) {
    ClickIn(form, field);
    SyntheticInput::Text(host(), utf8);
    Pump();
  }
};

TEST_F(FormsTest, ServerFormShowsTheStoredServerAndSavesWhatWasTyped) {
  // Set before the form is opened, since the form takes its texts from the record when it is made.
  AppSettings::Instance().wifiHost = "10.0.0.7";
  AppSettings::Instance().wifiPort = 4001;
  StubRow row;
  int saved = 0;
  auto* form = Open(std::make_unique<UI::ServerForm>(&row));
  form->onSaved = [&saved] { ++saved; };
  EXPECT_EQ(form->hostField->text, u"10.0.0.7");
  EXPECT_EQ(form->portField->text, u"4001");

  // Twenty-one characters: the field keeps twenty.
  form->hostField->SetText(u"");
  Type(form, 3, "abcdefghijklmnopqrstu");
  EXPECT_EQ(form->hostField->text, u"abcdefghijklmnopqrst");
  form->portField->SetText(u"");
  // Eleven nines exceed 32 bits as well as 65535, so a conversion that wrapped round could turn
  // them into a port that looks valid.
  Type(form, 4, "99999999999");
  // A port no server has: the form stays open and nothing changes.
  ClickIn(form, 5);
  EXPECT_TRUE(FormOpen());
  EXPECT_EQ(Toast(), u"端口应为 1-65535 之间的整数");
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(row.value, u"unchanged");
  EXPECT_EQ(AppSettings::Instance().wifiPort, 4001);
  EXPECT_EQ(SettingsStore().Get("WifiPort"), "");

  form->portField->SetText(u"");
  Type(form, 4, "4002");
  ClickIn(form, 5);
  EXPECT_FALSE(FormOpen());
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(row.value, u"abcdefghijklmnopqrst:4002");
  EXPECT_EQ(AppSettings::Instance().wifiPort, 4002);
  // Saving a server also selects it as the position source, in the record here and in the store
  // below.
  EXPECT_EQ(AppSettings::Instance().posDev, 1);
  EXPECT_EQ(SettingsStore().Get("WifiHost"), "abcdefghijklmnopqrst");
  EXPECT_EQ(SettingsStore().Get("WifiPort"), "4002");
  EXPECT_EQ(SettingsStore().Get("PosDev"), "1");

  // At a restart the settings loader reads the same server back.
  AppSettings::Instance().posDev = 2;
  AppSettings reread;
  // A separate object read from the store alone: the live record was just set to 2, so the 1 found
  // here must come from what was saved.
  reread.ReadFrom(SettingsStore());
  EXPECT_EQ(reread.wifiHost, "abcdefghijklmnopqrst");
  EXPECT_EQ(reread.wifiPort, 4002);
  EXPECT_EQ(reread.posDev, 1);
}

TEST_F(FormsTest, ServerFormCancelChangesNothing) {
  StubRow row;
  int saved = 0;
  AppSettings::Instance().wifiHost = "";
  auto* form = Open(std::make_unique<UI::ServerForm>(&row));
  form->onSaved = [&saved] { ++saved; };
  EXPECT_TRUE(form->hostField->text.empty());
  // 7 is a valid port, so if Cancel did save, the record would change from its default of 2000.
  form->portField->SetText(u"7");
  ClickIn(form, 6);
  EXPECT_FALSE(FormOpen());
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(row.value, u"unchanged");
  EXPECT_EQ(AppSettings::Instance().wifiPort, 2000);
}

TEST_F(FormsTest, VersionFormNeedsANoteText) {
  // No note, a note that is a number or null, and a document that is an array: Make answers each
  // with a null pointer instead of throwing.
  for (const char* text : {R"({})", R"({"note": 3})", R"([])", R"({"note": null})"}) {
    EXPECT_EQ(UI::VersionForm::Make(nlohmann::json::parse(text)), nullptr) << text;
  }
  auto form = UI::VersionForm::Make(nlohmann::json::parse(R"({"note": "修复\n若干问题", "url": "x"})"));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->note->text, u"修复\n若干问题");
}

TEST_F(FormsTest, UpdateStartsOneDownloadAndCloses) {
  std::vector<std::string> started;
  UI::VersionDownloadStarter() = [&started](const nlohmann::json& version, uiRoot&) {
    started.push_back(version.value("url", ""));
  };
  auto* form = Open(UI::VersionForm::Make(nlohmann::json::parse(R"({"note": "n", "url": "u"})")));
  ClickIn(form, 1);
  EXPECT_FALSE(FormOpen());
  EXPECT_EQ(started, std::vector<std::string>{"u"});
  EXPECT_EQ(Toast(), u"开始下载,请稍候");

  // The cancel button and the cross in the title both close the form without calling the starter,
  // so the list still has the one entry from above.
  for (const uint32_t closer : {2u, UI::FormTitle::kCloseId}) {
    auto* again = Open(UI::VersionForm::Make(nlohmann::json::parse(R"({"note": "n", "url": "u"})")));
    ClickIn(again, closer);
    EXPECT_FALSE(FormOpen());
  }
  EXPECT_EQ(started.size(), 1u);
}

// The note wraps where a line would grow wider than the frame, and its last
// characters are always drawn: drawn into a picture, every column of text
// ends inside the frame and the last line is not empty.
TEST_F(FormsTest, NotePainterWrapsAndDrawsTheLastCharacters) {
  // The picture is 90 pixels wider than the frame's right edge, which leaves room for overlong
  // lines to show up.
  Image picture;
  ASSERT_TRUE(picture.Create(200, 300));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(picture));
  canvas.BeginDraw();
  canvas.Clear(Color(0, 0, 0, 255));
  const RectF frame{10, 10, 110, 210};
  // Forty wide letters without a space force a break inside the word; the Z after the line feed is
  // the last character that could get lost.
  UI::VersionForm::PaintNote(std::u16string(40, u'W') + u"\nZ", frame, &canvas);
  canvas.EndDraw();
  canvas.ReleaseResources();
  ImageLock lock;
  ASSERT_TRUE(lock.Lock(&picture));
  int rightmost = 0, lowest = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // Rows are stride bytes apart and pixels four. One of the four bytes is tested against the
      // black ground, so faint edges of 128 or less do not count as text.
      if (lock.data[size_t(y) * lock.stride + size_t(x) * 4 + 1] > 128) {
        rightmost = std::max(rightmost, x);
        lowest = std::max(lowest, y);
      }
    }
  }
  EXPECT_LE(rightmost, 111);
  // 41 or more characters at 20 px cannot fit two lines of 100 px.
  EXPECT_GT(lowest, 10 + 3 * 20);
}

TEST_F(FormsTest, InputFormChecksNumbersBeforeTheCallerAndRejectsInPlace) {
  struct Case {
    const char* typed;
    bool numericOnly;
    bool reachesCaller;
  };
  // The numeric check refuses an empty text, a lone point and letters, but lets a lone sign and
  // "1e3" through, so a caller still has to deal with those. Without numericOnly even an empty
  // text reaches the caller.
  const Case cases[] = {
      {"", true, false},   {".", true, false},   {"-", true, true}, {"+", true, true},  {"12", true, true},
      {"1e3", true, true}, {"abc", true, false}, {"", false, true}, {".", false, true}, {"abc", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.numericOnly ? " numeric" : " free"));
    std::vector<std::u16string> seen;
    auto* form = Open(std::make_unique<UI::InputForm>());
    form->numericOnly = c.numericOnly;
    // The caller refuses everything, so the form stays open either way.
    form->onAccept = [&seen](std::u16string text) {
      seen.push_back(text);
      return false;
    };
    if (*c.typed) Type(form, UI::InputForm::kFieldId, c.typed);
    ClickIn(form, UI::InputForm::kOkId);
    ASSERT_TRUE(FormOpen());
    // The form keeps the text as it was when OK was pressed, even where the field is emptied
    // afterwards.
    EXPECT_EQ(form->text, ToWide(c.typed));
    EXPECT_EQ(seen.size(), c.reachesCaller ? 1u : 0u);
    EXPECT_EQ(form->errorShown, !c.reachesCaller);
    EXPECT_EQ(form->errorLabel->text == u"*输入格式不正确", !c.reachesCaller);
    // A refusal empties the field and frames it red; a failed check keeps the text.
    EXPECT_EQ(form->edit->text, c.reachesCaller ? u"" : ToWide(c.typed));
    // False stands for the red frame. The two refusals look different: a failed check shows the
    // error line, a caller's refusal shows the frame.
    EXPECT_EQ(form->fieldNormal, !c.reachesCaller);
    // Closed by hand so that FormOpen in the next round speaks of the new form.
    root().CloseTopForm();
  }
}

TEST_F(FormsTest, InputFormTypingClearsTheErrorAndRedFrameAndPlaceholderDefaults) {
  auto* form = Open(std::make_unique<UI::InputForm>());
  form->numericOnly = true;
  // Refuses anything but "7", so the "9" below passes the numeric check and is then turned down by
  // the caller.
  form->onAccept = [](std::u16string text) { return text == u"7"; };
  Image picture;
  // The default placeholder is looked for after a draw; a draw further down must not overwrite a
  // caller's own text.
  DrawWindow(picture);
  EXPECT_EQ(form->placeholder, u"请输入...");
  ClickIn(form, UI::InputForm::kOkId);
  EXPECT_TRUE(form->errorShown);
  Type(form, UI::InputForm::kFieldId, "9");
  EXPECT_FALSE(form->errorShown);
  EXPECT_EQ(form->errorLabel->text, u"");
  ClickIn(form, UI::InputForm::kOkId);
  EXPECT_FALSE(form->fieldNormal);
  EXPECT_EQ(form->edit->text, u"");
  Type(form, UI::InputForm::kFieldId, "7");
  // The error line is gone straight after typing, but the red frame is checked after the next
  // draw.
  DrawWindow(picture);
  EXPECT_TRUE(form->fieldNormal);
  ClickIn(form, UI::InputForm::kOkId);
  EXPECT_FALSE(FormOpen());

  // A caller's placeholder stays; without onAccept any checked text closes.
  form = Open(std::make_unique<UI::InputForm>());
  form->placeholder = u"请输入航线名...";
  DrawWindow(picture);
  EXPECT_EQ(form->placeholder, u"请输入航线名...");
  ClickIn(form, UI::InputForm::kOkId);
  EXPECT_FALSE(FormOpen());
  form = Open(std::make_unique<UI::InputForm>());
  ClickIn(form, UI::InputForm::kCancelId);
  EXPECT_FALSE(FormOpen());
}

TEST_F(FormsTest, InputFormPictureWithItsErrorLine) {
  auto* form = Open(std::make_unique<UI::InputForm>());
  form->numericOnly = true;
  form->title->title = u"设置符号比例";
  form->label->text = u"符号比例";
  form->placeholder = u"范围是(0.0，5.0]";
  // OK on the empty numeric field brings up the error line that the pictures are to show.
  ClickIn(form, UI::InputForm::kOkId);
  const std::pair<const char*, int32_t> schemes[] = {
      {"input_form_day", 0}, {"input_form_dusk", 1}, {"input_form_night", 2}};
  for (const auto& [name, scheme] : schemes) {
    UI::SetColorScheme(scheme);
    Image picture;
    DrawWindow(picture);
    testdata::ExpectMatchesReferenceIn(picture, "tests/screens/routes/data", name);
  }
  UI::SetColorScheme(0);
}

TEST_F(FormsTest, FormPicturesByDayDuskAndNight) {
  AppSettings::Instance().wifiHost = "";
  StubRow row;
  Open(std::make_unique<UI::ServerForm>(&row));
  const std::pair<const char*, int32_t> schemes[] = {{"server_form_day", 0}, {"server_form_night", 2}};
  for (const auto& [name, scheme] : schemes) {
    UI::SetColorScheme(scheme);
    Image picture;
    DrawWindow(picture);
    testdata::ExpectMatchesReferenceIn(picture, "tests/screens/routes/data", name);
  }
  // The server form is closed first, so that the last picture shows the version form alone.
  root().CloseTopForm();
  UI::SetColorScheme(1);
  // The note has a line feed and also a second line long enough to wrap, so the picture covers
  // both kinds of break.
  Open(UI::VersionForm::Make(nlohmann::json::parse(
      R"({"note": "1. 修复海图显示问题\n2. 增加潮汐面板，显示七天的潮位曲线和高低潮。3. 其他改进"})")));
  Image picture;
  DrawWindow(picture);
  testdata::ExpectMatchesReferenceIn(picture, "tests/screens/routes/data", "version_form_dusk");
  UI::SetColorScheme(0);
}

}  // namespace
}  // namespace Velmar::test
