// The README's first command after the build: tools/demo.sh converts the
// sample cell into a fresh home, starts the made-up receiver and runs the
// program on it. Run unattended on that new home, the demo answers the first
// start's questions itself (they would wait for nobody) and says so. Its last
// frame must show the real chart (land of the day palette) with the own ship
// at the middle of the window, where the view was centred, and the own
// ship's heading and rate of turn, which the receiver gives in the own
// ship's AIS reports. Runs when PELORIN_BUILD_DIR and DISPLAY are set (the
// CTest entry demo_capture_under_xvfb sets them).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/kv_table.h"
#include "platform/picture_decoder.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

struct Rgb {
  int r, g, b;
};

// LANDA of the day palette; CHBLK, the own ship's symbol.
constexpr Rgb kLand{201, 185, 122};
constexpr Rgb kBlack{7, 7, 7};

// p: one decoded pixel, blue, green, red, alpha.
bool Near(const uint8_t* p, const Rgb& c, int tolerance) {
  return std::abs(p[2] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[0] - c.b) <= tolerance;
}

// Counts the pixels of colour c in the box [x0, x1) x [y0, y1).
int Count(const DecodedPicture& picture, const Rgb& c, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x) {
      if (Near(&picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * 4], c, 6)) ++n;
    }
  }
  return n;
}

// The rows of the box [x0, x1) x [y0, y1) that hold a pixel of the
// column's white figures: a figure spans the height of its digits, the
// dashes of a value never given a few rows.
int TextRows(const DecodedPicture& picture, int x0, int y0, int x1, int y1) {
  int rows = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x) {
      const uint8_t* p = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * 4];
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

TEST(DemoCaptureTest, TheFirstCommandShowsTheChartWithTheOwnShip) {
  const char* build = std::getenv("PELORIN_BUILD_DIR");
  const char* display = std::getenv("DISPLAY");
  if (!build || !display || !*display) GTEST_SKIP() << "needs the build folder and an X server";
  testdata::TempFolder home("pelorin-demo");
  ASSERT_FALSE(home.path().empty());
  const std::string shot = home.File("shot.png"), log = home.File("demo.log");
  // The demo draws on the X server, whatever video driver other tests of this
  // process chose.
  const std::string command = "unset SDL_VIDEODRIVER; cd '" + std::string(PELORIN_SOURCE_DIR) + "' && PELORIN_BUILD='" +
                              build + "' DEMO_HOME='" + home.File("home") + "' DEMO_QUIT_AFTER_MS=8000 DEMO_CAPTURE='" +
                              shot + "' ASAN_OPTIONS=detect_leaks=0 bash tools/demo.sh > '" + log + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("main window ended:    a quit was requested"), std::string::npos) << text;
  EXPECT_NE(text.find("position source:      tcp:127.0.0.1:"), std::string::npos) << text;
  EXPECT_NE(text.find("chart cells:          1 in " + home.File("home") + "/Velmar.Pilot/data/"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("cannot be reached"), std::string::npos) << text;
  EXPECT_NE(text.find("demo: unattended: answered the first start's questions for this home (screen size 15 inches, "
                      "user agreement accepted)"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("screen size question: asked"), std::string::npos) << text;
  // Kept as a person's answers would be: a later run asks nothing either.
  ASSERT_TRUE(OpenSettingsStoreAt(home.File("home/Velmar.Pilot/.velmar.cfg")).opened);
  EXPECT_EQ(SettingsStore().Get("ScreenSize"), "15.000000");
  EXPECT_TRUE(SettingsStore().GetBool("Agreement"));
  CloseSettingsStore();

  std::ifstream png(shot, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
  DecodedPicture picture;
  ASSERT_TRUE(DecodePicture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), picture)) << text;
  // Land: Tolly Point, west of the channel, takes a good share of the chart.
  const int land = Count(picture, kLand, 0, 0, picture.width, picture.height);
  EXPECT_GT(land, picture.width * picture.height / 50) << "land pixels " << land;
  // The own ship: its symbol at the middle, where the view was centred on it
  // (it moves some 30 m in the eight seconds, a few pixels at 1:20 000).
  const int cx = picture.width / 2, cy = picture.height / 2;
  const int ship = Count(picture, kBlack, cx - 20, cy - 20, cx + 20, cy + 20);
  EXPECT_GT(ship, 40) << "own-ship pixels " << ship;
  // The information column, the right 200 pixels at 15 inches: the heading
  // (HDG, left) and rate of turn (ROT, right) are figures as tall as the
  // speed's (SOG, below the rate of turn), not dashes.
  const int column = picture.width - 200;
  const int sog = TextRows(picture, column + 100, 190, column + 180, 234);
  EXPECT_GT(sog, 10) << "speed figure rows " << sog;
  EXPECT_GE(TextRows(picture, column, 118, column + 100, 162), sog - 2) << "no heading shown";
  EXPECT_GE(TextRows(picture, column + 100, 118, column + 180, 162), sog - 2) << "no rate of turn shown";
}

}  // namespace
}  // namespace Velmar
