/*
 * Checks how a look-up table is filled and searched. Tab-separated text goes in through ReadText
 * and is searched with Choose, which gets attribute values through a callback and gives back one
 * entry or null. XML goes in through ReadXml, is checked field by field, then written with ToText
 * and read again to show that the two forms agree. Input that either reader must refuse is checked
 * by a fragment of the message left in the error string.
 */
#include "tools/enc_convert/s52_lookup_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace Velmar {
namespace {

// rcid, class, table, priority, radar, category, viewing group, conditions, instructions
constexpr char kTable[] =
    "# test table\n"
    "1\tBOYLAT\tSimplified\t4\t1\t2\t27010\t\tSY(A)\n"
    "2\tBOYLAT\tSimplified\t4\t1\t2\t27010\tCOLOUR4\tSY(B)\n"
    "3\tBOYLAT\tSimplified\t4\t1\t2\t27010\tCATLAM1\tSY(C)\n"
    "4\tBOYLAT\tSimplified\t4\t1\t2\t27010\tCOLOUR3,4,3|BOYSHP\tSY(D)\n"
    "5\tDEPARE\tPlain\t1\t0\t1\t13030\tDRVAL1?\tAC(NODTA)\n"
    "6\t######\tSimplified\t4\t0\t2\t21010\t\tSY(QUESMRK1)\n"
    "7\t######\tPlain\t5\t0\t2\t21010\t\tAP(QUESMRK1)\n";

// One search and the entry it must give. An attribute left out of the map is absent, while one
// mapped to an empty string is present without a value. The rcids in kTable start at 1, so 0 can
// stand for no entry.
struct Case {
  const char* name;
  const char* table;
  const char* objectClass;
  std::map<std::string, std::string> attributes;
  int32_t rcid;  // 0: none
};

// Entries compete within one table and class, and one with a failing condition is out. With COLOUR
// 4 and CATLAM 1, entries 2 and 3 each meet one condition and beat the bare entry 1; 2 wins by
// standing first. With DRVAL1 set to 3, entry 5 fails and DEPARE has no bare entry, so the ######
// row of Plain, 7, is taken rather than that of Simplified.
TEST(S52LookupTableTest, ChoosesTheEntryWithMostConditionsThatHold) {
  S52LookupTable table;
  std::string why;
  ASSERT_TRUE(table.ReadText(kTable, why)) << why;
  const Case cases[] = {
      {"no attributes: the bare entry", "Simplified", "BOYLAT", {}, 1},
      {"equal value", "Simplified", "BOYLAT", {{"COLOUR", "4"}}, 2},
      {"a tie goes to the earlier", "Simplified", "BOYLAT", {{"COLOUR", "4"}, {"CATLAM", "1"}}, 2},
      {"list equal in order and any value", "Simplified", "BOYLAT", {{"COLOUR", "3,4,3"}, {"BOYSHP", "2"}}, 4},
      {"list in another order", "Simplified", "BOYLAT", {{"COLOUR", "3,3,4"}, {"BOYSHP", "2"}}, 1},
      {"any value needs a value", "Simplified", "BOYLAT", {{"COLOUR", "3,4,3"}, {"BOYSHP", ""}}, 1},
      {"numbers compare as numbers", "Simplified", "BOYLAT", {{"COLOUR", "4.0"}}, 2},
      {"question mark: absent", "Plain", "DEPARE", {}, 5},
      {"question mark: empty", "Plain", "DEPARE", {{"DRVAL1", ""}}, 5},
      {"no entry holds: the table's fallback", "Plain", "DEPARE", {{"DRVAL1", "3"}}, 7},
      {"unknown class: the table's fallback", "Simplified", "LNDARE", {}, 6},
      {"a table without entries", "Lines", "BOYLAT", {}, 0},
  };
  for (const Case& c : cases) {
    // Null tells Choose that the attribute is absent. The pointer leads into the case's own map,
    // so it stays valid throughout the call. The key is copied because this map cannot be searched
    // by string_view.
    const auto attribute = [&c](std::string_view acronym) -> const std::string* {
      const auto it = c.attributes.find(std::string(acronym));
      return it == c.attributes.end() ? nullptr : &it->second;
    };
    const S52Lookup* chosen = table.Choose(c.table, c.objectClass, attribute);
    EXPECT_EQ(chosen ? chosen->rcid : 0, c.rcid) << c.name;
  }
}

TEST(S52LookupTableTest, ReadsTheLibraryXmlAndKeepsItInTextForm) {
  constexpr char kXml[] =
      "<?xml version=\"1.0\"?><chartsymbols><lookups>"
      "<lookup id=\"0\" RCID=\"31500\" name=\"OBSTRN\"><type>Point</type><disp-prio>Hazards</disp-prio>"
      "<radar-prio>On Top</radar-prio><table-name>Paper</table-name>"
      "<attrib-code index=\"0\">CATOBS6</attrib-code><attrib-code index=\"1\">VALSOU</attrib-code>"
      "<instruction>CS(OBSTRN04)</instruction><display-cat>Other</display-cat><comment>34050</comment></lookup>"
      "<lookup id=\"1\" RCID=\"32135\" name=\"M_ACCY\"><type>Area</type><disp-prio>No data</disp-prio>"
      "<radar-prio>Suppressed</radar-prio><table-name>Plain</table-name><instruction></instruction>"
      "<display-cat /><comment>0</comment></lookup>"
      "</lookups></chartsymbols>";
  S52LookupTable table;
  std::string why;
  ASSERT_TRUE(table.ReadXml(kXml, why)) << why;
  // Stops the test here on a wrong count, since the entries are indexed below.
  ASSERT_EQ(table.entries().size(), 2u);
  const S52Lookup& e = table.entries()[0];
  // The number comes from the RCID attribute, not from id, which is 0 for this entry.
  EXPECT_EQ(e.rcid, 31500);
  EXPECT_EQ(e.objectClass, "OBSTRN");
  EXPECT_EQ(e.table, "Paper");
  // Words in the XML become numbers: Hazards gives 8, On Top 1 and Other 3.
  EXPECT_EQ(e.displayPriority, 8);
  EXPECT_EQ(e.radarIndication, 1);
  EXPECT_EQ(e.displayCategory, 3);
  EXPECT_EQ(e.viewingGroup, 34050);
  EXPECT_EQ(e.conditions, (std::vector<std::string>{"CATOBS6", "VALSOU"}));
  EXPECT_EQ(e.instructions, "CS(OBSTRN04)");
  // An empty display-cat is accepted and gives 0.
  EXPECT_EQ(table.entries()[1].displayCategory, 0);

  S52LookupTable again;
  ASSERT_TRUE(again.ReadText(table.ToText(), why)) << why;
  EXPECT_EQ(again.ToText(), table.ToText());

  // A priority word outside the known set fails the whole read.
  EXPECT_FALSE(
      table.ReadXml("<chartsymbols><lookups><lookup RCID=\"1\" name=\"X\"><disp-prio>Bogus</disp-prio>"
                    "</lookup></lookups></chartsymbols>",
                    why));
  EXPECT_NE(why.find("look-up entry"), std::string::npos);
  // Fields the text form cannot keep on one line are refused (a line break
  // in an instruction was found by the fuzzer).
  for (const char* field :
       {"<instruction>SY(A);\nLS(DASH,1,CHMGD)</instruction>", "<instruction>SY(A)\tLS(DASH,1,CHMGD)</instruction>",
        "<attrib-code index=\"0\">CATACH8\tCATACH9</attrib-code>"}) {
    // Only the inserted field varies. A tab would split it in two when the text form is read back,
    // shifting the fields after it.
    const std::string xml = std::string(
                                "<chartsymbols><lookups><lookup RCID=\"7\" name=\"ACHARE\">"
                                "<disp-prio>Area 2</disp-prio><radar-prio>Suppressed</radar-prio>"
                                "<table-name>Plain</table-name>") +
                            field + "</lookup></lookups></chartsymbols>";
    EXPECT_FALSE(table.ReadXml(xml, why)) << field;
    EXPECT_NE(why.find("look-up entry 7 holds"), std::string::npos) << why;
  }
  // Two fields where a row has nine; the message counts lines from 1.
  EXPECT_FALSE(table.ReadText("1\tX\n", why));
  EXPECT_NE(why.find("line 1"), std::string::npos);
}

}  // namespace
}  // namespace Velmar
