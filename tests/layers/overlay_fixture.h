#pragma once

// What the route, mark, notice and correction layer tests share: a north-up
// view of 1000 x 1000 pixels in which world metre (x, y) lies at pixel
// (x / 100, 1000 - y / 100) at the default 100 m a pixel, the sample
// presentation library, and style tables loaded with it.

#include <gtest/gtest.h>

#include <string>

#include "core/chart_view_params.h"
#include "layers/overlay_sink.h"
#include "layers/symbol_table.h"
#include "s52/pres_lib.h"
#include "tests/support/painter_support.h"
#include "tests/support/preslib_samples.h"

namespace Velmar::testdata {

// A view of metresPerPixel metres a pixel with world (0, 0) at the bottom
// left corner of a 1000 x 1000 viewport.
inline ChartViewParams OverlayTestView(double metresPerPixel = 100) {
  ChartViewParams view;
  view.viewportX = 0;
  view.viewportY = 0;
  view.viewportWidth = 1000;
  view.viewportHeight = 1000;
  view.scalePxPerM = 1.0 / metresPerPixel;
  view.offsetXPx = 0;
  view.offsetYPx = 1000;
  return view;
}

class OverlayLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadLibraryJson(SamplePresLibJson(), lib_, &error)) << error;
    day_ = lib_.colors.Table(0);
    ASSERT_NE(day_, nullptr);
  }

  // Loads a style table of the kind from JSON with the sample library.
  void LoadStyles(SymbolTable& table, const char* json) { ASSERT_TRUE(table.Load(json, &lib_)); }

  Color Day(const char* token) const { return *day_->Find(token); }

  PresLib lib_;
  const ColorTable* day_ = nullptr;
  ChartViewParams view_ = OverlayTestView();
  OverlayRecorder sink_;
};

}  // namespace Velmar::testdata
