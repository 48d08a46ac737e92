/*
 * Checks how the presentation library and its dictionary are found, loaded, shared and dropped
 * again. The loader looks first for compiled-in resources, which the tests replace through
 * overrides, and then for loose files in and above the program folder, which the fixture points at
 * a temporary directory. Library and dictionary are loaded together or not at all, and a
 * successful load also makes the shared symbol and label painters. Before drawing, a painter has
 * to be prepared, which brings its scale, pixel size and palette in line with the display values.
 * As all this state is global, each test must leave it as it was found.
 */
#include "s52/pres_lib_loader.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/module_resource.h"
#include "s52/display_settings.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "s52/s57_dictionary.h"
#include "s52/well_known_symbols.h"
#include "tests/support/painter_support.h"
#include "tests/support/preslib_samples.h"

namespace Velmar {
namespace {

using testdata::ImageCanvas;
using testdata::PixelAt;

// Day and dusk; a few sounding symbols but no "SOUNDGC2".
const char* kLibrary = R"json({
  "version": 7,
  "colors": {"names": ["CHBLK", "CHRED"],
             "tables": [{"palette": 0, "colors": ["0,0,0", "255,0,0"]},
                        {"palette": 1, "colors": ["0,0,0", "100,0,0"]}]},
  "symbols": [
    {"name": "SQUARE01", "pivot": "0,0", "strokes": [{"brush": "255,CHRED", "path": "M-100,-100;L100,-100,100,100,-100,100;Z"}]},
    {"name": "SOUNDG00", "pivot": "0,0", "strokes": [{"pen": "255,CHBLK,1", "path": "M0,0;L100,0"}]},
    {"name": "SOUNDS10", "pivot": "0,0", "strokes": [{"pen": "255,CHBLK,1", "path": "M0,0;L100,0"}]},
    {"name": "SAFCON60", "pivot": "0,0", "strokes": [{"pen": "255,CHBLK,1", "path": "M0,0;L100,0"}]}
  ],
  "linestyles": [], "patterns": []
})json";

// Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failure the
// bytes are still returned and the loading test fails in turn.
std::vector<uint8_t> Pack(const char* json) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(PackPresLib(json, bytes, error)) << error;
  return bytes;
}

// Resource bytes must outlive the registration, so they live for the process.
const std::vector<uint8_t>& LibraryBytes() {
  static const std::vector<uint8_t> bytes = Pack(kLibrary);
  return bytes;
}
const std::vector<uint8_t>& DictionaryBytes() {
  static const std::vector<uint8_t> bytes = testdata::SampleDictionaryBytes();
  return bytes;
}

// A null pointer registers an empty resource, which the loader treats as not compiled in.
void Register(const char* name, const std::vector<uint8_t>* bytes) {
  OverrideModuleResource("VELMAR_RES", name, bytes ? bytes->data() : nullptr, bytes ? bytes->size() : 0);
}

// Replaces a file that is already there. It is closed before returning, so the bytes are on disk
// when the loader opens it.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

class PresLibLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFolder_ = g_programFolder;
    std::string tmpl = ::testing::TempDir() + "painter_loader_XXXXXX";
    // mkdtemp writes the final name into the string itself, so root_ may be built only after this
    // call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl + "/";
    // Two levels below the root, so that "../../" from the program folder leads back to root_,
    // where one test puts its loose files. The closing slash is needed because file names are
    // appended directly.
    g_programFolder = root_ + "a/b/";
    std::filesystem::create_directories(g_programFolder);
    // Both resources are good by default, and a test overrides just the one it wants missing or
    // damaged.
    Register("IDR_VELMAR_PSLB", &LibraryBytes());
    Register("IDR_VELMAR_DICT", &DictionaryBytes());
  }
  void TearDown() override {
    // Must not be left out: initialising keeps whatever is already loaded, so the next test would
    // run on this test's library.
    ShutdownPresentationLibrary();
    Register("IDR_VELMAR_PSLB", nullptr);
    Register("IDR_VELMAR_DICT", nullptr);
    // Settings and scale are global too, and a palette or scale left over would change what later
    // tests see.
    GlobalDisplaySettings() = DisplaySettings{};
    SetDisplayScale(0.2f);
    g_programFolder = savedFolder_;
    // With an error code, remove_all reports a failed clean-up here instead of throwing out of
    // TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string savedFolder_;
  std::string root_;
};

TEST_F(PresLibLoaderTest, LoadsFromTheResourcesAndMakesTheGlobalPainters) {
  InitPresentationLibrary();
  ASSERT_TRUE(PresentationLibraryLoaded());
  ASSERT_NE(LoadedPresLib(), nullptr);
  EXPECT_EQ(LoadedPresLib()->version, 7);
  ASSERT_NE(LoadedDictionary(), nullptr);
  S52Painter* painter = GlobalSymbolPainter();
  ASSERT_NE(painter, nullptr);
  EXPECT_EQ(painter->library, LoadedPresLib());
  EXPECT_EQ(painter->colorTable, LoadedPresLib()->colors.Table(0));
  LabelPainter* label = DefaultLabelPainter();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->fontSize, 12);
  EXPECT_EQ(label->textColor, Color(0, 0, 0, 255));
  EXPECT_FLOAT_EQ(label->scale, DisplayScale());

  const WellKnownSymbols& w = GetWellKnownSymbols();
  EXPECT_EQ(w.settings, &GlobalDisplaySettings());
  // The family tables are indexed by the digit that varies in the name: SOUNDG00 is entry 0,
  // SOUNDS10 entry 1 and SAFCON60 entry 6. Symbols the library lacks are -1, which can't be
  // mistaken for the valid index 0.
  EXPECT_EQ(w.soundgFamily[0], LoadedPresLib()->symbols.Find("SOUNDG00"));
  EXPECT_EQ(w.soundsFamily[1], LoadedPresLib()->symbols.Find("SOUNDS10"));
  EXPECT_EQ(w.safconFamily[6], LoadedPresLib()->symbols.Find("SAFCON60"));
  EXPECT_EQ(w.soundgC2, -1);
  EXPECT_EQ(w.soundsFamily[0], -1);
  EXPECT_EQ(w.depareCode, 42);
  EXPECT_EQ(w.coalneCode, 30);
  EXPECT_EQ(w.drgareCode, 0);

  // A second call keeps what is loaded.
  InitPresentationLibrary();
  // The same pointer shows that the painter was kept and not built anew.
  EXPECT_EQ(GlobalSymbolPainter(), painter);
}

TEST_F(PresLibLoaderTest, FindsLooseFilesInTheGrandparentOfTheProgramFolder) {
  Register("IDR_VELMAR_PSLB", nullptr);
  Register("IDR_VELMAR_DICT", nullptr);
  WriteFile(root_ + "velmar.pslb", LibraryBytes());
  WriteFile(root_ + "velmar.dict", DictionaryBytes());
  // Starts non-empty to show that a successful load clears the message.
  std::string error = "stale";
  EXPECT_TRUE(InitPresentationLibrary(error));
  EXPECT_EQ(error, "");
  EXPECT_TRUE(PresentationLibraryLoaded());
  EXPECT_NE(GlobalSymbolPainter(), nullptr);

  // A damaged loose file is named with the path it was found at.
  ShutdownPresentationLibrary();
  WriteFile(root_ + "velmar.dict", std::vector<uint8_t>{'x'});
  EXPECT_FALSE(InitPresentationLibrary(error));
  // The path is reported as it was put together, with the "../../" left in, so the comparison is
  // with the plain joined string.
  EXPECT_EQ(error, g_programFolder + "../../velmar.dict: damaged or of another version");
}

TEST_F(PresLibLoaderTest, ABadDictionaryFreesTheLoadedLibrary) {
  std::vector<uint8_t> corrupt = DictionaryBytes();
  // Stops here if the sample is too short for the bytes overwritten below.
  ASSERT_GT(corrupt.size(), 20u);
  corrupt[16] = corrupt[17] = corrupt[18] = corrupt[19] = 0;  // the first record's length
  // The override refers to these bytes until it is replaced, and TearDown runs after the test's
  // locals are gone, so the damaged copy has to be static.
  static std::vector<uint8_t> kept;
  kept = corrupt;
  Register("IDR_VELMAR_DICT", &kept);
  std::string error;
  EXPECT_FALSE(InitPresentationLibrary(error));
  EXPECT_EQ(error, "velmar.dict: the compiled-in copy is damaged or of another version");
  EXPECT_FALSE(PresentationLibraryLoaded());
  // The library's own data is good, so these checks show that it isn't kept without its
  // dictionary.
  EXPECT_EQ(LoadedPresLib(), nullptr);
  EXPECT_EQ(LoadedDictionary(), nullptr);
  EXPECT_EQ(GlobalSymbolPainter(), nullptr);

  // No dictionary anywhere fails the same way.
  Register("IDR_VELMAR_DICT", nullptr);
  // No shutdown is needed in between: the failed attempt left nothing loaded, so this call tries
  // again from the start.
  EXPECT_FALSE(InitPresentationLibrary(error));
  EXPECT_EQ(error, "velmar.dict: not compiled in, and not found in the program folder or above it");
  EXPECT_FALSE(PresentationLibraryLoaded());
  EXPECT_EQ(LoadedPresLib(), nullptr);
}

TEST_F(PresLibLoaderTest, ABadResourceIsNotReplacedByTheLooseFile) {
  static const std::vector<uint8_t> garbage{'P', 'S', 'L', 1, 0, 0, 0, 0, 0xFF};
  Register("IDR_VELMAR_PSLB", &garbage);
  // A good copy lies in the program folder itself and would load if the search got that far. A
  // resource that is present but damaged ends the search.
  WriteFile(g_programFolder + "velmar.pslb", LibraryBytes());
  InitPresentationLibrary();
  EXPECT_FALSE(PresentationLibraryLoaded());
  EXPECT_EQ(LoadedPresLib(), nullptr);
}

TEST_F(PresLibLoaderTest, NoLibraryAnywhereLoadsNothing) {
  Register("IDR_VELMAR_PSLB", nullptr);
  InitPresentationLibrary();
  EXPECT_FALSE(PresentationLibraryLoaded());
  EXPECT_EQ(LoadedPresLib(), nullptr);
  EXPECT_EQ(LoadedDictionary(), nullptr);
  S52Painter painter;
  // Without a loaded library the preparation reports failure, so callers must check it before
  // drawing.
  EXPECT_FALSE(PrepareSymbolPainter(painter));
  ShutdownPresentationLibrary();  // safe with nothing loaded
}

TEST_F(PresLibLoaderTest, PreparationFollowsTheDisplayValues) {
  InitPresentationLibrary();
  ASSERT_TRUE(PresentationLibraryLoaded());
  S52Painter painter;
  ASSERT_TRUE(PrepareSymbolPainter(painter));
  EXPECT_EQ(painter.library, LoadedPresLib());
  painter.DrawSymbol(0, 0, 0, 0);
  // The symbol's image is cached even though no canvas has been given to the painter.
  ASSERT_EQ(painter.SymbolCache().size(), 1u);

  // Nothing changed: the cache stays.
  ASSERT_TRUE(PrepareSymbolPainter(painter));
  EXPECT_EQ(painter.SymbolCache().size(), 1u);

  GlobalDisplaySettings().symbolScale = 2.0f;
  ASSERT_TRUE(PrepareSymbolPainter(painter));
  EXPECT_FLOAT_EQ(painter.symbolScale, 2.0f);
  // The dash length grows with the symbol scale and shrinks with the pixel size: 3.6 * 2 / 0.2 =
  // 36 here, and 3.6 * 2 / 0.4 = 18 once the display scale is doubled. The cached image was made
  // for the old scale, so it is dropped.
  EXPECT_EQ(painter.dashLength, 36);
  EXPECT_EQ(painter.SymbolCache().size(), 0u);

  ASSERT_TRUE(SetDisplayScale(0.4f));
  // Zero is refused and the earlier 0.4 stays in force, as the pixel size below shows.
  EXPECT_FALSE(SetDisplayScale(0.0f));
  ASSERT_TRUE(PrepareSymbolPainter(painter));
  EXPECT_FLOAT_EQ(painter.pixelSize, 0.4f);
  EXPECT_EQ(painter.dashLength, 18);

  GlobalDisplaySettings().palette = 2;  // no night table: day
  ASSERT_TRUE(PrepareSymbolPainter(painter));
  EXPECT_EQ(painter.colorTable, LoadedPresLib()->colors.Table(0));
}

TEST_F(PresLibLoaderTest, DisplaySettingsChangeRedrawsTheSharedCachesInTheNewPalette) {
  InitPresentationLibrary();
  S52Painter* painter = GlobalSymbolPainter();
  ASSERT_NE(painter, nullptr);
  const int32_t square = LoadedPresLib()->symbols.Find("SQUARE01");
  {
    ImageCanvas target(20, 20);
    ASSERT_TRUE(PrepareSymbolPainter(*painter));
    painter->Begin(&target.canvas);
    painter->DrawSymbol(square, 10, 10, 0);
    target.Finish();
    EXPECT_EQ(PixelAt(target.image, 10, 10), Color(255, 0, 0, 255));
  }
  // Remembered so that the end of the test can tell one new rendering from several.
  const uint64_t rendered = painter->stats.imagesRendered;
  // The new palette is set and the caches are emptied within one change, so no image in the old
  // red remains for the next drawing.
  RunDisplaySettingsChange([] {
    GlobalDisplaySettings().palette = 1;
    ClearSharedSymbolCaches();
  });
  EXPECT_EQ(painter->SymbolCache().size(), 0u);
  {
    ImageCanvas target(20, 20);
    // The setting alone doesn't reach the painter: this call switches it to the dusk table, where
    // CHRED is 100,0,0.
    ASSERT_TRUE(PrepareSymbolPainter(*painter));
    painter->Begin(&target.canvas);
    painter->DrawSymbol(square, 10, 10, 0);
    target.Finish();
    EXPECT_EQ(PixelAt(target.image, 10, 10), Color(100, 0, 0, 255));
  }
  // One more image than before: the square was rendered again once, for the new palette.
  EXPECT_EQ(painter->stats.imagesRendered, rendered + 1);
  painter->End();
}

}  // namespace
}  // namespace Velmar
