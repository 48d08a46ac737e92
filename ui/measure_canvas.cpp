#include "ui/measure_canvas.h"

namespace Velmar {

// Never destroyed: its text objects must not outlive the thread's font map,
// which goes before the statics at exit.
ImageCanvas& GetMeasureCanvas() {
  static ImageCanvas* const canvas = [] {
    auto* made = new ImageCanvas();
    made->Resize(256, 256);
    return made;
  }();
  return *canvas;
}

}  // namespace Velmar
