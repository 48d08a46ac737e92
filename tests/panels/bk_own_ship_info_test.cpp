// The own-ship information block over the real own ship: the dimension line,
// the antenna distances, the name and the position, with configured and AIS
// dimensions and the manual option.

#include <gtest/gtest.h>

#include <cstring>

#include "nav/nav_queries.h"
#include "panels/bk_own_ship_info.h"
#include "tests/panels/panel_fixture.h"
#include "ui/form_title.h"

namespace Velmar::test {
namespace {

class BkOwnShipInfoTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    block_ = Add(new UI::BkOwnShipInfo());
  }
  void TearDown() override {
    Configure(0, 0, 0, 0, 0);
    {
      MutexLock lock(g_ownShip.mutex);
      std::memset(g_ownShip.record.name, 0, sizeof g_ownShip.record.name);
    }
    PanelTest::TearDown();
  }
  std::string Text(uint32_t id) {
    Image image;
    Draw(image);
    return ToNarrow(static_cast<UI::TextView*>(block_->pack.FindView(id))->text);
  }
  std::string Dimensions() {
    Image image;
    Draw(image);
    for (const UI::PanelText& t : block_->drawnTexts) {
      if (t.viewId == UI::BkOwnShipInfo::kDimensionsId) return t.text;
    }
    return "";
  }
  static void Configure(uint16_t lengthDm, uint16_t beamDm, uint16_t toPortDm, uint16_t toSternDm, uint16_t draughtMm) {
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.lengthDm = lengthDm;
    g_ownShip.beamDm = beamDm;
    g_ownShip.toPortDm = toPortDm;
    g_ownShip.toSternDm = toSternDm;
    g_ownShip.draughtMm = draughtMm;
  }
  static void Reported(uint16_t length, uint16_t width, uint16_t left, uint16_t trail, uint16_t draught) {
    g_ownShip.state = OwnShip::kFromAis;
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.length = length;
    g_ownShip.record.width = width;
    g_ownShip.record.left = left;
    g_ownShip.record.trail = trail;
    g_ownShip.record.draught = draught;
  }
  UI::BkOwnShipInfo* block_ = nullptr;
};

// Nothing configured and nothing reported: every dimension reads "---",
// never a length of 0 m, and a distance without a number has no unit.
TEST_F(BkOwnShipInfoTest, NothingKnown) {
  EXPECT_EQ(Dimensions(), "--- x --- / ---");
  EXPECT_EQ(Text(UI::BkOwnShipInfo::kToPortId), "---");
  EXPECT_EQ(Text(UI::BkOwnShipInfo::kToSternId), "---");
  EXPECT_EQ(Text(UI::BkOwnShipInfo::kNameId), "---");
  EXPECT_EQ(Text(UI::BkOwnShipInfo::kLatitudeId), "-.-");
  EXPECT_EQ(Text(UI::BkOwnShipInfo::kLongitudeId), "-.-");
  int units = 0;
  for (const UI::PanelText& t : block_->drawnTexts) units += t.text == "m";
  EXPECT_EQ(units, 0) << "an unknown distance has no unit";
}

// Each number stands for itself: a hull known in part shows the part, and
// the antenna distances need the hull.
TEST_F(BkOwnShipInfoTest, UnknownPartsReadAsDashes) {
  const struct {
    uint16_t lengthDm, beamDm, toPortDm, draughtMm;
    const char* line;
    const char* toPort;
    int units;
  } cases[] = {
      {1000, 200, 0, 0, "100.0 x 20.0 / ---", "0", 2},  // the antenna at the port side
      {1000, 0, 50, 6500, "100.0 x --- / 6.5", "---", 0},
      {0, 0, 0, 6500, "--- x --- / 6.5", "---", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Configure(c.lengthDm, c.beamDm, c.toPortDm, 400, c.draughtMm);
    EXPECT_EQ(Dimensions(), c.line);
    EXPECT_EQ(Text(UI::BkOwnShipInfo::kToPortId), c.toPort);
    int units = 0;
    for (const UI::PanelText& t : block_->drawnTexts) units += t.text == "m";
    EXPECT_EQ(units, c.units);
  }
}

TEST_F(BkOwnShipInfoTest, DimensionsBySourceAndManualOption) {
  struct Case {
    bool ais;
    uint16_t aisLength, aisWidth, aisDraught;
    bool manual;
    const char* line;
    const char* toPort;
  };
  Configure(1234, 200, 100, 900, 8500);
  const Case cases[] = {
      {false, 0, 0, 0, false, "123.4 x 20.0 / 8.5", "10.0"},
      {true, 1800, 300, 6200, false, "180.0 x 30.0 / 6.2", "15.0"},
      {true, 1800, 0, 6200, false, "123.4 x 20.0 / 6.2", "10.0"},  // dimensions only as a whole
      {true, 1800, 300, 0, false, "180.0 x 30.0 / 8.5", "15.0"},   // the draught on its own
      {true, 1800, 300, 6200, true, "123.4 x 20.0 / 8.5", "10.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    g_ownShip.manualDimensions = c.manual ? 1 : 0;
    g_ownShip.state = OwnShip::kNoData;
    if (c.ais) Reported(c.aisLength, c.aisWidth, 150, 1200, c.aisDraught);
    EXPECT_EQ(Dimensions(), c.line);
    EXPECT_EQ(Text(UI::BkOwnShipInfo::kToPortId), c.toPort);
  }
  g_ownShip.manualDimensions = 0;
}

TEST_F(BkOwnShipInfoTest, NameAndLastPosition) {
  {
    MutexLock lock(g_ownShip.mutex);
    std::strcpy(g_ownShip.record.name, "海港之星");
  }
  Own own;
  own.latDeg = 38.975;
  own.lonDeg = -76.47;
  own.ageS = 3600;  // stale, shown as it is
  SetOwn(own);
  EXPECT_EQ(Text(UI::BkOwnShipInfo::kNameId), "海港之星");
  EXPECT_EQ(Text(UI::BkOwnShipInfo::kLatitudeId), "038°58.500N");
  EXPECT_EQ(Text(UI::BkOwnShipInfo::kLongitudeId), "076°28.200W");
}

}  // namespace
}  // namespace Velmar::test
