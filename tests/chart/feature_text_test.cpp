/*
 * Checks how feature attributes decide whether a feature is shown and what its labels say. Load
 * packs attributes into a record in memory and has CellFeature parse it, so most tests need no
 * cell file; the fixture supplies the dictionary that links acronyms to attribute codes. From
 * there the tests go through date parsing and date limits, attribute texts with their national
 * variants, and the filling of TE formats. One test also runs a drawing pass, which shares the
 * global g_cellRecords.feature with the test.
 */
#include "chart/feature_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "chart/cell_feature.h"
#include "chart/cell_layout.h"
#include "chart/s57_draw.h"
#include "chart/vec_file.h"
#include "s52/display_settings.h"
#include "s52/inst.h"
#include "tests/chart/draw_test_support.h"

namespace Velmar {
namespace {

using namespace testdata;
using Attributes = std::vector<std::pair<int32_t, std::string>>;

// Loads a feature record holding these attributes.
void Load(CellFeature& f, const Attributes& attributes) {
  using namespace CellLayout;
  // The layout is 8 zero bytes, a 16-bit attribute count, then for each attribute a 32-bit code, a
  // 16-bit length and the text without a terminator, and last two 16-bit zeros. A single HEIGHT of
  // "12.5" takes 8 + 2 + 4 + 2 + 4 + 4 = 24 bytes.
  std::vector<uint8_t> r(8, 0);
  AppendU16(r, static_cast<uint16_t>(attributes.size()));
  for (const auto& [code, text] : attributes) {
    AppendI32(r, code);
    AppendU16(r, static_cast<uint16_t>(text.size()));
    r.insert(r.end(), text.begin(), text.end());
  }
  AppendU16(r, 0);
  AppendU16(r, 0);
  std::memcpy(f.Buffer(int32_t(r.size())), r.data(), r.size());
  // A failed ASSERT leaves only this function; the caller carries on with the record as it is.
  ASSERT_TRUE(f.Parse(int32_t(r.size())));
}

class FeatureTextTest : public ::testing::Test {
 protected:
  void SetUp() override { FillDrawDictionary(dictionary_); }

  bool OutOfDate(const Attributes& attributes, S57Date reference) {
    Load(feature_, attributes);
    return IsFeatureOutOfDate(feature_, &dictionary_, reference);
  }

  // The empty last member of the source means that no light description is available here.
  std::string Text(const Attributes& attributes, const char* acronym, bool national = true) {
    Load(feature_, attributes);
    FeatureTextSource source{&feature_, &dictionary_, national, {}};
    std::string out;
    FeatureText(source, acronym, out);
    return out;
  }

  S57Dictionary dictionary_;
  CellFeature feature_;
};

TEST_F(FeatureTextTest, DatesReadOnlyTheirThreeForms) {
  struct Case {
    const char* text;
    bool ok;
    S57Date date;
  } cases[] = {
      {"20240301", true, {2024, 3, 1}},
      {"--0401", true, {0, 4, 1}},
      {"--11", true, {0, 11, 0}},
      {"2024031", false, {}},
      {"2024-03-01", false, {}},
      {"2024AB01", false, {}},
      {"0401", false, {}},
      {"", false, {}},
      {"--04-1", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts from values no case expects, so a part the text lacks must be written as 0: "--11"
    // gives year 0, month 11, day 0.
    S57Date d{9, 9, 9};
    EXPECT_EQ(ParseS57Date(c.text, d), c.ok);
    if (c.ok) {
      EXPECT_EQ(d.year, c.date.year);
      EXPECT_EQ(d.month, c.date.month);
      EXPECT_EQ(d.day, c.date.day);
    }
  }
}

TEST_F(FeatureTextTest, DatedAndPeriodicLimitsAreInclusive) {
  struct Case {
    Attributes attributes;
    S57Date reference;
    bool out;
  };
  // Periodic limits compare month and day only, so the spring season holds in 2031 as well.
  const Attributes spring = {{kPersta, "--0401"}, {kPerend, "--1031"}};
  // The start lies after the end, so the season wraps: 10 December is past the start and 20
  // February before the end, while 15 June is neither. Without a day, the end covers its whole
  // month: 31 March is in, 1 April out.
  const Attributes winter = {{kPersta, "--11"}, {kPerend, "--03"}};
  // Where both kinds of limit are given, both must hold: 1 September 2020 lies within the dated
  // year but after the June to August season.
  const Case cases[] = {
      {{{kDatsta, "20240301"}}, {2024, 3, 1}, false},
      {{{kDatsta, "20240301"}}, {2024, 2, 29}, true},
      {{{kDatsta, "20240301"}}, {2023, 12, 31}, true},
      {{{kDatend, "20240301"}}, {2024, 3, 1}, false},
      {{{kDatend, "20240301"}}, {2024, 3, 2}, true},
      {{{kDatend, "20240301"}}, {2025, 1, 1}, true},
      {spring, {2024, 4, 1}, false},
      {spring, {2031, 10, 31}, false},
      {spring, {2024, 7, 15}, false},
      {spring, {2024, 3, 31}, true},
      {spring, {2024, 11, 1}, true},
      // A winter season over the turn of the year.
      {winter, {2024, 12, 10}, false},
      {winter, {2025, 2, 20}, false},
      {winter, {2024, 11, 1}, false},
      {winter, {2025, 3, 31}, false},
      {winter, {2024, 6, 15}, true},
      {winter, {2025, 4, 1}, true},
      {{{kPersta, "--1215"}, {kPerend, "--0110"}}, {2024, 12, 14}, true},
      {{{kPersta, "--1215"}, {kPerend, "--0110"}}, {2025, 1, 10}, false},
      // Malformed or empty dates are ignored.
      {{{kDatsta, "2024031"}}, {2000, 1, 1}, false},
      {{{kDatsta, "2024-03-01"}}, {2000, 1, 1}, false},
      {{{kDatend, ""}}, {2999, 1, 1}, false},
      {{{kDatsta, "20200101"}, {kDatend, "20201231"}, {kPersta, "--06"}, {kPerend, "--08"}}, {2020, 7, 1}, false},
      {{{kDatsta, "20200101"}, {kDatend, "20201231"}, {kPersta, "--06"}, {kPerend, "--08"}}, {2020, 9, 1}, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(OutOfDate(cases[i].attributes, cases[i].reference), cases[i].out);
  }
  // With a dictionary, a start in 2999 would put this feature out of date in 2024.
  Load(feature_, {{kDatsta, "29990101"}});
  EXPECT_FALSE(IsFeatureOutOfDate(feature_, nullptr, {2024, 1, 1}));  // no dictionary
}

TEST_F(FeatureTextTest, TheReferenceDateIsTheSettingsDateInUtc) {
  S57Date d;
  ASSERT_TRUE(ReferenceDate(1709294400, d));  // 2024-03-01 12:00 UTC
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 1);

  DisplaySettings settings;
  settings.displayDate = 1709208000;  // 2024-02-29
  S57Draw pass;
  pass.UseDictionary(&dictionary_);
  pass.UseSettings(&settings);
  // The pass has no cell yet. With loaded set to true it takes the shared record as it stands, and
  // the offset 1 is not read.
  Load(g_cellRecords.feature, {{kDatsta, "20240301"}});
  bool loaded = true;
  EXPECT_TRUE(pass.IsOutOfDate(1, loaded));
  // The pass keeps a pointer to the settings, so the new date counts without another UseSettings.
  settings.displayDate = 1709294400;
  EXPECT_FALSE(pass.IsOutOfDate(1, loaded));
  // A record that cannot be loaded is not drawn; without a dictionary
  // nothing is out of date.
  loaded = false;
  // The flag turns true even though nothing could be read, whereas without a dictionary the pass
  // returns before it tries to load.
  EXPECT_TRUE(pass.IsOutOfDate(1, loaded));
  EXPECT_TRUE(loaded);
  pass.UseDictionary(nullptr);
  loaded = false;
  EXPECT_FALSE(pass.IsOutOfDate(1, loaded));
  EXPECT_FALSE(loaded);

  // The record is read from the current cell when it is not loaded yet.
  CellWriter w(PlainCellOptions());
  CellWriter::Feature f;
  f.attributes = {{kDatend, "20240229"}};
  w.AddFeature(w.AddGroup(17, 1), std::move(f));
  CellFiles files;
  VECFile cell;
  ASSERT_TRUE(files.Open(w, cell));
  pass.UseDictionary(&dictionary_);
  pass.cell = &cell;
  // Empties the shared record, so the date has to come from the file. Its DATEND, 29 February, is
  // one day before the settings date of 1 March.
  g_cellRecords.feature.Reset();
  loaded = false;
  EXPECT_TRUE(pass.IsOutOfDate(int32_t(GroupFeatures(cell, 0).at(0).featureOffset), loaded));
  EXPECT_TRUE(loaded);
}

// Each code is replaced on its own and the commas stay, so an unknown code leaves an empty word:
// "4,99" becomes "sand,".
TEST_F(FeatureTextTest, NatsurCodesBecomeWords) {
  EXPECT_EQ(Text({{kNatsur, "4,1"}}, "NATSUR"), "sand,mud");
  EXPECT_EQ(Text({{kNatsur, "4,99"}}, "NATSUR"), "sand,");
  EXPECT_EQ(Text({{kNatsur, "16,18,0"}}, "NATSUR"), "bog/moor,boulder,");
  EXPECT_EQ(NatsurWord(9), "rock");
  EXPECT_EQ(NatsurWord(19), "");
}

TEST_F(FeatureTextTest, NationalNamesWinWhenSetAndNotEmpty) {
  EXPECT_EQ(Text({{kObjnam, "Harbour"}, {kNobjnm, ""}}, "OBJNAM"), "Harbour");
  EXPECT_EQ(Text({{kObjnam, "Harbour"}, {kNobjnm, "港口"}}, "OBJNAM"), "港口");
  EXPECT_EQ(Text({{kObjnam, "Harbour"}, {kNobjnm, "港口"}}, "OBJNAM", false), "Harbour");
  EXPECT_EQ(Text({{kInform, "Keep clear"}, {kNinfom, "保持畅通"}}, "INFORM"), "保持畅通");
  EXPECT_EQ(Text({{kNinfom, "only national"}}, "INFORM"), "only national");
  EXPECT_EQ(Text({{kHeight, "12.5"}}, "HEIGHT"), "12.5");
  EXPECT_EQ(Text({{kHeight, "12.5"}}, "NOSUCH"), "");

  Load(feature_, {{kObjnam, "x"}});
  FeatureTextSource noDictionary{&feature_, nullptr, true, {}};
  // Without a dictionary the output is left untouched, not cleared.
  std::string out = "kept";
  FeatureText(noDictionary, "OBJNAM", out);
  EXPECT_EQ(out, "kept");
}

TEST_F(FeatureTextTest, TxShowsAnAttributeOrTheLightDescription) {
  Load(feature_, {{kObjnam, "Pier"}});
  FeatureTextSource source{&feature_, &dictionary_, true, [](std::string& text) { text = "Fl(3)W 10s"; }};
  InstTX tx;
  std::string out = "old";
  tx.text = "OBJNAM";
  TxText(source, tx, out);
  EXPECT_EQ(out, "Pier");
  // The quoted LITDSN is a special case that calls the source's light description function instead
  // of looking up an attribute.
  tx.text = "'LITDSN'";
  TxText(source, tx, out);
  EXPECT_EQ(out, "Fl(3)W 10s");
  tx.text = "'Literal'";  // not an attribute: no label
  TxText(source, tx, out);
  EXPECT_EQ(out, "");

  InstTE te;
  te.text = "'%03d m'";
  te.attributes = {"VALNMR"};
  // The source holds a pointer to feature_, so it sees the newly loaded record.
  Load(feature_, {{kValnmr, "7"}});
  TeText(source, te, out);
  EXPECT_EQ(out, "007 m");
}

// Each conversion takes the next value and converts the text to the type it needs: "65" under %c
// gives "A", and "abc" under %d gives 0. Width is ignored for %s. If the values are all empty the
// whole label is empty, so "%s %s" does not leave a lone space.
TEST(FormatTeTextTest, FillsConversionsFromTheValuesInOrder) {
  struct Case {
    const char* format;
    std::vector<std::string> values;
    std::string expected;
  } cases[] = {
      {"'%03d m'", {"7"}, "007 m"},
      {"%s %s", {"", "B"}, " B"},
      {"%s %s", {"", ""}, ""},
      {"%s/%s m", {"A"}, "A/%s m"},  // values run out: the rest as it stands
      {"'%03.0lf deg'", {"45.4"}, "045 deg"},
      {"%5.1f|", {"3.14159"}, "  3.1|"},
      {"%-4d|", {"12"}, "12  |"},
      {"%+d", {"5"}, "+5"},
      {"%x %X %o", {"255", "255", "8"}, "ff FF 10"},
      {"%c", {"65"}, "A"},
      {"%10s", {"text"}, "text"},
      {"abc %", {"1"}, "abc "},  // no conversion follows: the walk ends
      {"''", {"x"}, ""},
      {"no conversions", {"x"}, "no conversions"},
      {"%d%%", {"5", "6"}, "5"},  // "%%" has no conversion character either
      {"%d", {"abc"}, "0"},
      {"%g", {"1e3"}, "1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::string out = "old";
    FormatTeText(c.format, c.values, out);
    EXPECT_EQ(out, c.expected);
  }
}

// One conversion yields at most 31 characters, and the plain text around it is not counted:
// "%-99d|" gives "7", 30 spaces and the bar. Length modifiers do not narrow the value, so %hhd
// prints 300 in full. Stars are dropped, %n and %p print nothing, and %zu shows -1 as 2^64 - 1.
TEST(FormatTeTextTest, HostileFormatsGiveBoundedText) {
  struct Case {
    const char* format;
    const char* value;
    std::string expected;
  } cases[] = {
      {"%99d", "7", std::string(31, ' ')},
      {"%-99d|", "7", "7" + std::string(30, ' ') + "|"},
      {"%9999999999999d", "7", std::string(31, ' ')},
      {"%.500f", "1", "1." + std::string(29, '0')},
      {"%*d", "7", "7"},
      {"%.*f", "2.7", "3"},  // the star goes, the bare point stays
      {"%lld", "123456789012", "123456789012"},
      {"%hhd", "300", "300"},
      {"%Lf", "2.5", "2.500000"},
      {"%zu", "-1", "18446744073709551615"},
      {"a%nb", "1", "ab"},
      {"%p", "1", ""},
      {"%1$s", "x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::string out;
    FormatTeText(c.format, {c.value}, out);
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace
}  // namespace Velmar
