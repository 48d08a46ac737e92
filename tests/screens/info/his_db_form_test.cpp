/*
 * These tests put day files and their ship-name side files into the data folder, open the history
 * list over them and drive it with taps. The list is built from the names found on disk, so a test
 * makes its days first, enters playback mode, then opens the list. Taps travel through the root at
 * window positions, which exist once the form has been laid out and painted. Results are read from
 * the selected rows, from the names the callback collected and from the root's next form id, which
 * tells whether the form has closed.
 */
#include "screens/info/his_db_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "nav/history_db.h"
#include "nav/history_files.h"
#include "nav/history_playback.h"
#include "tests/screens/info/card_fixture.h"
#include "tests/support/temp_folder.h"
#include "ui/form_title.h"
#include "ui/root.h"
#include "ui/view_list.h"

namespace Velmar {
namespace {

using UI::HisDbForm;
using UI::HisDbItem;

// The list over day files of the test's data folder, driven through the root.
class HisDbFormTest : public test::CardTest {
 protected:
  // The tests enter playback mode without leaving it, so it is undone here, before the base
  // fixture tears down.
  void TearDown() override {
    History::LeavePlaybackMode();
    CardTest::TearDown();
  }

  // An empty day file and, with ships, its side file naming them.
  void MakeDay(const std::string& stem, const std::vector<std::pair<uint32_t, std::string>>& ships) {
    // A failed ASSERT in a helper ends just the helper; the test that called it runs on.
    HistoryDb db;
    ASSERT_TRUE(db.OpenDay(History::DayFilePath(stem), true)) << stem;
    if (ships.empty()) return;
    HisDbShips side;
    side.Load(History::DayFilePath(stem) + ".txt");
    for (const auto& [mmsi, name] : ships) ASSERT_TRUE(side.Put(mmsi, name));
  }
  // Replaces the side file with raw text, so a test can give it content that Put would not
  // produce, such as text that is no list.
  void WriteSide(const std::string& stem, const std::string& text) {
    FILE* f = std::fopen((History::DayFilePath(stem) + ".txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }

  // A preselect that matches no listed name opens the list with nothing selected. The callback
  // adds to chosen, so results pile up over several forms in one test.
  HisDbForm* OpenList(const std::string& preselect) {
    std::vector<std::string> names;
    ListHistoryFiles(names);
    HisDbForm* form =
        HisDbForm::Open(root, names, preselect, [this](const std::string& name) { chosen.push_back(name); });
    root.Layout();
    Paint();  // the list wraps its shown rows in packs as it paints
    return form;
  }
  // Taps the row of that index through the root.
  void TapRow(HisDbForm* form, size_t index) {
    uiView* row = form->list->rows[index].view;
    // Row frames are relative to the pack the list wraps them in, so the pack must exist and its
    // origin is added to get window coordinates.
    ASSERT_NE(row->pack(), nullptr);
    const PointF c = row->frame.Center();
    Tap(c.x + row->pack()->originX, c.y + row->pack()->originY);
  }
  void TapButton(HisDbForm* form, uint32_t id) {
    uiView* b = form->innerPack().FindView(id);
    ASSERT_NE(b, nullptr);
    const PointF c = b->frame.Center();
    Tap(c.x + form->innerPack().originX, c.y + form->innerPack().originY);
  }
  std::vector<std::string> Selected(HisDbForm* form) {
    std::vector<std::string> out;
    for (const auto& r : form->list->rows) {
      if (static_cast<HisDbItem*>(r.view)->selected) out.push_back(static_cast<HisDbItem*>(r.view)->name);
    }
    return out;
  }

  // One entry per callback call. OK without a selection adds an empty string, which keeps it
  // distinct from cancel and close, which add nothing.
  std::vector<std::string> chosen;
};

TEST_F(HisDbFormTest, DescriptionsNameTwoShipsThenDots) {
  MakeDay("20261101", {});
  // The side file is a flat array of MMSI and name in turn. Ship 2 has an empty name and is shown
  // by its number, and the third ship becomes the dots: "ALPHA,2,...".
  WriteSide("20261101", R"([1,"ALPHA",2,"",3,"GAMMA"])");
  MakeDay("20261102", {{412000001, "ONE"}});
  MakeDay("20261103", {{412000001, "ONE"}, {412000002, "TWO"}});
  MakeDay("20261104", {});
  // Text that does not parse gives an empty description, the same as a missing side file.
  WriteSide("20261104", "not a list");
  EXPECT_EQ(DescribeHistoryFile("20261101"), "ALPHA,2,...");
  EXPECT_EQ(DescribeHistoryFile("20261102"), "ONE");
  EXPECT_EQ(DescribeHistoryFile("20261103"), "ONE,TWO");
  EXPECT_EQ(DescribeHistoryFile("20261104"), "");
  EXPECT_EQ(DescribeHistoryFile("20261105"), "");  // no side file
}

TEST_F(HisDbFormTest, RowsOldestFirstOneSelectionAndTheChoiceOnOk) {
  // Made out of date order, so the sorted rows checked below cannot come from the order of
  // creation.
  for (const char* stem : {"20261103", "20261101", "20261102"}) MakeDay(stem, {{412000001, std::string("S") + stem}});
  History::EnterPlaybackMode();
  HisDbForm* form = OpenList("20261102");
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(form->list->rows.size(), 3u);
  const std::vector<std::string> order = {static_cast<HisDbItem*>(form->list->rows[0].view)->name,
                                          static_cast<HisDbItem*>(form->list->rows[1].view)->name,
                                          static_cast<HisDbItem*>(form->list->rows[2].view)->name};
  EXPECT_EQ(order, (std::vector<std::string>{"20261101", "20261102", "20261103"}));
  EXPECT_EQ(Selected(form), (std::vector<std::string>{"20261102"}));  // the open button's text
  struct Step {
    const char* what;
    size_t row;
    std::vector<std::string> selected;
  };
  // The steps build on each other: each tap starts from the selection the previous one left.
  const Step steps[] = {
      {"tap A", 0, {"20261101"}},
      {"tap B: only B", 2, {"20261103"}},
      {"tap B again keeps it", 2, {"20261103"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    TapRow(form, s.row);
    EXPECT_EQ(Selected(form), s.selected);
  }
  TapButton(form, HisDbForm::kOkId);
  EXPECT_EQ(chosen, (std::vector<std::string>{"20261103"}));
  EXPECT_EQ(root.nextFormId(), kUiFirstFormWrapperId);  // closed
}

TEST_F(HisDbFormTest, OkWithoutSelectionPassesEmptyCancelAndClosePassNothing) {
  MakeDay("20261101", {});
  History::EnterPlaybackMode();
  HisDbForm* form = OpenList("打开");
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(Selected(form).empty());
  TapButton(form, HisDbForm::kOkId);
  EXPECT_EQ(chosen, (std::vector<std::string>{""}));

  form = OpenList("");
  TapButton(form, HisDbForm::kCancelId);
  EXPECT_EQ(root.nextFormId(), kUiFirstFormWrapperId);
  form = OpenList("");
  uiView* title = form->innerPack().FindView(UI::FormTitle::kDefaultId);
  ASSERT_NE(title, nullptr);
  auto* titleBar = static_cast<UI::FormTitle*>(title);
  // The close button sits in the title bar's own pack, so it is looked up there and its tap uses
  // that pack's origin instead of going through TapButton.
  uiView* close = titleBar->pack()->FindView(UI::FormTitle::kCloseId);
  ASSERT_NE(close, nullptr);
  const PointF c = close->frame.Center();
  Tap(c.x + close->pack()->originX, c.y + close->pack()->originY);
  EXPECT_EQ(root.nextFormId(), kUiFirstFormWrapperId);
  // The single entry is the empty one from OK above; cancel and close added none.
  EXPECT_EQ(chosen.size(), 1u);
}

TEST_F(HisDbFormTest, WithoutDayFilesTheListSaysSoAndOkPassesEmpty) {
  History::EnterPlaybackMode();
  HisDbForm* form = OpenList("");
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->list->rows.empty());
  TapButton(form, HisDbForm::kOkId);
  EXPECT_EQ(chosen, (std::vector<std::string>{""}));
}

// Day files that nav_tool records from real receiver logs, in a zone whose
// local midnight falls at 22:38:15 UTC, inside the u-blox log. That log comes
// in two parts a second apart, so the recorder passes on both sides of
// midnight; the Furuno log lies on a day of its own.
TEST_F(HisDbFormTest, DaysRecordedFromRealLogsAreListedOldestFirst) {
  const std::string tool = std::string(PELORIN_BINARY_DIR) + "/tools/nav_tool/nav_tool";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "nav_tool is not built";
  const std::string logs = std::string(PELORIN_SOURCE_DIR) + "/tests/data/nmea/";
  const std::string ublox = logs + "ublox-neo-m9n-nmea.log";
  const std::string furuno = logs + "furuno_gl_ga.log";
  if (!std::filesystem::exists(ublox) || !std::filesystem::exists(furuno)) GTEST_SKIP() << "no receiver logs";
  // POSIX TZ offsets count west of UTC as positive, so -1:21:45 puts local time ahead: 22:38:15 +
  // 1:21:45 = 24:00:00. PELORIN_HOME points the recorder at this test's folder.
  const std::string run =
      "TZ=LOC-1:21:45 PELORIN_HOME='" + home_.path() + "' '" + tool + "' record --log-time > /dev/null";
  // The first sed prints up to the RMC sentence of 22:38:10, five seconds before local midnight.
  // After the pause the second starts at that same sentence, and tail drops it so that it is not
  // fed twice.
  const std::string split = "(sed -n '1,/RMC,223810/p' '" + ublox + "'; sleep 1; sed -n '/RMC,223810/,$p' '" + ublox +
                            "' | tail -n +2) | " + run;
  ASSERT_EQ(std::system(split.c_str()), 0) << split;
  const std::string whole = run + " < '" + furuno + "'";
  ASSERT_EQ(std::system(whole.c_str()), 0) << whole;

  // The TZ in the commands reached just the child processes; this puts the test itself in the same
  // zone until it ends.
  testdata::ScopedEnv zone("TZ", "LOC-1:21:45");
  History::EnterPlaybackMode();
  std::vector<std::string> names;
  ListHistoryFiles(names);
  // The first two days are the halves of the u-blox log on either side of local midnight, the
  // third is the Furuno log.
  EXPECT_EQ(names, (std::vector<std::string>{"20200711", "20200712", "20220731"}));
  HisDbShips side;
  side.Load(History::DayFilePath("20200712") + ".txt");
  ASSERT_TRUE(side.Put(367000001, "GOLDEN GATE"));
  ASSERT_TRUE(side.Put(367000002, "ALCATRAZ"));
  ASSERT_TRUE(side.Put(367000003, "ANGEL ISLAND"));
  HisDbForm* form = OpenList("20220731");
  ASSERT_EQ(form->list->rows.size(), 3u);
  EXPECT_EQ(Selected(form), (std::vector<std::string>{"20220731"}));
  EXPECT_EQ(DescribeHistoryFile("20200712"), "GOLDEN GATE,ALCATRAZ,...");
  // Row 1 is 20200712, so OK must pass the tapped day and not the preselected 20220731.
  TapRow(form, 1);
  TapButton(form, HisDbForm::kOkId);
  EXPECT_EQ(chosen, (std::vector<std::string>{"20200712"}));
}

}  // namespace
}  // namespace Velmar
