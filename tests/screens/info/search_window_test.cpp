// The ship search block showing results in the editing shelf of the real
// main window, held against the same block drawn headless. With
// PELORIN_TIP_WINDOW_X11 set (the CTest entry under xvfb-run sets it) the
// window is a real X window; otherwise SDL's dummy driver stands in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/main_chart_window.h"
#include "nav/nav_queries.h"
#include "platform/pixel_bitmap.h"
#include "s52/canvas.h"
#include "s52/image.h"
#include "screens/info/bk_ais.h"
#include "screens/info/search_list.h"
#include "tests/app/chart_window_fixture.h"
#include "tests/support/image_compare.h"
#include "tests/support/image_crop.h"
#include "ui/edit_view.h"
#include "ui/shelf.h"

namespace Velmar {
namespace {

class SearchWindowTest : public test::ChartWindowTest {
 public:
  static void SetUpTestSuite() {
    ChartWindowTest::SetUpTestSuite();
    if (std::getenv("PELORIN_TIP_WINDOW_X11")) setenv("SDL_VIDEODRIVER", "x11", 1);
  }

 protected:
  // A rectangle of an image, as a picture of its own.
};

TEST_F(SearchWindowTest, TheBlockShowingResultsMatchesItsHeadlessPicture) {
  auto* shelf = dynamic_cast<uiShelf*>(root().FindView(kEditShelfId));
  ASSERT_NE(shelf, nullptr);
  auto* block = new UI::BkAIS();
  ASSERT_TRUE(shelf->shelfModel()->Append(block));
  block->searchEdit->edit->text = u"COS";
  block->list->searchModel->SetResults({"413000003;COSCO STAR", "413000004;COSCO 海洋", "413000005;COSMOS"});
  block->list->Reload();
  shelf->Reload();
  root().Layout();
  // Park the pointer away from the block and let the window draw it.
  Move(1270, 790);
  root().redraw = true;
  Run(1100);
  const RectF f = shelf->frame;
  std::shared_ptr<PixelBitmap> shot = host().CapturePresented();
  ASSERT_NE(shot, nullptr);
  Image inWindow;
  ASSERT_NO_FATAL_FAILURE(testdata::CropInto(shot->Data(), shot->Stride(), f, inWindow));
  testdata::ExpectMatchesReferenceIn(inWindow, "tests/screens/info/data", "window_search_block");

  // The same shelf drawn headless over a plain ground.
  Image all;
  ASSERT_TRUE(all.Create(kWidth, kHeight));
  Canvas canvas;
  ASSERT_TRUE(canvas.BeginImage(all));
  canvas.BeginDraw();
  canvas.Clear(Color(0, 0, 0, 255));
  shelf->OnDraw(shelf, &canvas);
  canvas.EndDraw();
  Image headless;
  ImageLock from;
  ASSERT_TRUE(from.Lock(&all));
  ASSERT_NO_FATAL_FAILURE(testdata::CropInto(from.data, from.stride, f, headless));
  testdata::ExpectMatchesReferenceIn(headless, "tests/screens/info/data", "window_search_block");
}

}  // namespace
}  // namespace Velmar
