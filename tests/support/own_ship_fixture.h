#pragma once

#include <string>
#include <string_view>

#include "nav/input_dispatcher.h"
#include "nav/own_ship.h"
#include "tests/support/registry_fixture.h"

namespace Velmar::test {

// The registry fixture with the own ship back at its start values (no
// boarding, no own-vessel AIS yet, ROT as AIS gives it, no configured hull)
// and the dispatcher's decoder and parser fresh, before and after each test.
class OwnShipTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ResetOwnShip();
  }
  void TearDown() override {
    ResetOwnShip();
    RegistryTest::TearDown();
  }

  static void ResetOwnShip() {
    OwnShip& s = g_ownShip;
    s.ownMmsi = kNoMmsi;
    s.aisGpsBoarding = 0;
    s.stateBeforeBoarding = OwnShip::kNoData;
    s.lastOwnAisTime = 0;
    s.manualDimensions = 0;
    s.fixedHeadingOn = 0;
    {
      MutexLock lock(s.mutex);
      s.Reset();
      s.cursor.ClearLocked();
      s.rotSource = OwnShip::kRotFromAis;
      s.rotSentenceTime = 0;
      s.rotSentenceDegPerMin = 0;
      s.lengthDm = s.beamDm = s.toPortDm = s.toSternDm = 0;
      s.fixedHeading = 0;
    }
    RestartInputDecoding();
  }

  // Dispatches each line of text as one frame.
  static void Feed(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) DispatchFrame(line);
      start = end + 1;
    }
  }

 public:
  static Target Own() {
    MutexLock lock(g_ownShip.mutex);
    return g_ownShip.record;
  }
};

}  // namespace Velmar::test
