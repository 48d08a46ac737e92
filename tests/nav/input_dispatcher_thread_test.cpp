/*
 * Runs a writer thread that pushes a recorded log through the frame dispatcher while the test's
 * own thread polls the shared own ship and target registry. Each poll locks one mutex, lets it go,
 * then locks the next, so the two are never held together. After the join the registry must hold
 * at least the largest count a poll saw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "nav/input_dispatcher.h"
#include "nav/own_ship.h"
#include "nav/sentence_buffer.h"
#include "nav/target_registry.h"
#include "tests/support/own_ship_fixture.h"

namespace Velmar {
namespace {

using DispatcherThreadTest = test::OwnShipTest;

// The source thread feeds a real log through its sentence buffer while the UI
// side reads the own ship and the registry under their mutexes, one at a time.
TEST_F(DispatcherThreadTest, ReadersSeeConsistentStateWhileALogIsFed) {
  std::ifstream in(std::string(PELORIN_SOURCE_DIR) + "/tests/nav/data/ais-nmea-type6-fid55.log", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string log = s.str();
  // A failed ASSERT returns at once, so it stands before the thread starts: destroying a joinable
  // std::thread ends the process.
  ASSERT_FALSE(log.empty());

  std::atomic<bool> done{false};
  std::thread source([&] {
    SentenceBuffer buffer([](std::string_view f) { DispatchFrame(f); });
    // Pieces of 61 bytes ignore line ends, so the buffer must join sentences across calls; substr
    // shortens the last piece.
    for (size_t i = 0; i < log.size(); i += 61) buffer.Append(std::string_view(log).substr(i, 61));
    done = true;
  });
  size_t reads = 0;
  size_t maxTargets = 0;
  while (!done.load()) {
    {
      MutexLock lock(g_ownShip.mutex);
      // Time 0 marks a record with no fix yet, whose position is not checked.
      if (g_ownShip.record.time != 0) {
        EXPECT_TRUE(IsValidPosition(g_ownShip.record.lat, g_ownShip.record.lon));
      }
      (void)g_ownShip.filter.rateOfTurnDegPerMin();
    }
    {
      MutexLock lock(g_targetRegistry.mutex);
      maxTargets = std::max(maxTargets, g_targetRegistry.targets.size());
      for (const auto& t : g_targetRegistry.targets) (void)t->lat;
    }
    (void)g_ownShip.cursor.Get();
    ++reads;
  }
  source.join();
  EXPECT_GT(reads, 0u);
  MutexLock lock(g_targetRegistry.mutex);
  EXPECT_GE(g_targetRegistry.targets.size(), maxTargets);
  EXPECT_FALSE(g_targetRegistry.targets.empty());
}

}  // namespace
}  // namespace Velmar
