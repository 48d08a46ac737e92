/*
 * Checks the symbols, sector arcs and text descriptions made for lights. Two helpers load a point
 * light from its attributes and run CsLights or CsLitdsn, so a case is just attributes and the
 * expected text. Other lights at the same position come in as a context record of sector limits
 * and affect arc radius and flare angle. The remaining tests cover extreme numbers, locales with a
 * decimal comma and an environment without a dictionary.
 */
#include <clocale>
#include <string>

#include "core/geodesy.h"
#include "tests/chart/cs_test_support.h"

namespace Velmar::testdata {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

class CsLightsTest : public CsTest {
 protected:
  std::string Lights(const Attributes& attributes, std::shared_ptr<const CellGeometry> context = nullptr) {
    Load({1, attributes, std::move(context)});
    InstList list;
    CsLights(list);
    return Text(list);
  }
  std::string Description(const Attributes& attributes) {
    Load({1, attributes});
    // The leftover text shows that CsLitdsn replaces its output; cases that expect an empty
    // description depend on this.
    std::string text = "stale";
    CsLitdsn(text);
    return text;
  }
  // Each item is the sector start and end of a light at the same position, and kUnsetValue in both
  // stands for one without sectors.
  static std::shared_ptr<CellGeometryKind2> Shared(std::vector<CellGeometryKind2::Item> items) {
    auto r = std::make_shared<CellGeometryKind2>();
    r->items = std::move(items);
    return r;
  }
};

TEST_F(CsLightsTest, FlaresSectorsAndDirections) {
  // A sector crossing north has 360 added to its end, so 350 to 10 becomes 350 to 370, and 0 to
  // 360 counts as all round and gets a flare. The range is 9 when VALNMR is missing, and 1e300 is
  // held at the largest float. LITVIS 7 turns the arc colour to CHBLK.
  const std::pair<Attributes, const char*> cases[] = {
      {{}, "SYD(LITDEF11,135);TX('LITDSN',3,2,2,0,CHBLK,DEPMD)"},
      {{{"COLOUR", ""}}, "SYD(LITDEF11,135);TX('LITDSN',3,2,2,0,CHBLK,DEPMD)"},
      {{{"COLOUR", "1,3"}}, "SYD(LIGHTS11,135);TX('LITDSN',3,2,2,0,CHBLK,DEPMD)"},
      {{{"COLOUR", "4"}}, "SYD(LIGHTS12,135);TX('LITDSN',3,2,2,0,CHBLK,DEPMD)"},
      {{{"SECTR1", "10"}, {"SECTR2", "20"}}, "SEC(9,10,20,20,CHMGD)"},
      {{{"COLOUR", "1,3"}, {"SECTR1", "10"}, {"SECTR2", "20"}, {"VALNMR", "12"}}, "SEC(12,10,20,20,LITRD)"},
      {{{"COLOUR", "1"}, {"SECTR1", "350"}, {"SECTR2", "10"}}, "SEC(9,350,370,20,LITYW)"},
      {{{"COLOUR", "1"}, {"SECTR1", "350"}, {"SECTR2", "10"}, {"LITVIS", "7"}}, "SEC(9,350,370,20,CHBLK)"},
      {{{"COLOUR", "1"}, {"SECTR1", "0"}, {"SECTR2", "360"}}, "SYD(LIGHTS13,135);TX('LITDSN',3,3,0,0,CHBLK,DEPMD)"},
      {{{"CATLIT", "1"}, {"ORIENT", "45"}, {"COLOUR", "1"}},
       "DIR(9,45);SYA(LIGHTS13,ORIENT);TE('%03.0lf deg',3,3,3,1,CHBLK,DEPMD);TX('LITDSN',3,2,2,0,CHBLK,DEPMD)"},
      {{{"CATLIT", "16"}, {"COLOUR", "1"}}, "SY(QUESMRK1);TX('LITDSN',3,2,2,0,CHBLK,DEPMD)"},
      {{{"CATLIT", "8"}, {"COLOUR", "1"}}, "SY(LIGHTS82)"},
      {{{"CATLIT", "9"}, {"COLOUR", "1"}}, "SY(LIGHTS81)"},
      {{{"SECTR1", "10"}, {"SECTR2", "20"}, {"VALNMR", "1e300"}}, "SEC(3.40282e+38,10,20,20,CHMGD)"},
  };
  for (const auto& [attributes, expected] : cases) EXPECT_EQ(Lights(attributes), expected);
}

TEST_F(CsLightsTest, SharedPositionChoosesArcRadiusAndFlareAngle) {
  // The sector 90 to 120 lies inside the other light's 0 to 180, so its arc moves out from 20 to
  // 25. The wider sector below keeps 20, which holds the two arcs apart.
  const Attributes inner = {{"COLOUR", "3"}, {"SECTR1", "90"}, {"SECTR2", "120"}};
  EXPECT_EQ(Lights(inner, Shared({{0, 180}})), "SEC(9,90,120,25,LITRD)");
  const Attributes outer = {{"COLOUR", "3"}, {"SECTR1", "0"}, {"SECTR2", "180"}};
  EXPECT_EQ(Lights(outer, Shared({{90, 120}})), "SEC(9,0,180,20,LITRD)");

  // Beside another all-round light, colour 1 turns its flare to 45 degrees and shifts its text,
  // while colour 3 stays at 135, so the two do not overlap.
  const auto allRound = Shared({{kUnsetValue, kUnsetValue}});
  EXPECT_EQ(Lights({{"COLOUR", "1"}}, allRound), "SYD(LIGHTS13,45);TX('LITDSN',3,1,2,-1,CHBLK,DEPMD)");
  EXPECT_EQ(Lights({{"COLOUR", "3"}}, allRound), "SYD(LIGHTS11,135);TX('LITDSN',3,2,2,0,CHBLK,DEPMD)");
}

TEST_F(CsLightsTest, Descriptions) {
  // For LITCHR 25 the groups are split over both parts: (6)(1) becomes Q(6)+LFl(1). Empty groups,
  // a trailing x, unknown codes, a zero period and values that are not finite add nothing. 3e9 is
  // beyond a 32-bit integer but must still be printed in full.
  const std::pair<Attributes, const char*> cases[] = {
      {{{"LITCHR", "2"},
        {"SIGGRP", "(3)"},
        {"COLOUR", "1"},
        {"SIGPER", "10"},
        {"HEIGHT", "12.5"},
        {"VALNMR", "15"},
        {"STATUS", "2"}},
       "Fl(3)W 10s12.5m15M (occas)"},
      {{{"CATLIT", "1"}, {"LITCHR", "7"}, {"COLOUR", "3,4"}}, "Dir IsoRG"},
      {{{"LITCHR", "25"}, {"SIGGRP", "(6)(1)"}}, "Q(6)+LFl(1)"},
      {{{"LITCHR", "25"}}, "Q+LFl"},
      {{{"LITCHR", "25"}, {"SIGGRP", "()(1)"}}, "Q+LFl(1)"},
      {{{"LITCHR", "2"}, {"SIGGRP", "(2)(1)x"}}, "Fl(2)(1)"},
      {{{"LITCHR", "2"}, {"SIGGRP", "()"}}, "Fl"},
      {{{"SIGPER", "2.5"}}, "2.5s"},
      {{{"SIGPER", "0"}}, ""},
      {{{"CATLIT", "6"}, {"STATUS", "7,11"}}, "Aero (temp) (exting)"},
      {{{"VALNMR", "3e9"}}, "3000000000M"},
      {{{"VALNMR", "2147483647"}}, "2147483647M"},
      {{{"VALNMR", "inf"}, {"SIGPER", "nan"}}, ""},
      {{{"LITCHR", "99"}, {"COLOUR", "12"}}, ""},
  };
  for (const auto& [attributes, expected] : cases) EXPECT_EQ(Description(attributes), expected);
}

TEST_F(CsLightsTest, HugeNumbersStayBounded) {
  // Written out, 1e300 has 301 digits, so two of them would exceed the 512 characters allowed
  // here. The leading 10 shows that the front of the number is kept.
  const std::string text = Description({{"VALNMR", "1e300"}, {"HEIGHT", "1e300"}});
  EXPECT_LE(text.size(), 2u * 256);
  EXPECT_EQ(text.substr(0, 2), "10");
}

TEST_F(CsLightsTest, NumbersUseDecimalPointInAnyLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // The string is copied because later setlocale calls may overwrite the one returned.
  const std::string saved = previous ? previous : "C";
  // The second locale is tried only if the first is missing. When both fail the locale is
  // unchanged, so skipping needs no restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma";
  }
  const std::string text = Description({{"HEIGHT", "12.5"}});
  // The locale is global to the process, so it is put back before the check; a locale-aware
  // conversion would have given 12,5m.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(text, "12.5m");
}

TEST_F(CsLightsTest, NothingWithoutDictionary) {
  CsEnvironment bare = fixture.environment;
  bare.dictionary = nullptr;
  UseCsEnvironment(&bare);
  EXPECT_EQ(Lights({{"COLOUR", "1"}}), "");
  // An empty result here means the leftover text is cleared even when there is no dictionary.
  EXPECT_EQ(Description({{"LITCHR", "2"}}), "");
}

}  // namespace
}  // namespace Velmar::testdata
