#pragma once

// A test fixture holding a presentation library read from its JSON form and a
// painter drawing with it in the day palette.

#include <gtest/gtest.h>

#include <string>

#include "s52/pres_lib.h"
#include "s52/s52_painter.h"
#include "tests/support/painter_support.h"

namespace Velmar::testdata {

class JsonLibraryPainterTest : public ::testing::Test {
 protected:
  // libraryJson must outlive the fixture (a string literal of the test file).
  explicit JsonLibraryPainterTest(const char* libraryJson) : libraryJson_(libraryJson) {}

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(LoadLibraryJson(libraryJson_, lib_, &error)) << error;
    painter_.library = &lib_;
    painter_.SelectPalette(0);
    ASSERT_NE(painter_.colorTable, nullptr);
  }

  PresLib lib_;
  S52Painter painter_;

 private:
  const char* libraryJson_;
};

}  // namespace Velmar::testdata
