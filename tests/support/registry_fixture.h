#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/mercator.h"
#include "core/text_util.h"
#include "nav/history_hooks.h"
#include "nav/target_registry.h"
#include "tests/support/temp_folder.h"

namespace Velmar::test {

// Returns the bytes of a hexadecimal text; spaces separate groups.
inline std::vector<uint8_t> Hex(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  std::vector<uint8_t> out;
  HexDecode(digits, out);
  return out;
}

// Keeps the recorder notifications as texts: "P<mmsi>", "S<mmsi>", "OP", "OS".
class RecordingSink : public History::RecorderSink {
 public:
  void OnTargetPosition(uint32_t mmsi) override { events.push_back("P" + std::to_string(mmsi)); }
  void OnTargetStatic(uint32_t mmsi) override { events.push_back("S" + std::to_string(mmsi)); }
  void OnOwnPosition() override { events.push_back("OP"); }
  void OnOwnStatic() override { events.push_back("OS"); }
  // Returns the events since the last call and forgets them.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }
  std::vector<std::string> events;
};

// The global registry emptied (name index and excluded set too), a manual
// clock at 2023-11-14 22:13:20 UTC, UTC as the local zone and a recording
// sink, all put back afterwards.
class RegistryTest : public ::testing::Test {
 protected:
  static constexpr int64_t kStartS = 1700000000;

  void SetUp() override {
    History::SetRecorderSink(&sink_);
    Empty();
  }
  void TearDown() override {
    History::SetRecorderSink(nullptr);
    Empty();
  }

  static void Empty() {
    g_targetRegistry.Clear();
    MutexLock lock(g_targetRegistry.mutex);
    g_targetRegistry.nameIndex.clear();
    g_targetRegistry.excluded.clear();
    g_targetRegistry.excludedOwnMmsi = kNoMmsi;
    g_targetRegistry.pickedBcr = kUnsetValue;
    g_targetRegistry.pickedBct = kUnsetValue;
  }

  int64_t Now() const { return GetClock().CalendarSeconds(); }
  void AdvanceS(int64_t s) { clock_.AdvanceMs(s * 1000); }

  testdata::ScopedEnv zone_{"TZ", "UTC0"};
  ScopedManualClock clock_{1000000, kStartS * 1000};
  RecordingSink sink_;
  const Mercator proj_ = Mercator::Wgs84();
};

}  // namespace Velmar::test
