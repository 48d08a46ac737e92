// The ship search block over the real target registry, fed from a receiver
// log, typed into through the root's edit field, on the manual clock with a
// settings store in a temporary home.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/layer_factory.h"
#include "core/kv_table.h"
#include "core/text_util.h"
#include "nav/ais_client.h"
#include "nav/history_hooks.h"
#include "nav/target_registry.h"
#include "screens/info/bk_ais.h"
#include "screens/info/search_list.h"
#include "tests/screens/info/card_fixture.h"
#include "tests/support/image_compare.h"
#include "ui/color_scheme.h"
#include "ui/edit_field.h"
#include "ui/edit_host.h"
#include "ui/edit_view.h"
#include "ui/shelf.h"
#include "ui/toast.h"

namespace Velmar::test {
namespace {

using UI::SearchItem;

class TestHost : public uiEditHost {
 public:
  float HostDisplayScale() const override { return 1; }
  void BeginTextInput(const RectF&) override {}
  void EndTextInput() override {}
  std::string ClipboardText() override { return {}; }
  void SetClipboardText(const std::string&) override {}
  bool IsKeyDown(uint32_t) const override { return false; }
};

TEST(SearchResults, LinesBecomeRowsOrAreDropped) {
  const struct {
    std::string line;
    bool kept;
    int32_t mmsi;
    std::string name;
  } cases[] = {
      {"413000001;COSCO STAR", true, 413000001, "COSCO STAR"},
      {" 413000002 ;\tEVER ACE\r\n", true, 413000002, "EVER ACE"},
      {"413000003;;远洋之星;", true, 413000003, "远洋之星"},
      {"413000004;A;B", false, 0, ""},
      {"413000005", false, 0, ""},
      {"", false, 0, ""},
      {"4294967295;MAX", true, -1, "MAX"},
      {"4294967296;TOO BIG", false, 0, ""},
      {"99999999999999999999999;LONG", false, 0, ""},
      {"-5;NEG", false, 0, ""},
      {"41x;BAD", false, 0, ""},
  };
  for (const auto& c : cases) {
    const std::vector<SearchItem> rows = UI::ParseSearchResults({c.line});
    ASSERT_EQ(rows.size(), c.kept ? 1u : 0u) << c.line;
    if (c.kept) {
      EXPECT_EQ(rows[0].mmsi, c.mmsi) << c.line;
      EXPECT_EQ(rows[0].name, c.name) << c.line;
    }
  }
}

TEST(SearchResults, TheServiceCheckToastsByLinkState) {
  const struct {
    std::vector<int32_t> status;
    const char* toast;
  } cases[] = {{{2, 0}, nullptr},
               {{-1, -1}, "船位服务未开启"},
               {{3, 5}, "船位服务已暂停"},
               {{0, 9}, "船位服务未连接"},
               {{1, 0}, "船位服务未连接"},
               {{2}, "获取船位服务状态出错"},
               {{}, "获取船位服务状态出错"},
               {{2, 0, 0}, "获取船位服务状态出错"}};
  for (const auto& c : cases) {
    const char* got = UI::PositionServiceToast(c.status);
    EXPECT_EQ(std::string(got ? got : "-"), std::string(c.toast ? c.toast : "-"));
  }
}

TEST(SearchResults, HistoryModeAddsTheClearRow) {
  UI::SearchModel model(nullptr);
  model.SetHistory({});
  EXPECT_EQ(model.Count(), 0u);
  EXPECT_EQ(model.ItemPack(0), nullptr);
  model.SetHistory({{1, "A"}, {2, "B"}, {3, "C"}});
  EXPECT_EQ(model.Count(), 4u);
  uiPack* footer = model.ItemPack(3);
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer, model.footer);
  model.Recycle(3, footer);
  EXPECT_TRUE(model.spareItems.empty());
  model.SetResults({"1;A", "2;B"});
  EXPECT_FALSE(model.historyMode);
  EXPECT_EQ(model.Count(), 2u);
  EXPECT_EQ(model.ItemPack(2), nullptr);
}

class SearchBlockTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    ASSERT_TRUE(OpenSettingsStoreAt(home_.File("settings.db")).opened);
    AppSettings::Instance().searchHistory.Clear();
    UI::TheLocateState() = {};
    Velmar::History::SetPlaybackMode(false, 0);
    RegisterHostWindow(&root, &host_);
    shelf_ = new uiShelf();
    uiAnchor a;
    uiAnchor::Make(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0));
    shelf_->SetLeftAnchor(a);
    shelf_->SetTopAnchor(a);
    shelf_->SetSize(300, 600, 0);
    ASSERT_TRUE(root.AddView(shelf_));
    root.Layout();
    OpenBlock();
  }
  void TearDown() override {
    MapTipShower() = nullptr;
    root.RemoveView(0, true);
    UnregisterHostWindow(&root);
    SearchShipsByName("");
    Velmar::History::SetPlaybackMode(false, 0);
    AppSettings::Instance().searchHistory.Clear();
    CloseSettingsStore();
    CardTest::TearDown();
  }

  void OpenBlock() {
    block_ = new UI::BkAIS();
    ASSERT_TRUE(shelf_->shelfModel()->Append(block_));
    shelf_->Reload();
    root.Layout();
  }
  UI::SearchModel& Model() { return *block_->list->searchModel; }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const SearchItem& i : Model().items) out.push_back(i.name);
    return out;
  }
  // Types text into the search field through the root's field.
  void Type(const std::string& utf8) {
    if (!block_->searchEdit->edit->IsEditing()) block_->searchEdit->edit->BeginEdit();
    uiEditField* f = GetNativeEdit(&root, false, false);
    ASSERT_NE(f, nullptr);
    f->OnText(utf8);
  }
  // Steps the timer and returns the toasts shown meanwhile, in order.
  std::vector<std::string> Toasts(int64_t ms) {
    std::vector<std::string> out;
    for (; ms > 0; ms -= 10) {
      TickAfter(10);
      auto* toast = dynamic_cast<uiToast*>(root.FindView(0x30000));
      if (!toast || toast->visibility != 0) {
        last_.clear();
        continue;
      }
      const std::string text = ToNarrow(toast->text);
      if (text != last_) out.push_back(text);
      last_ = text;
    }
    return out;
  }
  void Pick(size_t index) {
    uiPack* p = Model().ItemPack(uint32_t(index));
    ASSERT_NE(p, nullptr);
    p->rootGroup().OnClick(&p->rootGroup(), 0, 0);
    Model().Recycle(uint32_t(index), p);
  }
  void PickResult(int32_t mmsi, const std::string& name) {
    Model().SetResults({std::to_string(mmsi) + ";" + name});
    Pick(0);
  }

  TestHost host_;
  uiShelf* shelf_ = nullptr;
  UI::BkAIS* block_ = nullptr;
  std::string last_;
};

TEST_F(SearchBlockTest, EachPrefixListsTheRegistryNamesAtOnceAndTheEmptyFieldBringsBackHistory) {
  std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/tests/data/nmea/ais-raw-messages.log");
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  Feed(text.str());
  std::vector<std::string> all;
  {
    MutexLock lock(g_targetRegistry.mutex);
    for (const auto& [name, mmsi] : g_targetRegistry.nameIndex) all.push_back(name);
  }
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(Model().Count(), 0u);
  const std::string& target = all[all.size() / 2];
  std::string typed;
  for (size_t n = 1; n <= std::min<size_t>(3, target.size()); ++n) {
    Type(target.substr(n - 1, 1));
    typed = target.substr(0, n);
    std::multiset<std::string> want;
    for (const std::string& name : all) {
      if (name.compare(0, typed.size(), typed) == 0 && want.size() < 50) want.insert(name);
    }
    const std::vector<std::string> got = Names();
    EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()), want) << typed;
    EXPECT_FALSE(Model().historyMode);
  }
  AddSearchHistory({413000001, "远洋之星"});
  block_->searchEdit->Clear();
  EXPECT_TRUE(block_->searchEdit->edit->text.empty());
  EXPECT_TRUE(Model().historyMode);
  EXPECT_EQ(Names(), std::vector<std::string>{"远洋之星"});
  // Late online results do not replace the history.
  {
    MutexLock lock(ShipSearchChanged.mutex);
    ShipSearchChanged.changed = true;
  }
  TickAfter(10);
  EXPECT_TRUE(Model().historyMode);
  // "清除" on an empty field does nothing.
  block_->searchEdit->Clear();
  EXPECT_TRUE(Model().historyMode);
}

// A search answer frame of the target server.
std::vector<uint8_t> AnswerFrame(const std::vector<std::pair<uint32_t, std::string>>& ships) {
  std::vector<uint8_t> reply = {0, 0, 0, 0, 1, 0, uint8_t(ships.size()), 0, 0, 0, 1};
  for (const auto& [mmsi, name] : ships) {
    for (int i = 0; i < 4; ++i) reply.push_back(static_cast<uint8_t>(mmsi >> (8 * i)));
    reply.push_back(static_cast<uint8_t>(name.size()));
    reply.insert(reply.end(), name.begin(), name.end());
  }
  reply[0] = static_cast<uint8_t>(reply.size() - 6);
  return reply;
}

// The target server's answer to the search, as its frame arrives. An
// exchange an earlier search left open is answered first, so the client
// sends this one.
void ServerAnswers(const std::vector<std::pair<uint32_t, std::string>>& ships) {
  const std::vector<uint8_t> none = AnswerFrame({});
  g_aisClient.OnData(none.data(), none.size());
  g_aisClient.Tick();
  const std::vector<uint8_t> reply = AnswerFrame(ships);
  g_aisClient.OnData(reply.data(), reply.size());
  MutexLock lock(ShipSearchChanged.mutex);
  ShipSearchChanged.changed = true;
}

TEST_F(SearchBlockTest, OnlineAnswersMergeWithoutDuplicates) {
  {
    MutexLock lock(g_targetRegistry.mutex);
    for (const auto& [mmsi, name] : {std::pair<uint32_t, const char*>{413000001, "ABC STAR"}, {413000002, "ABLE"}}) {
      Target* t = g_targetRegistry.GetOrCreate(mmsi);
      std::snprintf(t->name, sizeof t->name, "%s", name);
      g_targetRegistry.RenameTarget("", name, mmsi);
    }
  }
  Type("ab");
  EXPECT_EQ(Names(), (std::vector<std::string>{"ABC STAR", "ABLE"}));
  ServerAnswers({{413000001, "ABC STAR"}, {413000005, "ABOARD"}});
  TickAfter(10);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ABC STAR", "ABLE", "ABOARD"}));
  // Emptied, the field keeps the history although an answer comes late.
  block_->searchEdit->Clear();
  ServerAnswers({{413000006, "ABYSS"}});
  TickAfter(10);
  EXPECT_TRUE(Model().historyMode);
}

TEST_F(SearchBlockTest, TheServiceCheckFollowsTwoSecondsLaterOutsidePlayback) {
  Type("C");
  EXPECT_TRUE(Toasts(1990).empty());
  // The target-server client is not registered here.
  EXPECT_EQ(Toasts(20), std::vector<std::string>{"船位服务未开启"});
  Toasts(3500);
  Velmar::History::SetPlaybackMode(true, 0);
  Type("O");
  EXPECT_TRUE(Toasts(2500).empty());
}

TEST_F(SearchBlockTest, AnUnknownShipToastsOnceThenFailsAtTheFourthCheck) {
  PickResult(412999999, "GHOST");
  EXPECT_FALSE(block_->located);
  // Checks once a second from the second tick: the fourth gives up.
  std::vector<std::string> seen = Toasts(3000);
  EXPECT_EQ(seen, std::vector<std::string>{"定位中..."});
  EXPECT_EQ(UI::TheLocateState().locateAttempts, 3);
  seen = Toasts(100);
  EXPECT_EQ(seen, std::vector<std::string>{"定位失败"});
  EXPECT_TRUE(block_->located);
  EXPECT_EQ(UI::TheLocateState().locateAttempts, 3);
}

TEST_F(SearchBlockTest, AKnownShipIsCentredAndItsTipOpens) {
  Feed(TargetReport(413222333, 22 * 600000, 113 * 600000) + "\n");
  uint32_t tipFor = 0;
  MapTipShower() = [&tipFor](uint32_t mmsi, float, float) { tipFor = mmsi; };
  PickResult(413222333, "KNOWN");
  Toasts(2100);
  EXPECT_TRUE(block_->located);
  EXPECT_EQ(tipFor, 413222333u);
  EXPECT_FALSE(TheChartUiState().followOwnShip);
  EXPECT_EQ(UI::TheLocateState().locateAttempts, 0);
}

TEST_F(SearchBlockTest, HistoryKeepsOneEntryPerShipTwentyAtMostAndSurvivesARestart) {
  PickResult(413000001, "远洋之星");
  PickResult(413000002, "EVER ACE");
  PickResult(413000001, "远洋之星");
  const auto& entries = AppSettings::Instance().searchHistory.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.front().name, "远洋之星");
  for (int32_t i = 0; i < 20; ++i) PickResult(414000000 + i, "SHIP " + std::to_string(i));
  ASSERT_EQ(entries.size(), 20u);
  EXPECT_EQ(entries.front().mmsi, 414000019);
  EXPECT_EQ(entries.back().mmsi, 414000000);
  // A restart reads the record back from the store.
  const std::string stored = SettingsStore().Get("SearchHistory");
  AppSettings::Instance().searchHistory.Clear();
  AppSettings::Instance().ReadFrom(SettingsStore());
  EXPECT_EQ(AppSettings::Instance().searchHistory.ToJson(), stored);
  block_->ShowHistory();
  ASSERT_EQ(Model().Count(), 21u);
  // A history pick does not move.
  Pick(5);
  EXPECT_EQ(entries.front().mmsi, 414000019);
  // The footer clears and stores "[]".
  Pick(20);
  EXPECT_EQ(SettingsStore().Get("SearchHistory"), "[]");
  EXPECT_EQ(Model().Count(), 0u);
}

TEST_F(SearchBlockTest, TheCloseButtonRunsOnCloseAndTakesTheBlockOut) {
  bool closed = false;
  block_->onClose = [&closed] { closed = true; };
  block_->Close();
  EXPECT_TRUE(closed);
  TickAfter(10);
  EXPECT_EQ(shelf_->shelfModel()->blocks.size(), 0u);
}

// Three blocks side by side: the history, results and the empty list.
TEST_F(SearchBlockTest, PicturesOfHistoryResultsAndTheEmptyList) {
  const char* const schemes[] = {"day", "dusk", "night"};
  AddSearchHistory({413000002, "EVER ACE"});
  AddSearchHistory({413000001, "远洋之星"});
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(schemes[scheme]);
    UI::SetColorScheme(scheme);
    root.RemoveView(0, true);
    root.rootGroup().frame = RectF{0, 0, 720, 320};
    std::vector<UI::BkAIS*> blocks;
    for (int i = 0; i < 3; ++i) {
      auto* shelf = new uiShelf();
      uiAnchor a;
      uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, 240.0f * float(i)});
      shelf->SetLeftAnchor(a);
      uiAnchor::Make(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0));
      shelf->SetTopAnchor(a);
      shelf->SetSize(236, 320, 0);
      ASSERT_TRUE(root.AddView(shelf));
      root.Layout();
      auto* block = new UI::BkAIS();
      ASSERT_TRUE(shelf->shelfModel()->Append(block));
      blocks.push_back(block);
    }
    blocks[1]->list->searchModel->SetResults({"413000003;COSCO STAR", "413000004;COSCO 海洋", "413000005;COSMOS"});
    blocks[2]->list->searchModel->SetHistory({});
    for (int i = 0; i < 3; ++i) {
      blocks[size_t(i)]->list->Reload();
      blocks[size_t(i)]->shelf->Reload();
    }
    blocks[1]->searchEdit->edit->text = u"COS";
    root.Layout();
    Image image;
    Paint(image);
    testdata::ExpectMatchesReferenceIn(image, "tests/screens/info/data",
                                       std::string("search_block_") + schemes[scheme]);
  }
  UI::SetColorScheme(0);
}

}  // namespace
}  // namespace Velmar::test
