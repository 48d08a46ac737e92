#pragma once

// Holds a picture drawn headless against a stored reference picture under
// tests/s52/data/ (or another folder of tests/). Fonts and antialiasing differ a little between machines,
// so pixels are compared with a tolerance and a small share of them may
// differ. On a mismatch the picture drawn is written to <name>_actual.png in
// the build folder. With PELORIN_UPDATE_REFERENCE=1 the drawn picture
// replaces the reference instead (look at it first) and the test is skipped.
// Header-only so that only programs linking the s52 library include it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pixel_bitmap.h"
#include "s52/image.h"

namespace Velmar::testdata {

constexpr int kReferenceChannelTolerance = 48;
constexpr double kReferenceAllowedDifferingShare = 0.01;

// Compares `actual` with <folder>/<name>.png (folder relative to the source
// tree, e.g. "tests/ui/data"), failing the running test when too many pixels
// differ.
inline void ExpectMatchesReferenceIn(Image& actual, const std::string& folder, const std::string& name) {
  const std::string referencePath = std::string(PELORIN_SOURCE_DIR) + "/" + folder + "/" + name + ".png";
  const char* update = std::getenv("PELORIN_UPDATE_REFERENCE");
  if (update && std::strcmp(update, "1") == 0) {
    ASSERT_TRUE(actual.bitmap->WritePng(referencePath));
    GTEST_SKIP() << "reference written to " << referencePath;
  }

  std::ifstream in(referencePath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Image reference;
  ASSERT_TRUE(reference.Decode(bytes.data(), bytes.size())) << referencePath;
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
        if (std::abs(int(p[k]) - int(q[k])) > kReferenceChannelTolerance) {
          ++differing;
          break;
        }
      }
    }
  }
  a.Unlock();
  const double share = double(differing) / (double(actual.width) * actual.height);
  if (share > kReferenceAllowedDifferingShare) {
    const std::string out = std::string(PELORIN_BINARY_DIR) + "/" + name + "_actual.png";
    actual.bitmap->WritePng(out);
    FAIL() << differing << " pixels differ (" << share * 100 << "%); the picture drawn is in " << out;
  }
}

// Compares `actual` with tests/s52/data/<name>.png.
inline void ExpectMatchesReference(Image& actual, const std::string& name) {
  ExpectMatchesReferenceIn(actual, "tests/s52/data", name);
}

}  // namespace Velmar::testdata
