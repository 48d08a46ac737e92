// Shows the canvas test scene in a host window, or draws it into a PNG file.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "core/arg_parser.h"
#include "core/string_constants.h"
#include "platform/host_window.h"
#include "core/text_util.h"
#include "platform/pixel_bitmap.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "tools/canvas_demo/canvas_scene.h"

namespace {

constexpr const char kHelp[] = R"(usage: canvas_demo [--frames N] [--capture out.png] [--png out.png]

Draws the canvas test scene.
  (no options)        in a window, until the window is closed
  --frames N          in a window, for N frames (about 30 ms each)
  --capture out.png   with --frames: saves what the window presented last
  --png out.png       without a window: draws the scene into a PNG file

A window needs a display (under Xvfb when there is no desktop); without one
the demo stops at once with exit status 1.
)";

int DrawToPng(const std::string& path) {
  Velmar::Image image;
  Velmar::Canvas canvas;
  if (!image.Create(Velmar::kCanvasSceneWidth, Velmar::kCanvasSceneHeight) || !canvas.BeginImage(image)) {
    std::fprintf(stderr, "canvas_demo: cannot make the image\n");
    return 1;
  }
  canvas.BeginDraw();
  Velmar::DrawCanvasScene(canvas);
  canvas.EndDraw();
  if (!image.bitmap->WritePng(path)) {
    std::fprintf(stderr, "canvas_demo: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t frames = -1;
  std::string capture, png;
  Velmar::ArgParser args("canvas_demo", kHelp);
  args.AddInteger("--frames", &frames, 0, INT32_MAX);
  args.AddText("--capture", &capture);
  args.AddText("--png", &png);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  if (!png.empty()) return DrawToPng(png);

  std::unique_ptr<Velmar::HostWindow> window =
      Velmar::HostWindow::Open(Velmar::ToNarrow(Velmar::Str::kProductName), Velmar::kCanvasSceneWidth, Velmar::kCanvasSceneHeight);
  if (!window) {
    std::fprintf(stderr, "canvas_demo: no window (is there a display?)\n");
    return 1;
  }
  Velmar::Canvas canvas;
  for (int64_t frame = 0; (frames < 0 || frame < frames) && window->PumpEvents(); ++frame) {
    if (canvas.TargetKind() == Velmar::Canvas::kNoTarget) {
      int w = 0, h = 0;
      window->GetClientSize(w, h);
      if (!canvas.BeginWindow(window.get(), w, h)) {
        std::fprintf(stderr, "canvas_demo: cannot draw into the window\n");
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
      std::fprintf(stderr, "canvas_demo: cannot capture the window\n");
      return 1;
    }
  }
  return 0;
}
