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

// Whether `actual` matches <folder>/<name>.png (folder relative to the
// source tree, e.g. "tests/ui/data") within the tolerances; when it does
// not, `why` says how (a missing or unreadable reference too). Quiet: for
// tests that wait until a window shows the picture.
inline bool MatchesReferenceIn(Image& actual, const std::string& folder, const std::string& name, std::string& why) {
  const std::string referencePath = std::string(PELORIN_SOURCE_DIR) + "/" + folder + "/" + name + ".png";
  std::ifstream in(referencePath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Image reference;
  if (!reference.Decode(bytes.data(), bytes.size())) {
    why = "cannot read " + referencePath;
    return false;
  }
  if (reference.width != actual.width || reference.height != actual.height) {
    why = "the reference is " + std::to_string(reference.width) + " x " + std::to_string(reference.height) +
          ", the picture " + std::to_string(actual.width) + " x " + std::to_string(actual.height);
    return false;
  }
  ImageLock a, r;
  if (!a.Lock(&actual) || !r.Lock(&reference)) {
    why = "cannot read the pixels";
    return false;
  }
  // Besides the share over the whole picture, no block may be mostly wrong:
  // a symbol drawn wrong is small beside the picture but not beside its block.
  const PictureDifference d =
      ComparePictures(a.data, a.stride, r.data, r.stride, actual.width, actual.height, kReferenceChannelTolerance);
  const double share = double(d.differing) / (double(actual.width) * actual.height);
  if (share > kReferenceAllowedDifferingShare || d.worstBlockDiffering * 4 > kPictureBlockEdge * kPictureBlockEdge) {
    why = d.Describe() + " (" + std::to_string(share * 100) + "%)";
    return false;
  }
  return true;
}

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
  std::string why;
  if (!MatchesReferenceIn(actual, folder, name, why)) {
    const std::string out = std::string(PELORIN_BINARY_DIR) + "/" + name + "_actual.png";
    actual.bitmap->WritePng(out);
    FAIL() << why << "; the picture drawn is in " << out;
  }
}

// Compares `actual` with tests/s52/data/<name>.png.
inline void ExpectMatchesReference(Image& actual, const std::string& name) {
  ExpectMatchesReferenceIn(actual, "tests/s52/data", name);
}

}  // namespace Velmar::testdata
