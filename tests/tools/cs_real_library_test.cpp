// The names the conditional symbology procedures use must all be in the
// presentation library the program carries, and its digit families must lie
// in consecutive indices, or charts lose symbols without a word.
#include <gtest/gtest.h>

#include <string>

#include "core/module_resource.h"
#include "core/reader.h"
#include "s52/pres_lib.h"
#include "tests/support/cs_fixture.h"

namespace Velmar::testdata {
namespace {

bool LoadCarriedLibrary(PresLib& lib) {
  ResourceView view;
  if (!LoadModuleResource(u"", u"IDR_VELMAR_PSLB", u"VELMAR_RES", view)) return false;
  MemReader reader(view.data, view.size);
  return lib.Read(&reader);
}

TEST(CsRealLibraryTest, EveryNameTheProceduresUseIsCarried) {
  PresLib real;
  ASSERT_TRUE(LoadCarriedLibrary(real));
  const CsFixtureLibrary fixture;
  for (const auto& s : fixture.lib.symbols.items) {
    if (s->name == "DEFSYM01" || s->name.rfind("TOPMAR", 0) == 0) continue;  // filler and the full TOPMAR range
    EXPECT_GE(real.symbols.Find(s->name), 0) << s->name;
  }
  for (const auto& s : fixture.lib.linestyles.items) EXPECT_GE(real.linestyles.Find(s->name), 0) << s->name;
  for (const auto& s : fixture.lib.patterns.items) EXPECT_GE(real.patterns.Find(s->name), 0) << s->name;
  for (const std::string& colour : fixture.lib.colors.names) EXPECT_GE(real.colors.IndexOf(colour), 0) << colour;
  for (const char* topmark : {"TOPMAR02", "TOPMAR14", "TOPMAR22", "TOPMAR65", "TOPMAR85", "TOPMAR89"}) {
    EXPECT_GE(real.symbols.Find(topmark), 0) << topmark;
  }
}

TEST(CsRealLibraryTest, DigitFamiliesAreConsecutive) {
  PresLib real;
  ASSERT_TRUE(LoadCarriedLibrary(real));
  for (const std::string set :
       {"SOUNDS0", "SOUNDS1", "SOUNDS2", "SOUNDS3", "SOUNDS4", "SOUNDS5", "SOUNDG0", "SOUNDG1", "SOUNDG2", "SOUNDG3",
        "SOUNDG4", "SOUNDG5", "SAFCON0", "SAFCON1", "SAFCON2", "SAFCON5", "SAFCON6"}) {
    const int32_t first = real.symbols.Find(set + "0");
    ASSERT_GE(first, 0) << set;
    for (int d = 1; d <= 9; ++d) EXPECT_EQ(real.symbols.Find(set + std::to_string(d)), first + d) << set << d;
  }
}

}  // namespace
}  // namespace Velmar::testdata
