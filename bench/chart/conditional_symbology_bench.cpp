// Costs of the conditional symbology per drawing: the depth-area procedure
// (seabed fill plus safety-contour edges) and the sounding digits over
// 100 000 features each, and light descriptions, all in features per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "chart/conditional_symbology.h"
#include "chart/s57_draw.h"
#include "tests/support/cs_fixture.h"

namespace {

using namespace Velmar;

// Times three conditional symbology procedures by calling them directly, with no painter involved.
// Each benchmark first installs a fixture environment. The depth-area and light benchmarks then
// load one feature and call the procedure on it repeatedly, or skip with an error if it does not
// load. The sounding benchmark derives its inputs from the loop counter.
constexpr int64_t kFeatures = 100000;

// Installs a pointer to its own fixture member and takes it away again in the destructor, whose
// body runs before the fixture is destroyed. It must therefore outlive every procedure call in the
// benchmark.
struct Environment {
  Environment() { UseCsEnvironment(&fixture.environment); }
  ~Environment() { UseCsEnvironment(nullptr); }
  testdata::CsFixtureLibrary fixture;
  testdata::CsFeatureLoader loader;
};

// A depth area of eight edges; half of them lie on the safety contour.
void BM_CsDepare(benchmark::State& state) {
  Environment env;
  auto record = std::make_shared<CellGeometryKind4>();
  record->nibbles = {1, 2, 2, 4, 1, 2, 2, 4};
  record->values = {10, 12, 3, 7.5, 12, 3};
  if (!env.loader.Load({3, {{"DRVAL1", "5"}, {"DRVAL2", "10"}}, record, {0, 0, 4, 0, 0, 0, 0x10, 0}})) {
    state.SkipWithError("feature not loaded");
    return;
  }
  S57Draw pass;
  for (auto _ : state) {
    for (int64_t i = 0; i < kFeatures; ++i) {
      InstList out;
      CsDepare(pass, testdata::kCsDepare, 3, true, true, out);
      benchmark::DoNotOptimize(out.size());
    }
    // Runs once per 100 000 calls, so anything the calls leave in the pass adds up over that batch
    // and is cleared within the measured time.
    pass.Reset();
  }
  state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_CsDepare)->Unit(benchmark::kMillisecond);

void BM_CsSndfrm(benchmark::State& state) {
  Environment env;
  std::vector<uint16_t> symbols;
  for (auto _ : state) {
    for (int64_t i = 0; i < kFeatures; ++i) {
      // The two flags are both true for every 35th feature. Depths run from -3 to 7396.63 in steps
      // of 0.37, and the first nine are negative.
      CsSndfrm(i % 7 == 0, i % 5 == 0, double(i % 20000) * 0.37 - 3, symbols);
      benchmark::DoNotOptimize(symbols.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_CsSndfrm)->Unit(benchmark::kMillisecond);

void BM_CsLitdsn(benchmark::State& state) {
  Environment env;
  if (!env.loader.Load({1,
                        {{"LITCHR", "2"},
                         {"SIGGRP", "(3)"},
                         {"COLOUR", "1,3"},
                         {"SIGPER", "10"},
                         {"HEIGHT", "12.5"},
                         {"VALNMR", "15"},
                         {"STATUS", "2"}}})) {
    state.SkipWithError("feature not loaded");
    return;
  }
  std::string text;
  for (auto _ : state) {
    CsLitdsn(text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CsLitdsn);

}  // namespace
