// Draws the canvas test scene headless and holds it against the stored
// reference picture tests/s52/data/canvas_scene.png (see image_compare.h for
// the tolerance and how to accept a new picture).

#include <gtest/gtest.h>

#include "s52/canvas.h"
#include "s52/image.h"
#include "tests/support/canvas_scene.h"
#include "tests/support/image_compare.h"

namespace Velmar {
namespace {

TEST(CanvasSceneTest, MatchesTheReferencePicture) {
  Image actual;
  ASSERT_TRUE(actual.Create(kCanvasSceneWidth, kCanvasSceneHeight));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(actual));
  canvas.BeginDraw();
  DrawCanvasScene(canvas);
  canvas.EndDraw();

  testdata::ExpectMatchesReference(actual, "canvas_scene");
}

}  // namespace
}  // namespace Velmar
