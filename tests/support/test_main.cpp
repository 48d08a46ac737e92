#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Every test program runs in a fresh home of its own, so no test reads or
// writes the user's data folder and programs running at once share nothing;
// tools the tests start inherit it. Empty when no folder could be made.
std::string MakeTemporaryHome() {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "pelorin-home-XXXXXX").string();
  if (ec || mkdtemp(pattern.data()) == nullptr) return std::string();
  const struct {
    const char* variable;
    const char* sub;
  } folders[] = {{"HOME", ""},
                 {"XDG_DATA_HOME", "/data"},
                 {"XDG_CONFIG_HOME", "/config"},
                 {"XDG_CACHE_HOME", "/cache"},
                 {"PELORIN_HOME", "/pelorin"}};
  for (const auto& f : folders) {
    const std::string path = pattern + f.sub;
    std::filesystem::create_directories(path, ec);
    setenv(f.variable, path.c_str(), 1);
  }
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  // The program runs with the "C" numeric locale and ignores SIGPIPE; so do tests.
  std::setlocale(LC_ALL, "C");
  std::signal(SIGPIPE, SIG_IGN);
  const std::string home = MakeTemporaryHome();
  if (home.empty()) {
    std::fprintf(stderr, "cannot make a temporary home for the tests\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return status;
}
