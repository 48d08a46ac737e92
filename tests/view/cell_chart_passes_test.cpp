#include "view/cell_chart_passes.h"

#include <gtest/gtest.h>

#include <random>

#include "core/chart_view_params.h"
#include "view/tile_cover.h"

namespace Velmar {
namespace {

// Every tile of a cover, drawn through its tile view, shows the world that the
// cover places at that tile's rectangle on the screen: the tile's pixel (x, y)
// and the screen pixel (left + x, top + y) are one world point.
TEST(CellChartPassesTest, TileViewsDrawWhatTheCoverShowsThere) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 50; ++round) {
    ChartViewParams view;
    view.viewportWidth = 1024;
    view.viewportHeight = 768;
    view.ZoomAtCenter(std::pow(2.0, 8 + 12 * unit(random)));
    view.CenterOnWorldPoint((unit(random) - 0.5) * 3e7, (unit(random) - 0.5) * 3e7);
    view.SetRotation(round % 3 == 0 ? 0 : int32_t(unit(random) * 36000));
    TileCover cover;
    cover.Compute(RectI{0, 0, view.viewportWidth, view.viewportHeight}, view, 256);
    ASSERT_FALSE(cover.tiles.empty());
    for (const TilePosition& tile : cover.tiles) {
      const RectI onScreen = cover.TileRectOnScreen(tile);
      const ChartViewParams tileView = CellChartPasses::TileView(view, tile.column, tile.row, 256);
      for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{128.0, 64.0}, std::pair{255.0, 255.0}}) {
        const PointD world = view.ScreenToWorld(onScreen.left + x, onScreen.top + y);
        const PointD inTile = tileView.WorldToPixel(world);
        ASSERT_NEAR(inTile.x, x, 1.0) << "round " << round << " tile " << tile.column << "," << tile.row;
        ASSERT_NEAR(inTile.y, y, 1.0) << "round " << round << " tile " << tile.column << "," << tile.row;
      }
    }
  }
}

}  // namespace
}  // namespace Velmar
