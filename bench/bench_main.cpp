// The main of every benchmark program: each runs in a fresh home of its own
// under the temporary folder, never the user's data folder, so that runs of
// two users or two builds at once share nothing; it goes when the run ends.

#include <benchmark/benchmark.h>

#include <clocale>
#include <csignal>
#include <cstdio>

#include "tests/support/temp_folder.h"

int main(int argc, char** argv) {
  // The program runs with the "C" numeric locale and ignores SIGPIPE; so do benchmarks.
  std::setlocale(LC_ALL, "C");
  std::signal(SIGPIPE, SIG_IGN);
  if (Velmar::testdata::UseProcessHome("pelorin-bench-home").empty()) {
    std::fprintf(stderr, "cannot make a temporary home for the benchmarks\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
