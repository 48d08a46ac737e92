#pragma once

// Draws a UI root headless over the slate ground the information screens'
// reference pictures share.

#include <gtest/gtest.h>

#include "s52/canvas.h"
#include "s52/image.h"
#include "ui/root.h"

namespace Velmar::test {

// Draws the root into image, made width by height; the test fails when it
// cannot.
inline void DrawRootOnSlate(uiRoot& root, int width, int height, Image& image) {
  ASSERT_TRUE(image.Create(width, height));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  canvas.Clear(Color(120, 140, 150));
  root.Draw(&canvas);
  canvas.EndDraw();
}

}  // namespace Velmar::test
