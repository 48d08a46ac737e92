/*
 * Checks the two instruction parsers, one for the S-52 syntax and one for the style syntax, which
 * split a text at semicolons and append one typed instruction for each token they accept. Symbol,
 * colour, line style and pattern names are resolved to indices in the sample library loaded by the
 * fixture. A token that can't be used is dropped without stopping the ones after it, so many tests
 * judge the result by the list's size. The last test covers the helpers for tokens, splitting,
 * numbers and procedure codes.
 */
#include "s52/inst_parser.h"

#include <gtest/gtest.h>

#include "s52/inst.h"
#include "s52/pres_lib.h"
#include "tests/support/preslib_samples.h"

namespace Velmar {
namespace {

// S52() and Style() each parse into a fresh list, so a test sees just the instructions its own
// text made.
class InstParserTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testdata::LoadSamplePresLib(lib_)); }

  InstList S52(std::string_view text) {
    InstList out;
    ParseS52Instructions(text, &lib_, out);
    return out;
  }
  InstList Style(std::string_view text) {
    InstList out;
    ParseStyleInstructions(text, &lib_, out);
    return out;
  }
  int16_t Colour(const char* name) const { return lib_.colors.IndexOf(name); }
  uint16_t Sym(const char* name) const { return static_cast<uint16_t>(lib_.symbols.Find(name)); }

  PresLib lib_;
};

// The static_cast checks nothing itself, so code must be the one that belongs to T. The result
// refers to an instruction held by the list and is good only as long as the list keeps it.
template <typename T>
const T& As(const InstList& list, size_t i, uint8_t code) {
  EXPECT_EQ(list[i]->type, code);
  return static_cast<const T&>(*list[i]);
}

TEST_F(InstParserTest, TokensThatMakeNothingAreSkipped) {
  // Tokens are matched strictly: a blank before the keyword or after the closing bracket, lower
  // case, a wrong argument count or an unknown symbol, line style, pattern or procedure drops the
  // token. DP and SL belong to the style syntax alone, so the S-52 parser ignores them.
  for (const char* text : {"",
                           ";",
                           ";;;",
                           " SY(DEFSYM01)",
                           "SY(DEFSYM01) ",
                           "SY()",
                           "SY(NOSUCH01)",
                           "SY(BOYLAT13,ROT)",
                           "SY(BOYLAT13,ORIENT,1)",
                           "LC(NOSUCH)",
                           "LC(NAVARE51,1)",
                           "AP(NOSUCH)",
                           "CS(XYZ)",
                           "CS(DEPCN)",
                           "CS(DEPCNT02,1)",
                           "LS(SOLD,1)",
                           "XX(CHBLK)",
                           "AC(CHBLK,1,2)",
                           "DP(VALSOU)",
                           "SL(2,CHBLK,BUTT,MITER)",
                           "sy(DEFSYM01)"}) {
    EXPECT_TRUE(S52(text).empty()) << text;
  }
  // The same symbol without stray blanks does parse, so the blanks alone were to blame above.
  EXPECT_EQ(S52("SY(DEFSYM01)").size(), 1u);
}

TEST_F(InstParserTest, SharedKeywordsOfBothSyntaxes) {
  // Both parsers must turn this text into the same twelve instructions.
  for (bool style : {false, true}) {
    const std::string_view text =
        "SY(DEFSYM01);SY(LIGHTS11,135);SY(BOYLAT13,ORIENT);SY(TOPMAR02,-12.5);LS(SOLD,1,CHRED);"
        "LS(DASH,2,CHMGD);LS(DOTT,3,NOSUCH);LC(NAVARE51);AP(DIAMOND1,1,2);CS(DEPCNT02);CS(WRECKS02);"
        "AC(CHYLW)";
    const InstList l = style ? Style(text) : S52(text);
    ASSERT_EQ(l.size(), 12u) << style;
    // The second argument of SY picks the class: none gives InstSY, a number gives InstSYD with a
    // fixed rotation, and an attribute name such as ORIENT gives InstSYA.
    EXPECT_EQ(As<InstSY>(l, 0, InstBS::kSY).symbol, Sym("DEFSYM01"));
    EXPECT_EQ(As<InstSYD>(l, 1, InstBS::kSYD).rotation, 135.0f);
    EXPECT_EQ(As<InstSYD>(l, 1, InstBS::kSYD).symbol, Sym("LIGHTS11"));
    EXPECT_EQ(As<InstSYA>(l, 2, InstBS::kSYA).attribute, "ORIENT");
    EXPECT_EQ(As<InstSYA>(l, 2, InstBS::kSYA).symbol, Sym("BOYLAT13"));
    EXPECT_EQ(As<InstSYD>(l, 3, InstBS::kSYD).rotation, -12.5f);
    const auto& solid = As<InstLS>(l, 4, InstBS::kLS);
    // Pen styles are numbered SOLD 0, DASH 1 and DOTT 2.
    EXPECT_EQ(solid.pstyle, 0);
    EXPECT_EQ(solid.width, 1);
    EXPECT_EQ(solid.colour, Colour("CHRED"));
    EXPECT_EQ(As<InstLS>(l, 5, InstBS::kLS).pstyle, 1);
    EXPECT_EQ(As<InstLS>(l, 6, InstBS::kLS).pstyle, 2);
    EXPECT_EQ(As<InstLS>(l, 6, InstBS::kLS).colour, -1);  // unknown colour: still made
    EXPECT_EQ(As<InstLC>(l, 7, InstBS::kLC).lineStyle, 0);
    EXPECT_EQ(As<InstAP>(l, 8, InstBS::kAP).pattern, 0);
    EXPECT_EQ(As<InstCS>(l, 9, InstBS::kCS).procedure, 4);
    EXPECT_EQ(As<InstCS>(l, 10, InstBS::kCS).procedure, 28);
    // Without a second argument the fill is opaque in both syntaxes.
    EXPECT_EQ(As<InstAC>(l, 11, InstBS::kAC).alpha, 255);
    EXPECT_EQ(As<InstAC>(l, 11, InstBS::kAC).colour, Colour("CHYLW"));
  }
}

TEST_F(InstParserTest, AreaTransparencyAndOpacity) {
  // In S-52 the number is a transparency step, with 1, 2 and 3 giving 192, 128 and 64, and other
  // steps giving 255. In the style syntax it is the alpha itself. Both keep just the low 8 bits:
  // 258 becomes step 2 and so 128, and 300 becomes alpha 44.
  struct Case {
    const char* text;
    bool style;
    uint8_t alpha;
  } cases[] = {
      {"AC(CHYLW,0)", false, 255}, {"AC(CHYLW,1)", false, 192}, {"AC(CHYLW,2)", false, 128},
      {"AC(CHYLW,3)", false, 64},  {"AC(CHYLW,7)", false, 255}, {"AC(CHYLW,258)", false, 128},
      {"AC(CHYLW,64)", true, 64},  {"AC(CHYLW,0)", true, 0},    {"AC(CHYLW,300)", true, 44},
  };
  for (const auto& c : cases) {
    const InstList l = c.style ? Style(c.text) : S52(c.text);
    ASSERT_EQ(l.size(), 1u) << c.text;
    EXPECT_EQ(As<InstAC>(l, 0, InstBS::kAC).alpha, c.alpha) << c.text << (c.style ? " (style)" : "");
    EXPECT_EQ(As<InstAC>(l, 0, InstBS::kAC).colour, Colour("CHYLW"));
  }
}

TEST_F(InstParserTest, S52TextFields) {
  InstList l = S52("TX(OBJNAM,1,2,3,'15110',0,0,CHBLK,26)");
  ASSERT_EQ(l.size(), 1u);
  const auto& tx = As<InstTX>(l, 0, InstBS::kTX);
  EXPECT_EQ(tx.text, "OBJNAM");
  EXPECT_EQ(tx.hjust, 1);
  EXPECT_EQ(tx.vjust, 2);
  // The third number after the text is 3 here and turns wrapping on; the value 2 in the next case
  // leaves it off.
  EXPECT_EQ(tx.wrap, 1);
  EXPECT_EQ(tx.space, 1);
  // The font field is '15110': its digits from the fourth on are the body size, 10. A second digit
  // of 5 gives font style 0, while the 6 in '16112' below gives 1.
  EXPECT_EQ(tx.bodySize, 10);
  EXPECT_EQ(tx.fontStyle, 0);
  EXPECT_EQ(tx.colour, Colour("CHBLK"));
  EXPECT_EQ(tx.displayGroup, 26);
  EXPECT_EQ(tx.halo, 0);

  l = S52("TX(OBJNAM,4,0,2,'16112',-3,200,NOSUCH,21)");
  ASSERT_EQ(l.size(), 1u);
  const auto& bold = As<InstTX>(l, 0, InstBS::kTX);
  EXPECT_EQ(bold.bodySize, 12);
  EXPECT_EQ(bold.fontStyle, 1);
  EXPECT_EQ(bold.hjust, 3);  // 4 and 0 are not justifications: defaults stay
  EXPECT_EQ(bold.vjust, 3);
  EXPECT_EQ(bold.wrap, 0);
  EXPECT_EQ(bold.xoffs, -3);
  // The offset is a signed byte, so 200 is stored as 200 - 256 = -56.
  EXPECT_EQ(bold.yoffs, int8_t(200));
  EXPECT_EQ(bold.colour, -1);

  // A quoted text holding commas is joined back; the blank after a comma is
  // lost in splitting.
  l = S52("TX('Port, Inner,Basin',3,1,2,'151',1,2,CHMGD,24)");
  ASSERT_EQ(l.size(), 1u);
  // Splitting at commas gives 11 arguments where TX takes 9; joining the three quoted pieces
  // brings it back to 9. The quotes stay in the text.
  EXPECT_EQ(As<InstTX>(l, 0, InstBS::kTX).text, "'Port,Inner,Basin'");
  EXPECT_EQ(As<InstTX>(l, 0, InstBS::kTX).bodySize, 10);  // 3 characters: size unchanged

  // Unbalanced quotes and wrong counts make nothing; the next token still parses.
  EXPECT_TRUE(S52("TX('a,b,1,2,3,'15110',0,0,CHBLK,26)").empty());
  // With no opening quote nothing is joined, and 10 arguments are one too many.
  EXPECT_TRUE(S52("TX(a,b',1,2,3,'15110',0,0,CHBLK,26)").empty());
  EXPECT_TRUE(S52("TX(OBJNAM,1,2,3,'15110',0,0,CHBLK)").empty());
  EXPECT_EQ(S52("TX(OBJNAM,1,2);AC(CHBLK)").size(), 1u);
}

TEST_F(InstParserTest, S52FormattedTextFields) {
  InstList l = S52("TE('%s','OBJNAM',1,2,2,'15110',0,0,CHBLK,26)");
  ASSERT_EQ(l.size(), 1u);
  const auto& te = As<InstTE>(l, 0, InstBS::kTE);
  // The format keeps its quotes, while the attribute names lose theirs.
  EXPECT_EQ(te.text, "'%s'");
  EXPECT_EQ(te.attributes, (std::vector<std::string>{"OBJNAM"}));
  EXPECT_EQ(te.hjust, 1);
  EXPECT_EQ(te.vjust, 2);
  EXPECT_EQ(te.wrap, 0);
  EXPECT_EQ(te.displayGroup, 26);

  // A format holding a comma, two attributes, and two acronyms inside one pair
  // of quotes (which stay one entry).
  l =
      S52("TE('%s, %s','OBJNAM','NOBJNM',3,1,2,'15110',0,0,CHBLK,26);"
          "TE('%s','OBJNAM,NOBJNM',3,1,2,'15110',0,0,CHBLK,26)");
  // Eight fixed fields follow the attributes, so whatever lies between the format and those eight
  // is taken as attribute names.
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(As<InstTE>(l, 0, InstBS::kTE).text, "'%s,%s'");
  EXPECT_EQ(As<InstTE>(l, 0, InstBS::kTE).attributes, (std::vector<std::string>{"OBJNAM", "NOBJNM"}));
  EXPECT_EQ(As<InstTE>(l, 1, InstBS::kTE).attributes, (std::vector<std::string>{"OBJNAM,NOBJNM"}));

  // A quote that never closes joins up to the last attribute position.
  l = S52("TE('%s %s,OBJNAM,NOBJNM,3,1,2,'15110',0,0,CHBLK,26)");
  ASSERT_EQ(l.size(), 0u);  // joined down to 9 arguments: nothing
  // Nine arguments leave no room for an attribute name, and TE needs at least one.
  EXPECT_TRUE(S52("TE('%s',1,2,2,'15110',0,0,CHBLK,26)").empty());
}

TEST_F(InstParserTest, StyleTextFieldsGoInUnchecked) {
  InstList l = Style("TX(OBJNAM,14,4,0,2,3,1,-5,6,1,CHWHT,CHBLK,29);TX(NAME,9,1,1,1,0,0,0,0,0,CHWHT,CHRED,30)");
  ASSERT_EQ(l.size(), 2u);
  // The thirteen arguments are text, body size, both justifications, spacing, font style, wrap,
  // both offsets, halo flag, halo colour, text colour and display group. Justifications 4 and 0,
  // which the S-52 parser replaces by its defaults, are stored as they come.
  const auto& tx = As<InstTX>(l, 0, InstBS::kTX);
  EXPECT_EQ(tx.text, "OBJNAM");
  EXPECT_EQ(tx.bodySize, 14);
  EXPECT_EQ(tx.hjust, 4);
  EXPECT_EQ(tx.vjust, 0);
  EXPECT_EQ(tx.space, 2);
  EXPECT_EQ(tx.fontStyle, 3);
  EXPECT_EQ(tx.wrap, 1);
  EXPECT_EQ(tx.xoffs, -5);
  EXPECT_EQ(tx.yoffs, 6);
  EXPECT_EQ(tx.halo, 1);
  EXPECT_EQ(tx.haloColour, Colour("CHWHT"));
  EXPECT_EQ(tx.colour, Colour("CHBLK"));
  EXPECT_EQ(tx.displayGroup, 29);
  EXPECT_EQ(As<InstTX>(l, 1, InstBS::kTX).haloColour, 0);  // no halo: not looked up

  // Twelve fixed fields end a style TE, so the 15 arguments here leave the format and two
  // attribute names.
  l = Style("TE(%s %s,OBJNAM,NOBJNM,14,1,2,1,1,0,3,-4,0,CHWHT,CHBLK,29)");
  ASSERT_EQ(l.size(), 1u);
  const auto& te = As<InstTE>(l, 0, InstBS::kTE);
  EXPECT_EQ(te.text, "%s %s");
  EXPECT_EQ(te.attributes, (std::vector<std::string>{"OBJNAM", "NOBJNM"}));
  EXPECT_EQ(te.bodySize, 14);
  EXPECT_EQ(te.yoffs, -4);

  // The display group is missing here, and the TE below has no attribute name; both counts are one
  // short.
  EXPECT_TRUE(Style("TX(OBJNAM,14,1,2,1,1,0,3,-4,0,CHWHT,CHBLK)").empty());
  EXPECT_TRUE(Style("TE(%s,14,1,2,1,1,0,3,-4,0,CHWHT,CHBLK,29)").empty());
}

TEST_F(InstParserTest, StylePointsAndLines) {
  const InstList l = Style(
      "DP(VALSOU);SL(2,CHBLK,SQUARE,BEVEL);SL(2,CHBLK,ROUND,ROUND);SL(1,CHRED,BUTT,MITER);"
      "DP(A,B);SL(1,CHRED,BUTT)");
  // Six tokens make four instructions: DP takes exactly one argument and SL exactly four.
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(As<InstDP>(l, 0, InstBS::kDP).text, "VALSOU");
  const auto& sq = As<InstSL>(l, 1, InstBS::kSL);
  EXPECT_EQ(sq.width, 2);
  EXPECT_EQ(sq.colour, Colour("CHBLK"));
  // Caps are numbered ROUND 0, BUTT 1, SQUARE 2, and joins ROUND 0, MITER 1, BEVEL 2.
  EXPECT_EQ(sq.cap, 2);
  EXPECT_EQ(sq.join, 2);
  EXPECT_EQ(As<InstSL>(l, 2, InstBS::kSL).cap, 0);
  EXPECT_EQ(As<InstSL>(l, 2, InstBS::kSL).join, 0);
  EXPECT_EQ(As<InstSL>(l, 3, InstBS::kSL).cap, 1);
  EXPECT_EQ(As<InstSL>(l, 3, InstBS::kSL).join, 1);
}

TEST_F(InstParserTest, AppendsToWhatTheListHoldsAndSurvivesWithoutLibrary) {
  // Parsing adds behind existing entries, so a caller who wants a fresh result must pass an empty
  // list.
  InstList out = MakeInstList(std::make_unique<InstCS>());
  ParseStyleInstructions("AC(CHYLW,64);LS(SOLD,1,CHGRF)", &lib_, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]->type, InstBS::kCS);
  EXPECT_EQ(As<InstLS>(out, 2, InstBS::kLS).colour, -1);  // CHGRF is not in the sample library

  InstList bare;
  ParseS52Instructions("SY(DEFSYM01);AC(CHBLK);CS(LIGHTS05);TX(A,1,1,1,'15110',0,0,CHBLK,1)", nullptr, bare);
  // Without a library SY can't find its symbol and is dropped. AC and TX stay with colour -1, and
  // CS needs no library at all.
  ASSERT_EQ(bare.size(), 3u);
  EXPECT_EQ(As<InstAC>(bare, 0, InstBS::kAC).colour, -1);
  EXPECT_EQ(As<InstCS>(bare, 1, InstBS::kCS).procedure, 7);
}

TEST(InstParserHelpersTest, NextTokenSplitAndNumbers) {
  const std::string_view text = "AB;;C D;";
  // NextToken returns the text up to the next semicolon and moves pos past it. An empty token in
  // the middle looks the same as the end of the text, so a loop has to test pos against the
  // length, not the token.
  size_t pos = 0;
  EXPECT_EQ(NextToken(text, pos), "AB");
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(NextToken(text, pos), "");
  EXPECT_EQ(pos, 4u);
  EXPECT_EQ(NextToken(text, pos), "C D");
  EXPECT_EQ(pos, 8u);
  EXPECT_EQ(NextToken(text, pos), "");
  EXPECT_EQ(pos, 8u);
  // A position beyond the end is left alone.
  pos = 20;
  EXPECT_EQ(NextToken(text, pos), "");
  EXPECT_EQ(pos, 20u);
  pos = 0;
  EXPECT_EQ(NextToken("xyz", pos), "xyz");
  EXPECT_EQ(pos, 3u);

  std::vector<std::string> out = {"kept"};
  // Parts are appended after what the vector holds, trimmed of blanks and tabs, and dropped when
  // empty; the result counts just the parts added by this call.
  EXPECT_EQ(SplitAndTrim(" a ,, b\t,", ",", out), 2);
  EXPECT_EQ(out, (std::vector<std::string>{"kept", "a", "b"}));
  EXPECT_EQ(SplitAndTrim("", ",", out), 0);
  EXPECT_EQ(SplitAndTrim("a,b", "", out), 0);
  EXPECT_EQ(SplitAndTrim("a::b", "::", out), 2);

  // Reading skips leading blanks, takes an optional sign and stops at the first non-digit, with 0
  // when there are no digits. Large values wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1.
  struct Case {
    const char* text;
    int32_t value;
  } numbers[] = {{"42", 42}, {"  -12abc", -12}, {"+7", 7},  {"", 0},           {"abc", 0},
                 {"-", 0},   {"1.9", 1},        {"\t3", 3}, {"4294967297", 1}, {"-2147483648", INT32_MIN}};
  for (const auto& c : numbers) EXPECT_EQ(ParseDecimalInt(c.text), c.value) << c.text;

  // A procedure is known by its first six characters in upper case, so the version digits may
  // differ or be absent; 0 means there is no such procedure.
  EXPECT_EQ(ProcedureCode("CLRLIN01"), 1);
  EXPECT_EQ(ProcedureCode("SOUNDG03"), 22);
  EXPECT_EQ(ProcedureCode("SAFCON"), 18);
  EXPECT_EQ(ProcedureCode("SAFCO"), 0);
  EXPECT_EQ(ProcedureCode("safcon01"), 0);
}

}  // namespace
}  // namespace Velmar
