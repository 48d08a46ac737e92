// Draws the canvas test scene headless and holds it against the stored
// reference picture tests/s52/data/canvas_scene.png. Fonts and antialiasing
// differ a little between machines, so pixels are compared with a tolerance
// and a small share of them may differ. On a mismatch the picture drawn is
// written to canvas_scene_actual.png in the build folder. To accept a new
// picture, run the test with PELORIN_UPDATE_REFERENCE=1 and look at it first.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pixel_bitmap.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tools/canvas_demo/canvas_scene.h"

namespace Velmar {
namespace {

constexpr int kChannelTolerance = 48;
constexpr double kAllowedDifferingShare = 0.01;

std::string ReferencePath() { return std::string(PELORIN_SOURCE_DIR) + "/tests/s52/data/canvas_scene.png"; }

TEST(CanvasSceneTest, MatchesTheReferencePicture) {
  Image actual;
  ASSERT_TRUE(actual.Create(kCanvasSceneWidth, kCanvasSceneHeight));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(actual));
  canvas.BeginDraw();
  DrawCanvasScene(canvas);
  canvas.EndDraw();

  const char* update = std::getenv("PELORIN_UPDATE_REFERENCE");
  if (update && std::strcmp(update, "1") == 0) {
    ASSERT_TRUE(actual.bitmap->WritePng(ReferencePath()));
    GTEST_SKIP() << "reference written to " << ReferencePath();
  }

  std::ifstream in(ReferencePath(), std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Image reference;
  ASSERT_TRUE(reference.Decode(bytes.data(), bytes.size())) << ReferencePath();
  ASSERT_EQ(reference.width, actual.width);
  ASSERT_EQ(reference.height, actual.height);

  ImageLock a, r;
  ASSERT_TRUE(a.Lock(&actual));
  ASSERT_TRUE(r.Lock(&reference));
  long differing = 0;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      const uint8_t* p = a.data + size_t(y) * a.stride + size_t(x) * 4;
      const uint8_t* q = r.data + size_t(y) * r.stride + size_t(x) * 4;
      for (int k = 0; k < 4; ++k) {
        if (std::abs(int(p[k]) - int(q[k])) > kChannelTolerance) {
          ++differing;
          break;
        }
      }
    }
  }
  a.Unlock();
  const double share = double(differing) / (double(actual.width) * actual.height);
  if (share > kAllowedDifferingShare) {
    const std::string out = std::string(PELORIN_BINARY_DIR) + "/canvas_scene_actual.png";
    actual.bitmap->WritePng(out);
    FAIL() << differing << " pixels differ (" << share * 100 << "%); the picture drawn is in " << out;
  }
}

}  // namespace
}  // namespace Velmar
