#include "view/chart_renderer.h"

#include "s52/display_settings.h"
#include "view/chart.h"

namespace Velmar {

bool ImageCanvas::Resize(int32_t w, int32_t h) {
  if (valid && image.format == 1 && image.width == w && image.height == h) return true;
  Release();
  if (!image.Create(w, h)) return false;
  valid = canvas.BeginImage(image);
  if (!valid) image.Reset();
  return valid;
}

void ImageCanvas::Release() {
  canvas.ReleaseResources();
  image.Reset();
  valid = false;
}

void ImageCanvas::Fill(const Color& colour) {
  if (!valid) return;
  canvas.BeginDraw();
  canvas.Clear(colour);
  canvas.EndDraw();
}

ChartRenderer::ChartRenderer(Chart* owner) : chart(owner) {}

void ChartRenderer::Invalidate() {
  baseComplete.store(false);
  if (front->valid) front->Fill(GlobalDisplaySettings().backgroundColor.Get());
  if (chart) chart->repaint.store(true);
}

void ChartRenderer::ReleaseSurfaces() {
  surfaceA.Release();
  surfaceB.Release();
  work.Release();
}

}  // namespace Velmar
