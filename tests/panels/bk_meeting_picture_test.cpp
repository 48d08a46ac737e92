// The meeting block drawn headless by day, dusk and night: switched off, on
// with rows of meeting ships (stand-in cards), and simulating; held against
// reference pictures in tests/panels/data (see tests/support/image_compare.h
// for the tolerance and how to accept a new picture).
#include <gtest/gtest.h>

#include <string>

#include "app/app_settings.h"
#include "panels/bk_meeting.h"
#include "tests/panels/coord_editor_fixture.h"
#include "ui/slider_view.h"
#include "ui/switch_view.h"

namespace Velmar::test {
namespace {

const char* const kSchemes[] = {"day", "dusk", "night"};

ShipMeeting::ShipInfo Ship(uint32_t mmsi, const char* label) {
  ShipMeeting::ShipInfo s;
  s.mmsi = mmsi;
  s.label = label;
  s.hasMeeting = true;
  return s;
}

class BkMeetingPicture : public CoordEditorTest {
 protected:
  void SetUp() override {
    CoordEditorTest::SetUp();
    MeetingPoint = false;
    MeetingRad = 0.5;
    UI::ResetMeetingRefreshTime();
    snapshot_.valid = true;
    snapshot_.ships = {Ship(367001230, "BAY PILOT"), Ship(338112000, "CHESAPEAKE"), Ship(413998000, "HAI XING")};
    UI::SetMeetingSnapshotSource([this] { return snapshot_; });
    Own own;
    own.sog = 4630;  // 9 kn
    SetOwn(own);
  }
  void TearDown() override {
    UI::SetMeetingSnapshotSource(nullptr);
    ShipMeeting::TheEncounters().trialManoeuvre = 0;
    ShipMeeting::TheEncounters().simulatedSpeedKn = 0.0;
    MeetingPoint = false;
    CoordEditorTest::TearDown();
  }
  UI::BkMeeting* OpenBlock() {
    auto* block = new UI::BkMeeting();
    EXPECT_TRUE(shelf_->shelfModel()->Append(block));
    block->Build();
    shelf_->Reload();
    root_.Layout();
    return block;
  }
  void Hold(const std::string& name) {
    for (int scheme = 0; scheme < 3; ++scheme) {
      SCOPED_TRACE(kSchemes[scheme]);
      UI::SetColorScheme(scheme);
      Image image;
      Draw(image);
      testdata::ExpectMatchesReferenceIn(image, "tests/panels/data", name + "_" + kSchemes[scheme]);
    }
  }

  ShipMeeting::Snapshot snapshot_;
};

TEST_F(BkMeetingPicture, Off) {
  OpenBlock();
  Hold("meeting_off");
}

TEST_F(BkMeetingPicture, OnWithRows) {
  MeetingPoint = true;
  OpenBlock();
  Hold("meeting_on");
}

TEST_F(BkMeetingPicture, Simulating) {
  MeetingPoint = true;
  UI::BkMeeting* block = OpenBlock();
  block->ToggleSimulation();
  static_cast<uiSliderView*>(block->pack.FindView(UI::BkMeeting::kSliderId))->value = 12;
  Hold("meeting_simulating");
}

}  // namespace
}  // namespace Velmar::test
