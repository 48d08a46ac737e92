// Shows the canvas test scene in a host window, or draws it into a PNG file.
//   canvas_demo                      window until closed
//   canvas_demo --frames N           window for N frames
//   canvas_demo --frames N --capture out.png   and saves what was presented
//   canvas_demo --png out.png        no window: the scene drawn into an image
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/string_constants.h"
#include "platform/host_window.h"
#include "core/text_util.h"
#include "platform/pixel_bitmap.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/canvas_scene.h"

namespace {

int DrawToPng(const std::string& path) {
  Velmar::Image image;
  Velmar::Canvas canvas;
  if (!image.Create(Velmar::kCanvasSceneWidth, Velmar::kCanvasSceneHeight) || !canvas.BeginImage(image)) {
    std::fprintf(stderr, "cannot make the image\n");
    return 1;
  }
  canvas.BeginDraw();
  Velmar::DrawCanvasScene(canvas);
  canvas.EndDraw();
  if (!image.bitmap->WritePng(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  long frames = -1;
  std::string capture, png;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::strtol(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--capture") == 0) capture = argv[i + 1];
    if (std::strcmp(argv[i], "--png") == 0) png = argv[i + 1];
  }
  if (!png.empty()) return DrawToPng(png);

  std::unique_ptr<Velmar::HostWindow> window =
      Velmar::HostWindow::Open(Velmar::ToNarrow(Velmar::Str::kProductName), Velmar::kCanvasSceneWidth, Velmar::kCanvasSceneHeight);
  if (!window) {
    std::fprintf(stderr, "no window (is there a display?)\n");
    return 1;
  }
  Velmar::Canvas canvas;
  for (long frame = 0; (frames < 0 || frame < frames) && window->PumpEvents(); ++frame) {
    if (canvas.TargetKind() == Velmar::Canvas::kNoTarget) {
      int w = 0, h = 0;
      window->GetClientSize(w, h);
      if (!canvas.BeginWindow(window.get(), w, h)) {
        std::fprintf(stderr, "cannot draw into the window\n");
        return 1;
      }
    }
    canvas.BeginDraw();
    Velmar::DrawCanvasScene(canvas);
    canvas.EndDraw();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  if (!capture.empty()) {
    std::shared_ptr<Velmar::PixelBitmap> shot = window->CapturePresented();
    if (!shot || !shot->WritePng(capture)) {
      std::fprintf(stderr, "cannot capture the window\n");
      return 1;
    }
  }
  return 0;
}
