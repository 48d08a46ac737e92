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
#include "s52/picture_difference.h"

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
  // Besides the share over the whole picture, no block may be mostly wrong:
  // a symbol drawn wrong is small beside the picture but not beside its block.
  const PictureDifference d =
      ComparePictures(a.data, a.stride, r.data, r.stride, actual.width, actual.height, kReferenceChannelTolerance);
  a.Unlock();
  const double share = double(d.differing) / (double(actual.width) * actual.height);
  if (share > kReferenceAllowedDifferingShare || d.worstBlockDiffering * 4 > kPictureBlockEdge * kPictureBlockEdge) {
    const std::string out = std::string(PELORIN_BINARY_DIR) + "/" + name + "_actual.png";
    actual.bitmap->WritePng(out);
    FAIL() << d.Describe() << " (" << share * 100 << "%); the picture drawn is in " << out;
  }
}

// Compares `actual` with tests/s52/data/<name>.png.
inline void ExpectMatchesReference(Image& actual, const std::string& name) {
  ExpectMatchesReferenceIn(actual, "tests/s52/data", name);
}

}  // namespace Velmar::testdata
