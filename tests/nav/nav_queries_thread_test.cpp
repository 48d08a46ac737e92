// The queries the UI makes while the network thread and task workers write:
// plan messages, ship-name searches and stored blocks on one side, a thread
// reading through the queries on the other.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "nav/ais_client.h"
#include "nav/nav_queries.h"
#include "nav/plan_store.h"
#include "nav/ship_db_sync.h"
#include "nav/ship_search_task.h"
#include "nav/target_registry.h"
#include "tests/support/ship_data_samples.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

TEST(NavQueriesThreadTest, WritersAndAQueryingThreadMeetOnlyUnderTheirLocks) {
  testdata::TempFolder home("queries-home");
  testdata::ScopedEnv env("PELORIN_HOME", home.path());
  std::atomic<bool> stop{false};
  std::atomic<size_t> reads{0};
  std::thread reader([&] {
    while (!stop) {
      GetOwnShipStatus();
      GetShipSearchResults();
      GetTargetName(412000001);
      reads += GetSpaceDocument().items.size();
    }
  });
  const std::string block = test::Zlib(test::PackBlock(3, {test::ShipRecord(1, 412000001, "ABC STAR", "")}));
  for (int round = 0; round < 20; ++round) {
    OnPlanMessage(R"({"items":[{"mmsi":1},{"mmsi":2}]})");
    SearchShipsByName("ab");
    g_aisClient.Tick();
    std::vector<uint8_t> reply = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 4, 'A', 'B', 'L', 'E'};
    reply[0] = static_cast<uint8_t>(reply.size() - 6);
    g_aisClient.OnData(reply.data(), reply.size());
    const std::string entry = R"([[1,412000001,0,0,0,0,"ABC STAR","B1"]])";
    ShipSearchTask::OnReply(200, static_cast<int32_t>(entry.size()), entry);
    EXPECT_TRUE(ShipDbSync::OnBlockData(block, 0));
  }
  stop = true;
  reader.join();
  SearchShipsByName("");
  DropBizClient();
  g_targetRegistry.Clear();
  MutexLock lock(g_targetRegistry.mutex);
  g_targetRegistry.nameIndex.clear();
}

}  // namespace
}  // namespace Velmar
