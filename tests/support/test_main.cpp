#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>

#include "tests/support/temp_folder.h"

int main(int argc, char** argv) {
  // The program runs with the "C" numeric locale and ignores SIGPIPE; so do tests.
  std::setlocale(LC_ALL, "C");
  std::signal(SIGPIPE, SIG_IGN);
  // Every test program runs in a fresh home of its own, so no test reads or
  // writes the user's data folder and programs running at once share nothing;
  // tools the tests start inherit it. It goes when the program ends.
  if (Velmar::testdata::UseProcessHome("pelorin-home").empty()) {
    std::fprintf(stderr, "cannot make a temporary home for the tests\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
