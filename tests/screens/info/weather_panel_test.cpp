// The weather panel over documents made as MessagePack with the JSON library
// (as the cloud service delivers them), in a UI root of 800 x 600 pixels.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "screens/info/bk_ais.h"
#include "screens/info/info_screens.h"
#include "screens/info/weather_panel.h"
#include "screens/routes/tool_bar.h"
#include "screens/routes/tool_others.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/screens/info/root_picture.h"
#include "tests/support/image_compare.h"
#include "ui/color_scheme.h"
#include "ui/root.h"
#include "ui/view_list.h"

namespace Velmar::test {
namespace {

using UI::WeatherPanel;
using Forecast = WeatherPanel::Forecast;

// The weather text is filled in for each record made here, so such a record has at least one
// detail row; the row counts below build on that.
nlohmann::json Record(const std::string& kind, const std::string& area, const std::string& hours) {
  return {{"wFlag", kind}, {"area", area}, {"forecastTime", hours}, {"weatherPhenomena", "多云"}};
}

// The document as the panel receives it: sent as MessagePack, decoded.
nlohmann::json Document(const nlohmann::json& data) {
  // The inner braces make an object with the single key "data". The round trip leaves the value
  // types as the decoder yields them.
  return nlohmann::json::from_msgpack(nlohmann::json::to_msgpack({{"data", data}}));
}

std::vector<std::string> Headings(const std::vector<Forecast>& list) {
  std::vector<std::string> out;
  for (const Forecast& f : list) out.push_back(f.Heading());
  return out;
}

TEST(WeatherForecasts, KindsInOrderHoursAsNumbersAndOtherKindsDropped) {
  // Eleven entries go in and eight come out: kind "5", the numeric wFlag and the bare text are
  // dropped. The kind "3" records are ordered by hours as numbers, so 6 comes before 12 and 24,
  // where sorting by text would give 12, 24, 6. "1a" and "" read as 1 and 0, so they come first,
  // and their headings name no hours.
  const nlohmann::json doc = Document({Record("4", "", ""),
                                       Record("3", "伶仃洋", "24"),
                                       Record("5", "X", ""),
                                       Record("3", "伶仃洋", "6"),
                                       Record("2", "", ""),
                                       Record("3", "伶仃洋", "12"),
                                       Record("1", "", ""),
                                       {{"wFlag", 1}},
                                       "text",
                                       Record("3", "伶仃洋", "1a"),
                                       Record("3", "伶仃洋", "")});
  EXPECT_EQ(Headings(WeatherPanel::ReadForecasts(doc)),
            (std::vector<std::string>{"广州市区", "珠江口", "伶仃洋未来天气", "伶仃洋未来天气", "伶仃洋未来6小时",
                                      "伶仃洋未来12小时", "伶仃洋未来24小时", "危险天气"}));
  // A "data" that is no array, or a document that is no object, gives an empty list instead of an
  // exception.
  EXPECT_TRUE(WeatherPanel::ReadForecasts(Document("no array")).empty());
  EXPECT_TRUE(WeatherPanel::ReadForecasts(nlohmann::json::array()).empty());
}

TEST(WeatherForecasts, ForecastHoursReadLeadingDigitsSaturating) {
  const struct {
    const char* text;
    int64_t hours;
  } cases[] = {{"", 0},
               {"24", 24},
               {" 12h", 12},
               {"-3", -3},
               {"x1", 0},
               {"99999999999999999999999", INT64_MAX},
               {"-99999999999999999999999", INT64_MIN}};
  for (const auto& c : cases) EXPECT_EQ(WeatherPanel::ForecastHours(c.text), c.hours) << c.text;
}

class WeatherPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { root.rootGroup().frame = RectF{0, 0, 800, 600}; }
  // The panel object is shared by the whole program and outlives the test's root, so it is closed,
  // and the tasks that are due are run, while the root still exists.
  void TearDown() override {
    TheWeather().Close(root);
    root.RunDueTasks();
  }
  static WeatherPanel& TheWeather() { return UI::TheWeatherPanel(); }

  // Declared before root, so the replaced clock is in place while the root is built and until it
  // is destroyed.
  ScopedManualClock clock_;
  uiRoot root;
};

TEST_F(WeatherPanelTest, OnlyFilledFieldsAreDetailedAndReopeningSelectsTheFirst) {
  nlohmann::json full = Record("1", "广州", "");
  full["publishTime"] = "2026-12-12 08:00";
  full["remark"] = "";
  full["updateTime"] = 5;  // not a text: left out
  // Kind "1" is listed before kind "2" whatever the order in the document, so entry 0 is the full
  // record with two rows and entry 1 is the one with its weather text alone.
  const nlohmann::json doc = Document({Record("2", "A", ""), full});
  TheWeather().Show(root, doc);
  ASSERT_TRUE(TheWeather().Shown());
  EXPECT_EQ(TheWeather().selected, 0);
  ASSERT_NE(TheWeather().detail, nullptr);
  // publish time and weather
  EXPECT_EQ(TheWeather().detail->rows.size(), 2u);
  // A second document changes nothing while shown.
  TheWeather().Show(root, Document({}));
  EXPECT_EQ(TheWeather().forecasts.size(), 2u);
  TheWeather().Select(root, 1, TheWeather().forecasts[1]);
  EXPECT_EQ(TheWeather().selected, 1);
  EXPECT_EQ(TheWeather().detail->rows.size(), 1u);
  TheWeather().Close(root);
  EXPECT_FALSE(TheWeather().Shown());
  EXPECT_EQ(TheWeather().selected, -1);
  root.RunDueTasks();
  TheWeather().Show(root, doc);
  EXPECT_EQ(TheWeather().selected, 0);
  // A record of no detail gives an empty list.
  TheWeather().Close(root);
  // Shown again right after Close, without running the root's due tasks in between as above; both
  // ways must work.
  TheWeather().Show(root, Document({{{"wFlag", "4"}}}));
  ASSERT_NE(TheWeather().detail, nullptr);
  EXPECT_TRUE(TheWeather().detail->rows.empty());
}

TEST_F(WeatherPanelTest, ThePanelGoingWithTheRootsTreeResetsTheObject) {
  TheWeather().Show(root, Document({Record("1", "", "")}));
  ASSERT_TRUE(TheWeather().Shown());
  // The view is removed through the root, without a call of Close. The object must notice this, or
  // it would keep a pointer to a view that is gone and the next Show would do nothing.
  ASSERT_TRUE(root.RemoveView(TheWeather().panel->id, true));
  EXPECT_FALSE(TheWeather().Shown());
  TheWeather().Show(root, Document({Record("2", "", "")}));
  EXPECT_TRUE(TheWeather().Shown());
}

TEST_F(WeatherPanelTest, APanelDraggedOutComesBack) {
  TheWeather().Show(root, Document({Record("1", "", "")}));
  uiForm* panel = TheWeather().panel;
  ASSERT_NE(panel, nullptr);
  const RectF start = panel->frame;
  // Centred in the 800 pixel root, the panel has its middle at 400.
  EXPECT_NEAR((start.left + start.right) / 2, 400, 1);
  // The panel is grabbed 100 pixels from its left edge and 60 below its top, then moved 30 times
  // by 40 pixels: 1200 to the right, well past the root's edge.
  root.OnMouseDown(start.left + 100, start.top + 60);
  for (int i = 1; i <= 30; ++i) {
    clock_.clock().AdvanceMs(10);
    root.OnMouseMove(start.left + 100 + 40.0f * float(i), start.top + 60);
  }
  root.OnMouseUp(start.left + 100 + 1200, start.top + 60);
  // The position is checked after a layout, with half a pixel allowed for rounding on either side.
  root.Layout();
  EXPECT_LE(panel->frame.right, 800.5f);
  EXPECT_GE(panel->frame.left, -0.5f);
}

TEST_F(WeatherPanelTest, TheToolBarAndTheOtherToolsPanelReachTheirScreens) {
  UI::RegisterInfoScreens();
  UI::OtherToolScreens& tools = UI::TheOtherToolScreens();
  ASSERT_TRUE(tools.weatherShown && tools.showWeather);
  EXPECT_FALSE(tools.weatherShown());
  tools.showWeather(root, Document({Record("1", "", "")}));
  EXPECT_TRUE(tools.weatherShown());
  const auto maker = UI::PanelBlockMakers().find(UI::kAisSearchPanel);
  ASSERT_NE(maker, UI::PanelBlockMakers().end());
  // The maker returns a bare pointer, which the caller has to own.
  std::unique_ptr<SidePanelBlock> block(maker->second.make());
  ASSERT_NE(dynamic_cast<UI::BkAIS*>(block.get()), nullptr);
  EXPECT_EQ(block->Key(), UI::kAisSearchPanel);
  EXPECT_NE(block->pack.FindView(UI::SearchEdit::kEditId), nullptr);
}

TEST_F(WeatherPanelTest, PicturesInTheThreeSchemes) {
  nlohmann::json full = Record("3", "伶仃洋", "24");
  full["publishTime"] = "2026-12-12 08:00";
  full["publishSource"] = "气象台";
  full["temperatureHight"] = "18℃";
  full["temperatureLow"] = "12℃";
  full["windDirection"] = "东北风";
  full["windPower"] = "4-5级";
  full["waveHeight"] = "1.0-1.5米";
  full["visibility"] = "良好";
  full["remark"] = "午后局部有阵雨，能见度短时下降，船舶注意航行安全并保持正规瞭望";
  full["updateTime"] = "2026-12-12 09:30";
  const nlohmann::json doc =
      Document({Record("4", "珠江口", ""), full, Record("1", "", ""), Record("2", "", ""), Record("3", "伶仃洋", "6")});
  const char* const schemes[] = {"day", "dusk", "night"};
  root.rootGroup().frame = RectF{0, 0, 560, 540};
  for (int scheme = 0; scheme < 3; ++scheme) {
    SCOPED_TRACE(schemes[scheme]);
    UI::SetColorScheme(scheme);
    TheWeather().Show(root, doc);
    ASSERT_EQ(TheWeather().forecasts.size(), 5u);
    // Sorted, the five records are kinds 1, 2, 3 with 6 hours, 3 with 24 hours, and 4, so index 3
    // is the record with all its fields filled.
    TheWeather().Select(root, 3, TheWeather().forecasts[3]);
    root.Layout();
    Image image;
    // A fatal failure in a helper only leaves the helper, so this macro is needed to stop the test
    // before it compares an undrawn image.
    ASSERT_NO_FATAL_FAILURE(test::DrawRootOnSlate(root, 560, 540, image));
    testdata::ExpectMatchesReferenceIn(image, "tests/screens/info/data",
                                       std::string("weather_panel_") + schemes[scheme]);
    // Show does nothing while the panel is open, so it is closed before the next scheme builds a
    // new one.
    TheWeather().Close(root);
    root.RunDueTasks();
  }
  // The scheme belongs to the whole program and would carry over into later tests.
  UI::SetColorScheme(0);
}

}  // namespace
}  // namespace Velmar::test
