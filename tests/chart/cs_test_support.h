#pragma once

// The fixture of the conditional symbology tests: the fixture library as the
// procedures' environment, a one-feature loader, and a pass that records
// every edge hand-off.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart/conditional_symbology.h"
#include "chart/render_context.h"
#include "chart/s57_draw.h"
#include "tests/support/cs_fixture.h"

namespace Velmar::testdata {

// Keeps every AddEdge call besides doing what the pass does.
class RecordingPass : public S57Draw {
 public:
  struct Call {
    int32_t blockOffset;
    uint8_t tileOnly;
    uint8_t reversed;
    uint8_t priority;
    const InstList* list;
    int32_t featureOffset;
  };
  bool AddEdge(int32_t blockOffset, int32_t blockSize, uint8_t tileOnly, uint8_t reversed, uint8_t priority,
               const InstList* list, int32_t featureOffset) override {
    calls.push_back({blockOffset, tileOnly, reversed, priority, list, featureOffset});
    return S57Draw::AddEdge(blockOffset, blockSize, tileOnly, reversed, priority, list, featureOffset);
  }
  std::vector<Call> calls;
};

class CsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseCsEnvironment(&fixture.environment);
    CellScaleDenominator = 10000;
  }
  void TearDown() override {
    pass.Reset();
    UseCsEnvironment(nullptr);
    g_cellRecords.feature.Reset();
    g_cellRecords.area.Clear();
  }

  void Load(const CsFeatureSpec& spec) { ASSERT_TRUE(loader.Load(spec)); }

  std::string Text(const InstList& list) const { return fixture.Describe(list); }
  // The list handed to edge i of the current record by the last call for it.
  std::string EdgeText(int32_t i) const {
    const int32_t block = CsFeatureLoader::EdgeBlock(i);
    for (auto it = pass.calls.rbegin(); it != pass.calls.rend(); ++it) {
      if (it->blockOffset == block) return fixture.Describe(*it->list);
    }
    return "-";
  }

  CsFixtureLibrary fixture;
  CsFeatureLoader loader;
  RecordingPass pass;
};

}  // namespace Velmar::testdata
