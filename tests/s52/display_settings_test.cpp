/*
 * Checks that the global display settings act on the global symbol and label painters as soon as a
 * setter returns. The fixture puts sample library and dictionary bytes in place of the module
 * resources, initialises the settings and then the presentation library, and each test reads the
 * painters' fields straight after a change. All of this state is global, so TearDown puts it back
 * for the tests that follow.
 */
#include "s52/display_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "core/module_resource.h"
#include "s52/label_painter.h"
#include "s52/pres_lib.h"
#include "s52/pres_lib_loader.h"
#include "s52/s52_painter.h"
#include "tests/support/preslib_samples.h"
#include "tests/support/temp_folder.h"

namespace Velmar {
namespace {

// The sample presentation library loaded as the global one, so that the
// setters reach the global painters.
class DisplaySettingsPainterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFolder_ = g_programFolder;
    g_programFolder = folder_.path() + "/";
    OverrideModuleResource("VELMAR_RES", "IDR_VELMAR_PSLB", library_.data(), library_.size());
    OverrideModuleResource("VELMAR_RES", "IDR_VELMAR_DICT", dictionary_.data(), dictionary_.size());
    InitDisplaySettings();
    InitPresentationLibrary();
    ASSERT_TRUE(PresentationLibraryLoaded());
  }
  // The overrides were given pointers into library_ and dictionary_, so they are withdrawn here,
  // while those members still exist.
  void TearDown() override {
    ShutdownPresentationLibrary();
    OverrideModuleResource("VELMAR_RES", "IDR_VELMAR_PSLB", nullptr, 0);
    OverrideModuleResource("VELMAR_RES", "IDR_VELMAR_DICT", nullptr, 0);
    InitDisplaySettings();
    SetDisplayScale(0.2f);
    g_programFolder = savedFolder_;
  }

  testdata::TempFolder folder_;
  std::string savedFolder_;
  std::vector<uint8_t> library_ = testdata::SamplePresLibBytes();
  std::vector<uint8_t> dictionary_ = testdata::SampleDictionaryBytes();
};

TEST_F(DisplaySettingsPainterTest, BackgroundColourFollowsThePalette) {
  // The reference is taken once and never reassigned, so the second Get() shows that a named
  // colour follows the active palette.
  NamedColor& background = GlobalDisplaySettings().backgroundColor;
  EXPECT_EQ(background.Get(), Color(171, 192, 177, 255));
  ASSERT_TRUE(SetChartPalette(1));
  EXPECT_EQ(GlobalSymbolPainter()->colorTable, LoadedPresLib()->colors.Table(1));
  EXPECT_EQ(background.Get(), Color(56, 61, 55, 255));

  // An unknown name yields a default Color, not an error.
  NamedColor missing = NamedColor::ByName("NOSUCH");
  EXPECT_EQ(missing.Get(), Color());
  NamedColor fixed = NamedColor::Fixed(Color(1, 2, 3, 4));
  EXPECT_EQ(fixed.Get(), Color(1, 2, 3, 4));
}

TEST_F(DisplaySettingsPainterTest, PixelSizeAndSymbolScaleReachThePaintersInTheChange) {
  S52Painter* painter = GlobalSymbolPainter();
  ASSERT_TRUE(SetDisplayScale(0.4f));
  EXPECT_FLOAT_EQ(painter->pixelSize, 0.4f);
  EXPECT_EQ(painter->dashLength, 9);  // ceil(3.6 / 0.4)
  EXPECT_FLOAT_EQ(DefaultLabelPainter()->scale, 0.4f);

  ASSERT_TRUE(SetSymbolScale(2));
  EXPECT_FLOAT_EQ(painter->symbolScale, 2.0f);
  // The symbol scale multiplies the dash: 3.6 * 2 / 0.4 = 18.
  EXPECT_EQ(painter->dashLength, 18);
}

}  // namespace
}  // namespace Velmar
