#include <gtest/gtest.h>

#include <clocale>
#include <csignal>

int main(int argc, char** argv) {
  // The program runs with the "C" numeric locale and ignores SIGPIPE; so do tests.
  std::setlocale(LC_ALL, "C");
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
