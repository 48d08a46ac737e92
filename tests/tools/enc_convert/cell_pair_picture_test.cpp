// A detailed cell over a coarser one, both converted from the real cell
// US4MD81M (the detailed in its place, the coarser twice its size about the
// same centre, as the district's cells are made), drawn as the program
// draws them: a detailed cell that does not open leaves the coarser chart
// showing in its place, never a hole.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chart/chart_catalog.h"
#include "chart/chart_index_writer.h"
#include "core/chart_view_params.h"
#include "core/engine_state.h"
#include "core/file_util.h"
#include "core/mercator.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/image_canvas.h"
#include "s52/picture_difference.h"
#include "s52/s57_dictionary.h"
#include "tests/chart/chart_files_support.h"
#include "tests/support/another_user.h"
#include "tests/support/painter_support.h"
#include "tests/support/temp_folder.h"
#include "tools/enc_convert/chart_home.h"
#include "tools/enc_convert/enc_converter.h"
#include "tools/enc_convert/s52_lookup_table.h"
#include "tools/enc_convert/s57_cell.h"
#include "view/cell_chart_passes.h"
#include "view/chart.h"
#include "view/chart_passes.h"
#include "view/chart_renderer.h"
#include "view/tile_cache.h"
#include "view/tile_cover.h"

namespace Velmar {
namespace {

const std::string kCellPath = std::string(PELORIN_SOURCE_DIR) + "/tests/data/US4MD81M/US4MD81M.000";

// Where the view looks: inside the detailed cell, off its centre, where
// the coarser cell shows land of other ground.
constexpr double kViewLon = -76.44, kViewLat = 38.98;
constexpr double kScale = 60000;
constexpr int32_t kWidth = 320, kHeight = 240;
// The share of the chart that may differ from the coarser cell's alone.
constexpr double kMostDiffering = 0.05;

// The classes kept of the real cell: what its chart at 1:60 000 is mostly
// made of, so that the two cells convert and draw quickly.
bool Kept(const std::string& objectClass) {
  for (const char* kept : {"M_COVR", "DEPARE", "LNDARE", "DEPCNT", "COALNE", "SLCONS", "BUAARE", "DRGARE"}) {
    if (objectClass == kept) return true;
  }
  return false;
}

class CellPairPictureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pair_ = new Pair;
    std::string why;
    ASSERT_TRUE(LoadCompiledInTables(pair_->lib, pair_->dict, pair_->lookups, why)) << why;
    S57Cell real;
    ASSERT_TRUE(ReadS57Cell(kCellPath, real, why)) << why;
    std::erase_if(real.features, [](const S57Cell::Feature& f) { return !Kept(f.objectClass); });
    const RectD box = ChartHome::EntryOf(real).boxM;
    const double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    S57Cell coarse = real;
    coarse.Move(cx, cy, cx, cy, 2);
    coarse.name = "US3MD81C";
    coarse.intendedUsage = 3;
    coarse.compilationScale = 160000;
    real.name = "US4MD81D";
    for (S57Cell* cell : {&coarse, &real}) {
      std::vector<uint8_t>& bytes = pair_->bytes[cell->name];
      ASSERT_TRUE(EncConverter(pair_->dict, pair_->lib, pair_->lookups).Convert(*cell, bytes, why, nullptr)) << why;
      pair_->entries[cell->name] = ChartHome::EntryOf(*cell);
    }
  }
  static void TearDownTestSuite() {
    delete pair_;
    pair_ = nullptr;
  }

  void SetUp() override {
    programFolder_ = g_programFolder;
    g_programFolder = std::string(PELORIN_SOURCE_DIR) + "/resources/";
    InitPresentationLibrary();
    ASSERT_TRUE(PresentationLibraryLoaded());
    SetChartFileSource(&files_);
    SetTileSize(128);
    g_tileCache = new TileCache();
    SetChartPasses(std::make_shared<CellChartPasses>());
  }
  void TearDown() override {
    SetChartPasses(nullptr);
    delete g_tileCache;
    g_tileCache = nullptr;
    SetTileSize(256);
    ChartCatalog::Instance().Clear();
    ChartCatalog::Instance().SetDataFolder("");
    SetChartFileSource(nullptr);
    ShutdownPresentationLibrary();
    g_programFolder = programFolder_;
  }

  // Places the named cells into a data folder of their own as the converter
  // does (the catalogue keeping their coverage); returns the folder.
  std::string Home(const std::vector<std::string>& names) {
    homes_.push_back(std::make_unique<testdata::TempFolder>("pelorin-pair"));
    const std::string data = homes_.back()->File("data");
    for (const std::string& name : names) {
      std::vector<std::string> written;
      std::string why;
      EXPECT_TRUE(ChartHome::WriteDataFolder(data, pair_->entries.at(name), pair_->bytes.at(name), {}, FeatureMask{},
                                             written, why))
          << why;
      for (const std::string& file : written) files_.List(file, true);
    }
    return data;
  }

  // The chart of the view over the folder's catalogue, tiles and view pass,
  // as the renderer composes them; as at a start, nothing is open before.
  static std::vector<uint8_t> Picture(const std::string& data) {
    ChartCatalog& catalog = ChartCatalog::Instance();
    catalog.Clear();
    catalog.SetDataFolder(data);
    std::string why;
    EXPECT_TRUE(catalog.LoadCatalog(&why)) << why;
    g_tileCache->Clear();
    ChartViewParams view;
    view.viewportWidth = kWidth;
    view.viewportHeight = kHeight;
    double x = 0, y = 0;
    Mercator::Wgs84().Forward(kViewLon, kViewLat, x, y);
    view.CenterOnWorldPoint(x, y);
    ZoomToScaleDenominator(view, kScale, DisplayScale(), Mercator::Wgs84());
    view.CenterOnWorldPoint(x, y);
    Chart chart(kWidth, kHeight);
    chart.ChangeView([&view](ChartViewParams& v) { v.CopyView(view); });
    chart.SetActive(true);
    std::vector<TilePosition> missing;
    ImageCanvas tileSurface;
    TileCover cover;
    for (int step = 0; step < 20 && chart.renderer->NeedsRender(); ++step) {
      chart.renderer->Render(missing, tileSurface, cover);
    }
    testdata::ImageCanvas painted(kWidth, kHeight);
    chart.Paint(&painted.canvas);
    painted.Finish();
    chart.SetActive(false);
    ImageLock lock;
    if (!lock.Lock(&painted.image)) return {};
    return std::vector<uint8_t>(lock.data, lock.data + size_t(kHeight) * lock.stride);
  }

  static double DifferingShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1;
    const int32_t stride = int32_t(a.size() / kHeight);
    const PictureDifference d = ComparePictures(a.data(), stride, b.data(), stride, kWidth, kHeight, 48);
    return double(d.differing) / (double(kWidth) * kHeight);
  }

  struct Pair {
    PresLib lib;
    S57Dictionary dict;
    S52LookupTable lookups;
    std::map<std::string, std::vector<uint8_t>> bytes;
    std::map<std::string, CellEntry> entries;
  };
  static Pair* pair_;
  std::string programFolder_;
  testdata::FakeChartFiles files_;
  std::vector<std::unique_ptr<testdata::TempFolder>> homes_;
};

CellPairPictureTest::Pair* CellPairPictureTest::pair_ = nullptr;

// The view inside the detailed cell at 1:60 000: with the detailed cell's
// file cut in half, deleted while the catalogue lists it, or unreadable to
// the user, the chart is the coarser cell's, within 5 % of a home of the
// coarser cell alone; whole, the detailed cell is what shows.
TEST_F(CellPairPictureTest, ADetailedCellThatDoesNotOpenLeavesTheCoarserChartShowing) {
  const std::vector<uint8_t> coarseAlone = Picture(Home({"US3MD81C"}));
  const std::string data = Home({"US3MD81C", "US4MD81D"});
  const std::vector<uint8_t> whole = Picture(data);
  ASSERT_FALSE(coarseAlone.empty());
  EXPECT_GT(DifferingShare(whole, coarseAlone), 0.25) << "the detailed cell shows other ground";
  const std::string cell = data + "/US4MD81D.vec";
  std::vector<uint8_t> bytes;
  std::string why;
  ASSERT_EQ(ReadFileBytes(cell, kAnySize, bytes, why), FileReadResult::kRead) << why;
  enum Spoil { kCut, kDeleted, kUnreadable };
  for (const Spoil spoil : {kCut, kDeleted, kUnreadable}) {
    SCOPED_TRACE("spoil " + std::to_string(spoil));
    switch (spoil) {
      case kCut: std::filesystem::resize_file(cell, bytes.size() / 2); break;
      case kDeleted: std::filesystem::remove(cell); break;
      case kUnreadable: ASSERT_EQ(::chmod(cell.c_str(), 0), 0); break;
    }
    testing::internal::CaptureStderr();
    double share = 1;
    const bool drawn = testdata::AsAnotherUser(std::filesystem::path(data).parent_path().string(), [&] {
      share = DifferingShare(Picture(data), coarseAlone);
      return share <= kMostDiffering;
    });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(drawn) << share << "\n" << log;
    EXPECT_NE(log.find("chart cell skipped: " + cell), std::string::npos) << log;
    std::filesystem::remove(cell);
    ASSERT_TRUE(ChartIndexWriter::WriteFile(cell, bytes, why)) << why;
  }
  EXPECT_LT(DifferingShare(Picture(data), whole), kMostDiffering) << "mended, the detailed cell shows again";
}

}  // namespace
}  // namespace Velmar
