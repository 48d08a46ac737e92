#pragma once

// Helpers shared by the symbology painter's tests and benchmarks: libraries
// built from their JSON form, image canvases to draw on, and pixel probes.
// Header-only so that only programs linking the s52 library include it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/reader.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/pslb_packer.h"

namespace Velmar::testdata {

// Loads the program's own presentation library from the source tree's
// resources, leaving the program folder as it was; true when a library is
// loaded.
inline bool LoadProgramLibrary() {
  const std::string programFolder = g_programFolder;
  g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
  InitPresentationLibrary();
  g_programFolder = programFolder;
  return PresentationLibraryLoaded();
}

// Packs the JSON library and reads it as the program reads its file, with the
// given colour adjusters (null: colours as stored); false when either step
// fails.
inline bool LoadLibraryJson(const std::string& json, PresLib& lib, std::string* error = nullptr,
                            const ColourAdjusterMap* adjusters = nullptr) {
  std::vector<uint8_t> bytes;
  std::string message;
  if (!PackPresLib(json, bytes, message)) {
    if (error) *error = message;
    return false;
  }
  MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  return lib.Read(&reader, adjusters);
}

// An image with a canvas bound to it and a frame begun, cleared to a colour.
struct ImageCanvas {
  Image image;
  Canvas canvas;

  ImageCanvas(int width, int height, const Color& background = Color(0, 0, 0, 0)) {
    if (image.Create(width, height) && canvas.BeginImage(image)) {
      canvas.BeginDraw();
      canvas.Clear(background);
    }
  }
  // Ends the frame so the pixels can be read.
  void Finish() { canvas.EndDraw(); }
};

// Returns the straight (not premultiplied) RGBA of one pixel; transparent black
// outside the image.
inline Color PixelAt(Image& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return Color(0, 0, 0, 0);
  ImageLock lock;
  if (!lock.Lock(&image)) return Color(0, 0, 0, 0);
  const uint8_t* p = lock.data + size_t(y) * lock.stride + size_t(x) * 4;
  const uint8_t a = p[3];
  if (a == 0) return Color(0, 0, 0, 0);
  const auto un = [a](uint8_t v) { return static_cast<uint8_t>((int(v) * 255 + a / 2) / a); };
  return Color(un(p[2]), un(p[1]), un(p[0]), a);
}

// Returns the number of pixels whose alpha is above the threshold.
inline int CountCovered(Image& image, uint8_t alphaAbove = 127) {
  ImageLock lock;
  if (!lock.Lock(&image)) return 0;
  int n = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (lock.data[size_t(y) * lock.stride + size_t(x) * 4 + 3] > alphaAbove) ++n;
    }
  }
  return n;
}

}  // namespace Velmar::testdata
