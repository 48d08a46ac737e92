// The settings root page over the real settings record and a settings store
// in a temporary home: the rows it shows, the position-source marks, the
// boarding guard, the choices that store only what changed, the reset of
// local data and the rows that open later screens.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "core/kv_table.h"
#include "core/mutex.h"
#include "nav/correction_store.h"
#include "nav/notice_store.h"
#include "nav/own_ship.h"
#include "nav/route_store.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/settings/settings_block.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_rows.h"
#include "tests/screens/settings/device_forms_fixture.h"
#include "tests/support/image_compare.h"
#include "tests/support/tree_picture.h"
#include "ui/color_scheme.h"
#include "ui/confirm_form.h"
#include "ui/selection_form.h"
#include "ui/switch_view.h"
#include "ui/trans_shelf.h"
#include "view/web_map.h"

namespace Velmar {
namespace {

// Each test fills the process-wide settings record, builds the page, calls a row's click handler
// directly, and then compares the row's text or colour, the record and the settings store. Rows
// are addressed by their position in the page's block list: 0 to 2 are the position sources, 3 the
// position-service switch, 10 the base map, 12 the reset. Choices made in a form are given by
// calling the form's callback or setting its answer, so no pointer or layout is involved. State
// shared between tests is put back in SetUp, in TearDown or by the test that changed it.
class RootPageTest : public test::DeviceFormsTest {
 protected:
  void SetUp() override {
    DeviceFormsTest::SetUp();
    // The record outlives a test, so a default one replaces whatever the previous test left in it.
    AppSettings::Instance() = AppSettings{};
  }
  void TearDown() override {
    // Cleared here rather than in the boarding test, because TearDown also runs when an ASSERT
    // ends a test early.
    g_ownShip.ownMmsi.store(kNoMmsi);
    // The playback test registers lambdas that hold a reference to a vector local to its body; by
    // now that vector is gone, so they must not stay registered.
    UI::TheRootPageMakers() = UI::RootPageMakers{};
    DeviceFormsTest::TearDown();
  }
  // Overwrites page_ without removing the page before it, so a test that builds twice removes the
  // old one first.
  UI::TransShelf* Build() {
    page_ = host_.Add(UI::MakeSettingsRootPage(), RectF{0, 0, 300, 600});
    host_.Wait(20);
    return page_;
  }
  uiBlock* Row(size_t index) { return page_->shelfModel()->blocks.at(index); }
  // Null for a row of another kind, such as the switch in row 3; callers dereference the result
  // unchecked, so the index must name a normal item.
  UI::BkStNormalItem* Normal(size_t index) { return dynamic_cast<UI::BkStNormalItem*>(Row(index)); }
  // The ASSERT leaves only this helper: a row without a handler fails the test, but the test's
  // following lines still run.
  void Tap(size_t index) {
    uiView& group = Row(index)->pack.rootGroup();
    ASSERT_TRUE(group.OnClick);
    group.OnClick(&group, 0, 0);
  }
  // Reads the mark from the accent colour of rows 0 to 2; with posDev 1 the result is {false,
  // true, false}.
  std::vector<bool> Marks() {
    std::vector<bool> active;
    for (size_t i = 0; i < 3; ++i) {
      active.push_back(Normal(i)->accentColour == UI::ColorFromWord(UI::kSourceActiveWord));
    }
    return active;
  }
  // Takes the newest form id, nextFormId() - 1, and looks at the first child of its wrapper. It
  // must be called before another form opens, and gives null if the newest form is gone or is not
  // a selection.
  UI::SelectionForm* Selection() {
    uiView* wrapper = host_.root.FindView(host_.root.nextFormId() - 1);
    return wrapper ? dynamic_cast<UI::SelectionForm*>(wrapper->ChildAt(0)) : nullptr;
  }

  // Keeps its old value after RemoveView, so it is valid again only after the next Build.
  UI::TransShelf* page_ = nullptr;
};

TEST_F(RootPageTest, RowsShowTheSettingsAndMarkTheSource) {
  struct Case {
    int32_t posDev;
    std::vector<bool> marks;
  };
  // The value 7 names none of the three sources and must mark row 0, just as 0 does.
  const Case cases[] = {
      {0, {true, false, false}}, {1, {false, true, false}}, {2, {false, false, true}}, {7, {true, false, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.posDev);
    AppSettings& s = AppSettings::Instance();
    s.posDev = c.posDev;
    s.wifiHost = "10.0.0.5";
    s.wifiPort = 2001;
    s.comPort = 1;
    s.comBaudRate = 38400;
    s.rotSetting = 2;
    s.downMode = -1;
    s.mapType = 2;
    Build();
    ASSERT_EQ(page_->shelfModel()->blocks.size(), 16u);
    EXPECT_EQ(Marks(), c.marks);
    EXPECT_EQ(Normal(1)->value, u"10.0.0.5:2001");
    EXPECT_EQ(Normal(2)->value, u"COM1:38400");
    EXPECT_EQ(Normal(7)->value, u"根据轨迹推算");
    EXPECT_EQ(Normal(9)->value, u"");  // download mode never set
    EXPECT_EQ(Normal(10)->value, u"卫星影像");
    EXPECT_EQ(Normal(15)->label, u"关于");
    host_.root.RemoveView(page_->id, true);
  }
}

TEST_F(RootPageTest, CancelStopsOnlyAnActiveSource) {
  AppSettings::Instance().posDev = 0;
  Build();
  Tap(0);
  EXPECT_EQ(SettingsStore().Get("PosDev"), "");  // nothing to stop, nothing written
  host_.root.RemoveView(page_->id, true);

  AppSettings::Instance().posDev = 1;
  Build();
  EXPECT_EQ(Marks(), (std::vector<bool>{false, true, false}));
  // Row 0 stops the active source: the store, the record and the marks must all move from 1 to 0.
  Tap(0);
  EXPECT_EQ(SettingsStore().Get("PosDev"), "0");
  EXPECT_EQ(AppSettings::Instance().posDev, 0);
  EXPECT_EQ(Marks(), (std::vector<bool>{true, false, false}));
}

TEST_F(RootPageTest, WhileBoardedTheSourceRowsOnlyToast) {
  AppSettings::Instance().posDev = 2;
  Build();
  // Set after Build, so the guard has to read the MMSI when a row is tapped, not when the page is
  // made.
  g_ownShip.ownMmsi.store(413000001);
  for (size_t row : {0u, 1u, 2u}) {
    // Without this, the toast from the previous row would satisfy the check for the next one.
    ForgetToast();
    Tap(row);
    host_.Wait(20);
    EXPECT_EQ(ToastText(), u"请先退出虚拟登船") << row;
    EXPECT_EQ(Form(1000), nullptr);  // no server form
  }
  EXPECT_EQ(AppSettings::Instance().posDev, 2);
  EXPECT_EQ(SettingsStore().Get("PosDev"), "");
}

TEST_F(RootPageTest, TheBaseMapIsStoredOnlyWhenItChanges) {
  AppSettings::Instance().mapType = 0;
  Build();
  Tap(10);
  UI::SelectionForm* form = Selection();
  ASSERT_NE(form, nullptr);
  // A marker text: confirming the unchanged choice must still rewrite the row's text, although it
  // stores nothing.
  Normal(10)->value = u"x";
  form->OnConfirm(PPU::SelectionItem{u"海图", 0});
  EXPECT_EQ(SettingsStore().Get("MapType"), "");
  EXPECT_EQ(Normal(10)->value, u"海图");
  host_.root.CloseTopForm();

  // Another one is stored and becomes the web map's base.
  const int32_t before = WebMapType();
  Tap(10);
  ASSERT_NE(Selection(), nullptr);
  Selection()->OnConfirm(PPU::SelectionItem{u"卫星影像", 2});
  EXPECT_EQ(SettingsStore().Get("MapType"), "2");
  EXPECT_EQ(AppSettings::Instance().mapType, 2);
  EXPECT_EQ(WebMapType(), 2);
  EXPECT_EQ(Normal(10)->value, u"卫星影像");
  // The web map's type is process-wide and TearDown does not restore it.
  SetWebMapType(before);
}

TEST_F(RootPageTest, RotAndDownloadModeAreStored) {
  Build();
  Tap(7);
  ASSERT_NE(Selection(), nullptr);
  Selection()->OnConfirm(PPU::SelectionItem{u"外置设备", 1});
  EXPECT_EQ(SettingsStore().Get("ROTSetting"), "1");
  {
    MutexLock lock(g_ownShip.mutex);
    EXPECT_EQ(g_ownShip.rotSource, OwnShip::kRotFromSentence);
    // Own ship outlives the test and TearDown resets only its MMSI, so the source is put back
    // here.
    g_ownShip.rotSource = OwnShip::kRotFromAis;
  }
  EXPECT_EQ(Normal(7)->value, u"外置设备");
  host_.root.CloseTopForm();
  Tap(9);
  ASSERT_NE(Selection(), nullptr);
  Selection()->OnConfirm(PPU::SelectionItem{u"全部", 2});
  EXPECT_EQ(SettingsStore().Get("DownMode"), "2");
  EXPECT_EQ(AppSettings::Instance().downMode, 2);
}

TEST_F(RootPageTest, ResetEmptiesRoutesNoticesAndCorrectionsOnlyWhenConfirmed) {
  Build();
  // The refused pass comes first and its entries must survive; the confirmed pass adds one more to
  // each store and so has to clear two of each.
  for (bool confirm : {false, true}) {
    {
      MutexLock lock(Notices().mutex);
      Notices().notices.push_back(std::make_unique<Notice>());
    }
    {
      MutexLock lock(SharedRouteStore().mutex);
      SharedRouteStore().routes.push_back(std::make_unique<Route>());
    }
    {
      MutexLock lock(Corrections().mutex);
      Corrections().corrections.push_back(std::make_unique<Correction>());
    }
    Tap(12);
    auto* wrapper = host_.root.FindView(host_.root.nextFormId() - 1);
    auto* form = wrapper ? dynamic_cast<ConfirmForm*>(wrapper->ChildAt(0)) : nullptr;
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->message, u"  将要删除全部本地数据，要继续吗?");
    // The answer is set on the form directly, and closing the form is what makes the page act on
    // it.
    form->confirmed = confirm;
    host_.root.CloseTopForm();
    host_.Wait(20);
    {
      MutexLock lock(Notices().mutex);
      EXPECT_EQ(Notices().notices.empty(), confirm);
    }
    {
      MutexLock lock(SharedRouteStore().mutex);
      EXPECT_EQ(SharedRouteStore().routes.empty(), confirm);
    }
    // Needs no block of its own, since the lock ends with the loop body, before the next pass
    // locks the same mutex.
    MutexLock lock(Corrections().mutex);
    EXPECT_EQ(Corrections().corrections.empty(), confirm);
  }
}

TEST_F(RootPageTest, SwitchingThePositionServiceOffIsStored) {
  AppSettings::Instance().aisEnabled = true;
  Build();
  auto* row = dynamic_cast<UI::BkStSwitchItem*>(Row(3));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->switchView->on);
  row->switchView->OnClick(row->switchView, 0, 0);  // the switch acts as the row
  EXPECT_FALSE(AppSettings::Instance().aisEnabled);
  EXPECT_FALSE(row->switchView->on);
  EXPECT_EQ(SettingsStore().Get("AisEnabled"), "0");
}

TEST_F(RootPageTest, PlaybackAndAboutRowsUseTheirMakers) {
  Build();
  Tap(14);  // nothing registered: nothing happens
  std::vector<std::string> opened;
  UI::TheRootPageMakers().openPlayback = [&opened](uiView*) { opened.push_back("playback"); };
  UI::TheRootPageMakers().openAbout = [&opened](uiView*) { opened.push_back("about"); };
  Tap(14);
  Tap(15);
  EXPECT_EQ(opened, (std::vector<std::string>{"playback", "about"}));
}

// The whole page on a backdrop, one scheme for each source marked.
TEST_F(RootPageTest, PicturesByDayDuskAndNightWithEachSourceMarked) {
  host_.root.rootGroup().frame = RectF{0, 0, 320, 800};
  // A flat backdrop gives the pictures a known colour in the 10-pixel margin around the page.
  host_.root.rootGroup().OnDraw = [](uiView* v, Canvas* c) {
    c->SetFillColor(Color(120, 140, 150));
    c->DrawRect(v->frame, 0);
  };
  struct Case {
    const char* name;
    int32_t scheme;
    int32_t posDev;
  };
  const Case cases[] = {{"root_page_day", 0, 0}, {"root_page_dusk", 1, 1}, {"root_page_night", 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings& s = AppSettings::Instance();
    s.posDev = c.posDev;
    s.wifiHost = "192.168.1.20";
    s.wifiPort = 4001;
    s.comPort = 1;
    s.comBaudRate = 38400;
    // Off only in the dusk picture, so the references cover both states of the switch.
    s.aisEnabled = c.scheme != 1;
    s.rotSetting = 1;
    s.downMode = 1;
    s.mapType = 0;
    UI::SetColorScheme(c.scheme);
    page_ = host_.Add(UI::MakeSettingsRootPage(), RectF{10, 10, 310, 790});
    host_.Wait(20);
    Image image;
    // A fatal failure inside DrawTree returns only from DrawTree; this wrapper stops the test
    // before an unfinished image is compared.
    ASSERT_NO_FATAL_FAILURE(testdata::DrawTree(host_.root, 320, 800, image));
    testdata::ExpectMatchesReferenceIn(image, "tests/screens/settings/data", c.name);
    host_.root.RemoveView(page_->id, true);
  }
  // The scheme is process-wide, so later tests get scheme 0 back.
  UI::SetColorScheme(0);
}

}  // namespace
}  // namespace Velmar

namespace Velmar {
namespace {

// Runs without the fixture or a host: the destructor must cope with a page that was never added to
// a view tree.
TEST(RootPageAloneTest, APageNeverShownGoesCleanly) { delete UI::MakeSettingsRootPage(); }

}  // namespace
}  // namespace Velmar
