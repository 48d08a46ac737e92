// The first blocks of the default column (connection, sailing data, cursor)
// drawn headless by day, dusk and night with a fix, without one and during
// history playback, held against reference pictures in tests/panels/data
// (see tests/support/image_compare.h for the tolerance and how to accept a
// new picture).

#include <gtest/gtest.h>

#include <string>

#include "nav/history_db.h"
#include "nav/history_files.h"
#include "panels/bk_connect.h"
#include "panels/bk_cursor.h"
#include "panels/bk_sail.h"
#include "tests/panels/panel_fixture.h"

namespace Velmar::test {
namespace {

const char* const kSchemes[] = {"day", "dusk", "night"};

class PanelColumnPictureTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    Add(new UI::BkConnect());
    Add(new UI::BkSail());
    Add(new UI::BkCursor());
    AppSettings::Instance().posDev = 1;
  }
  // The chart 20 m a pixel with the own ship's position at (160, 300).
  static void ViewOnOwnShip(const Own& own) {
    double x = 0, y = 0;
    NavMercator().Forward(own.lonDeg, own.latDeg, x, y);
    MainChart().ChangeView([x, y](ChartViewParams& v) {
      v.scalePxPerM = 0.05;
      v.offsetXPx = 160 - x * 0.05;
      v.offsetYPx = 300 + y * 0.05;
    });
  }
  void Hold(const std::string& name) {
    root_.mouse.x = 200;
    root_.mouse.y = 250;
    for (int scheme = 0; scheme < 3; ++scheme) {
      SCOPED_TRACE(kSchemes[scheme]);
      UI::SetColorScheme(scheme);
      Image image;
      Draw(image);
      Image cropped;
      ASSERT_TRUE(cropped.Create(int32_t(kWidth), 450));
      Canvas canvas;
      ASSERT_TRUE(canvas.BeginImage(cropped));
      canvas.BeginDraw();
      canvas.Clear(Color(30, 30, 30));
      canvas.DrawImageAt(image, 0, 0, 1);
      canvas.EndDraw();
      testdata::ExpectMatchesReferenceIn(cropped, "tests/panels/data", name + "_" + kSchemes[scheme]);
    }
  }
};

PanelTest::Own Turning() {
  PanelTest::Own own;
  own.heading = 4520;
  own.rot = -120;
  own.cog = 4480;
  own.sog = 3100;
  own.ageS = 2;
  return own;
}

TEST_F(PanelColumnPictureTest, WithAFix) {
  const Own own = Turning();
  SetOwn(own);
  SetSatellites(9, Now());
  ViewOnOwnShip(own);
  Hold("column_fix");
}

TEST_F(PanelColumnPictureTest, WithoutAFix) {
  AppSettings::Instance().posDev = 2;
  ViewOnOwnShip(Own{});
  Hold("column_no_fix");
}

TEST_F(PanelColumnPictureTest, DuringPlayback) {
  {
    HistoryDb day;
    ASSERT_TRUE(day.OpenDay(History::DayFilePath("20231114"), true));
  }
  History::EnterPlaybackMode();
  ASSERT_TRUE(History::Play("20231114", 0, 0));
  Own own = Turning();
  own.source = 1;
  own.accuracy = 0;
  SetOwn(own);
  {
    // The played fix, two seconds before the playback clock.
    MutexLock lock(g_ownShip.mutex);
    g_ownShip.record.time = History::Now() - 2;
  }
  ViewOnOwnShip(own);
  Hold("column_playback");
}

}  // namespace
}  // namespace Velmar::test
