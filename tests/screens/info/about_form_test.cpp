// The about document's styles, the form's size and footer, and the user
// agreement's buttons driven by clicks in the main chart window on SDL's
// dummy video driver, over the settings store in a temporary home.

#include "screens/info/about_form.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/main_dialog.h"
#include "app/program_version.h"
#include "app/shell_ui_root.h"
#include "core/kv_table.h"
#include "net/task_manager.h"
#include "screens/info/self_update.h"
#include "tests/app/chart_window_fixture.h"
#include "core/text_util.h"
#include "tests/support/http_test_peers.h"
#include "tests/support/image_compare.h"
#include "tests/support/net_thread_support.h"
#include "ui/toast.h"
#include "ui/view_list.h"

namespace Velmar::test {
namespace {

using Style = UI::AboutForm::TextStyle;

std::string Doc(const std::string& style) { return R"({"title":)" + style + "}"; }

TEST(AboutDocumentTest, ReadsEachStyleFromTheDefaults) {
  struct Case {
    std::string style;
    float size;
    bool bold;
    Color color;
    int32_t hAlign;
  };
  const Case cases[] = {
      {R"({"fontsize":23})", 23.0f, false, Color(), 3},
      {R"({"fontsize":30.0})", 30.0f, false, Color(), 3},
      {R"({"bold":"Yes"})", 23.0f, false, Color(), 3},
      {R"({"bold":"yes"})", 23.0f, true, Color(), 3},
      {R"({"color":""})", 23.0f, false, Color(255, 255, 255, 255), 3},
      {R"({"color":"ff8001"})", 23.0f, false, Color(255, 128, 1, 255), 3},
      {R"({"color":"fff"})", 23.0f, false, Color(), 3},
      {R"({"halign":"center"})", 23.0f, false, Color(), 1},
      {R"({"halign":"right"})", 23.0f, false, Color(), 2},
      {R"({"halign":"middle"})", 23.0f, false, Color(), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    const std::vector<Style> styles = UI::AboutForm::ReadDocument(Doc(c.style));
    ASSERT_EQ(styles.size(), 1u);
    EXPECT_EQ(styles[0].fontSize, c.size);
    EXPECT_EQ(styles[0].bold, c.bold);
    EXPECT_EQ(styles[0].color, c.color);
    EXPECT_EQ(styles[0].hAlign, c.hAlign);
    EXPECT_EQ(styles[0].vAlign, 2);
  }
}

TEST(AboutDocumentTest, ParagraphsAndFaults) {
  EXPECT_EQ(UI::AboutForm::ReadDocument(R"({"title":{"text":"t"},"paragraph":{"text":"p"}})").size(), 1u);
  const auto two = UI::AboutForm::ReadDocument(
      "\xEF\xBB\xBF"
      R"({"title":{},"paragraph":[{"text":"a"},{"text":"b"}]})");
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[2].text, "b");
  // A type fault keeps what came before it.
  EXPECT_EQ(UI::AboutForm::ReadDocument(R"({"title":{},"paragraph":[{"text":"a"},{"text":5}]})").size(), 2u);
  EXPECT_TRUE(UI::AboutForm::ReadDocument("{broken").empty());
  EXPECT_TRUE(UI::AboutForm::ReadDocument("null").empty());
}

TEST(AboutDocumentTest, SizeAndFooter) {
  EXPECT_FLOAT_EQ(UI::AboutForm::WidthUnits(800), 160);
  EXPECT_FLOAT_EQ(UI::AboutForm::WidthUnits(1920), 180);
  EXPECT_FLOAT_EQ(UI::AboutForm::HeightUnits(600), 120);
  EXPECT_EQ(UI::AboutForm::FooterText("1.2.3.4"), u"Pelorin v1.2.3.4");
  EXPECT_EQ(UI::AboutForm::FooterText(""), u"Pelorin v");
}

class AgreementTest : public ChartWindowTest {
 public:
  void SetUp() override {
    ChartWindowTest::SetUp();
    ResetQuitRequest();
  }
  void TearDown() override {
    ResetQuitRequest();
    ChartWindowTest::TearDown();
  }
  UI::AboutForm* Top() { return dynamic_cast<UI::AboutForm*>(root().FindView(UI::AboutForm::kFormId)); }
  void ClickIn(uiForm* form, uint32_t id) {
    uiView* v = form->innerPack().FindView(id);
    ASSERT_NE(v, nullptr) << id;
    Click(form->innerPack().originX + (v->frame.left + v->frame.right) / 2,
          form->innerPack().originY + (v->frame.top + v->frame.bottom) / 2);
  }
};

TEST_F(AgreementTest, AgreeStoresAndRefuseQuits) {
  KvTable& store = SettingsStore();
  ASSERT_TRUE(store.IsOpen());
  store.SetBool("Agreement", false);
  ASSERT_TRUE(UI::OpenAgreementUnlessAccepted(root(), &store));
  root().Layout();
  Pump();
  UI::AboutForm* form = Top();
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->styles.empty());  // the shipped document
  ClickIn(form, UI::AboutForm::kRefuseId);
  EXPECT_TRUE(QuitRequested());
  EXPECT_EQ(Top(), form);
  ClickIn(form, UI::AboutForm::kAgreeId);
  EXPECT_EQ(Top(), nullptr);
  EXPECT_TRUE(store.GetBool("Agreement"));
  EXPECT_FALSE(UI::OpenAgreementUnlessAccepted(root(), &store));
  store.SetBool("Agreement", false);
}

// The shipped document in the agreement over the window, as the program shows
// it at a first start: every paragraph placed in the list, not only made.
TEST_F(AgreementTest, AgreementPicture) {
  KvTable& store = SettingsStore();
  store.SetBool("Agreement", false);
  ASSERT_TRUE(UI::OpenAgreementUnlessAccepted(root(), &store));
  root().Layout();
  Run(100);
  UI::AboutForm* form = Top();
  ASSERT_NE(form, nullptr);
  uiViewList* list = nullptr;
  for (uiView* v : form->innerPack().rootGroup().children()) {
    if (auto* l = dynamic_cast<uiViewList*>(v)) list = l;
  }
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->rows.size(), form->styles.size());
  EXPECT_FALSE(list->items.empty());
  Image picture;
  ASSERT_NO_FATAL_FAILURE(DrawWindow(picture));
  testdata::ExpectMatchesReferenceIn(picture, "tests/screens/info/data", "agreement_day");
  root().CloseTopForm();
}

// The about page's check sends the program's own version to the update host:
// a document offering exactly that version is answered "已经是最新版本";
// any other text, the same version in three parts included, opens the
// new-version form (view 1009).
TEST_F(AgreementTest, TheAboutPagesCheckComparesTheProgramsVersion) {
  constexpr uint32_t kVersionFormId = 1009, kToastId = 0x30000;
  http_test::Nginx nginx;
  ASSERT_TRUE(nginx.ok) << nginx.ErrorLog();
  PPU::UpdateEndpoint() = PPU::UpdateHost{"127.0.0.1", nginx.plainPort, false};
  SetShellUiRoot(&root());
  const std::string running = GetProgramVersion();
  const struct {
    std::string offered;
    bool form;
  } cases[] = {{running, false}, {running.substr(0, running.rfind('.')), true}, {"9999.0.0.0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered);
    nginx.Serve("download/updpilot32.json", nlohmann::json{{"version", c.offered}, {"note", "n"}}.dump());
    UI::OpenAboutPage(root());
    root().Layout();
    Pump();
    UI::AboutForm* page = Top();
    ASSERT_NE(page, nullptr);
    ClickIn(page, UI::AboutForm::kCheckId);
    ASSERT_EQ(Top(), nullptr) << "the check closes the page";
    // The check runs on a worker; its answer is shown on the UI thread.
    const auto answered = [&] {
      if (c.form) return root().FindView(kVersionFormId) != nullptr;
      auto* toast = dynamic_cast<uiToast*>(root().FindView(kToastId));
      return toast && toast->visibility == 0 && toast->text == u"已经是最新版本";
    };
    for (int i = 0; i < 3000 && !answered(); ++i) {
      TaskManager::Instance().Pump();
      Run(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(answered());
    EXPECT_EQ(root().FindView(kVersionFormId) != nullptr, c.form);
    if (c.form) root().CloseTopForm();
  }
  SetShellUiRoot(nullptr);
  PPU::UpdateEndpoint() = PPU::UpdateHost{};
}

// "检查版本更新" on the about page of a deployment without an update server
// says that none is set, not that the network is down.
TEST_F(AgreementTest, TheVersionCheckWithoutAnUpdateServerSaysNoneIsSet) {
  ASSERT_TRUE(PPU::UpdateEndpoint().host.empty()) << "the test's environment names no update server";
  SetShellUiRoot(&root());
  UI::OpenAboutPage(root());
  root().Layout();
  Pump();
  UI::AboutForm* form = Top();
  ASSERT_NE(form, nullptr);
  ClickIn(form, UI::AboutForm::kCheckId);
  const auto toast = [this] {
    auto* t = dynamic_cast<uiToast*>(root().FindView(kUiToastId));
    return t && t->visibility == 0 ? t->text : u"";
  };
  const bool said = WaitFor(
      [&] {
        TaskManager::Instance().Pump();
        Run(10);
        return toast() == u"未设置更新服务器";
      },
      30000);
  SetShellUiRoot(nullptr);
  TaskManager::Instance().Shutdown();
  EXPECT_TRUE(said) << "the toast said \"" << ToNarrow(toast()) << "\"";
}

}  // namespace
}  // namespace Velmar::test
