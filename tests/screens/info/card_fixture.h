#pragma once

// A ship card in a UI root of 800 x 600 pixels (scale 0.2: five pixels a
// unit) over the real target registry and own ship, fed through the input
// dispatcher, with a CPA layer published for the card's requests, the
// program clock replaced and a temporary data folder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "app/chart_ui_state.h"
#include "app/layer_factory.h"
#include "layers/cpa_layer.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/info/item_view.h"
#include "tests/screens/info/root_picture.h"
#include "tests/support/nav_sentences.h"
#include "tests/support/own_ship_fixture.h"
#include "tests/support/temp_folder.h"
#include "ui/root.h"

namespace Velmar::test {

// The card's size inside a ship tip and a point tip, units.
inline constexpr float kShipCardWidthUnits = 52.8f;
inline constexpr float kShipCardHeightUnits = 24.5f;
inline constexpr float kPointCardWidthUnits = 40;
inline constexpr float kPointCardHeightUnits = 16.5f;

// Returns "ddmm.mmmm,N" (or "dddmm.mmmm,E") of a position in 1/10000 minute.
inline std::string NmeaAngle(int32_t tenThousandthMin, bool latitude) {
  const char hemisphere = latitude ? (tenThousandthMin < 0 ? 'S' : 'N') : (tenThousandthMin < 0 ? 'W' : 'E');
  const int32_t u = std::abs(tenThousandthMin);
  char text[32];
  std::snprintf(text, sizeof text, latitude ? "%02d%02d.%04d,%c" : "%03d%02d.%04d,%c", u / 600000, (u % 600000) / 10000,
                u % 10000, hemisphere);
  return text;
}

// An RMC sentence of a position in 1/10000 minute, speed (knots) and course.
inline std::string Rmc(int32_t latU, int32_t lonU, double knots, double courseDeg) {
  char tail[48];
  std::snprintf(tail, sizeof tail, ",%.1f,%.1f,141123,,,A", knots, courseDeg);
  return WithChecksum('$', "GPRMC,221320,A," + NmeaAngle(latU, true) + "," + NmeaAngle(lonU, false) + tail);
}

// A type 1 report of another ship in 1/10000 minute; heading 511 is "none".
inline std::string TargetReport(uint32_t mmsi, int32_t latU, int32_t lonU, uint32_t sogTenthKn = 0,
                                uint32_t cogTenthDeg = 0, uint32_t headingDeg = 511) {
  return AisSentence(PositionPayload(mmsi, 0, sogTenthKn, lonU, latU, cogTenthDeg, headingDeg));
}

class CardTest : public OwnShipTest {
 protected:
  void SetUp() override {
    OwnShipTest::SetUp();
    GlobalCpaLayer() = std::make_shared<CPALyr>();
    UI::ItemView::lastHover = 0;
    UI::ItemView::lastCentreAttempt = 0;
    root.rootGroup().frame = RectF{0, 0, 800, 600};
    TheChartUiState().followOwnShip = true;
  }
  void TearDown() override {
    root.RemoveView(0, true);
    GlobalCpaLayer().reset();
    TheChartUiState().followOwnShip = false;
    OwnShipTest::TearDown();
  }

  // A card at (left, top) pixels, of the given size in units, in the root.
  UI::ItemView* AddCard(float left, float top, float widthUnits, float heightUnits, uint32_t id = 11) {
    auto* card = new UI::ItemView();
    card->id = id;
    uiAnchor a;
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, left});
    card->SetLeftAnchor(a);
    uiAnchor::MakeWithOffset(a, 0, uiEdgeRef::Of(kUiRootGroupId, 0), uiLength{0, top});
    card->SetTopAnchor(a);
    card->SetSize(widthUnits, heightUnits, 1);
    EXPECT_TRUE(root.AddView(card));
    return card;
  }
  UI::ItemView* AddShipCard(uint32_t mmsi) {
    UI::ItemView* card = AddCard(100, 100, kShipCardWidthUnits, kShipCardHeightUnits);
    card->SetShip(mmsi);
    EXPECT_EQ(root.Layout(), 0u);
    return card;
  }

  // Draws the root into an image of its size, as the window's paint does.
  void Paint(Image& image) {
    DrawRootOnSlate(root, int(root.rootGroup().frame.right), int(root.rootGroup().frame.bottom), image);
  }
  void Paint() {
    Image image;
    Paint(image);
  }

  // A tap (press and release) at window pixels.
  void Tap(float x, float y) {
    root.OnMouseDown(x, y);
    root.OnMouseUp(x, y);
  }
  // Lets ms pass and runs one timer step.
  void TickAfter(int64_t ms) {
    clock_.AdvanceMs(ms);
    root.OnTimer();
  }

  testdata::TempFolder home_{"pelorin-card"};
  testdata::ScopedEnv homeEnv_{"PELORIN_HOME", home_.path()};
  uiRoot root;
};

}  // namespace Velmar::test
