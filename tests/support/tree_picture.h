#pragma once

// Draws a view tree into a picture for the tests that hold what it shows.

#include <gtest/gtest.h>

#include "s52/canvas.h"
#include "s52/image.h"

namespace Velmar::testdata {

// Draws a view tree (anything with Draw(Canvas*)) into a new picture of the
// size; the test fails when the picture cannot be had or the tree leaves a
// canvas state saved.
template <typename Tree>
void DrawTree(Tree& tree, int width, int height, Image& image) {
  ASSERT_TRUE(image.Create(width, height));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(image));
  canvas.BeginDraw();
  tree.Draw(&canvas);
  EXPECT_EQ(canvas.SavedStateCount(), 0u);
  canvas.EndDraw();
}

}  // namespace Velmar::testdata
