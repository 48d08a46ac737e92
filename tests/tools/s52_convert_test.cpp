/*
 * Checks the S-52 conversion stage by stage and then as a whole run: HPGL drawings to path
 * strokes, generated digits, XML and CSV parsing, the object dictionary, the presentation library,
 * and finally the converter's output files. The stage tests feed short in-memory texts and compare
 * the strokes or JSON that come out. Dictionary and library are also packed to bytes and read back
 * through the runtime readers, so a format the packer accepts but the reader does not would show
 * up. The library test and the full run share one small chart source and one 16 x 12 pixel sheet,
 * so a change to either shifts expected numbers in several tests. Refusal tests also check that a
 * failed call leaves its output empty, or the earlier files unchanged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/reader.h"
#include "platform/pixel_bitmap.h"
#include "s52/pres_lib.h"
#include "s52/pslb_packer.h"
#include "s52/s57_dictionary.h"
#include "tests/support/temp_folder.h"
#include "tools/s52_convert/catalogue_builder.h"
#include "tools/s52_convert/digit_glyphs.h"
#include "tools/s52_convert/hpgl_translator.h"
#include "tools/s52_convert/library_builder.h"
#include "tools/s52_convert/raster_tracer.h"
#include "tools/s52_convert/s52_converter.h"
#include "tools/s52_convert/xml_element.h"

namespace Velmar {
namespace {

using json = nlohmann::json;

// Builds an expected line stroke. The pen text starts with opacity, colour token and width, so
// "255,CHBLK,2,0,0" is an opaque CHBLK line of width 2. The brush stays empty, which marks the
// stroke as not filled.
DrawingStroke Pen(const std::string& pen, const std::string& path) {
  DrawingStroke s;
  s.pen = pen;
  s.path = path;
  return s;
}

// Builds an expected filled stroke. The brush text is opacity and colour token, so "128,CHRED" is
// a half transparent fill.
DrawingStroke Brush(const std::string& brush, const std::string& path) {
  DrawingStroke s;
  s.brush = brush;
  s.path = path;
  return s;
}

// Turns strokes into one line of text each, so that a mismatch prints both lists in readable form.
// The table test compares these texts, which means it sees only the fields written here; a new
// field of DrawingStroke has to be added here to be checked.
std::string Describe(const std::vector<DrawingStroke>& strokes) {
  std::string out;
  for (const auto& s : strokes) {
    out += s.isCall ? "call " + s.symbolName + "@" + std::to_string(s.callX) + "," + std::to_string(s.callY)
                    : "pen[" + s.pen + "] brush[" + s.brush + "] " + s.path;
    out += "\n";
  }
  return out;
}

// --- drawing instructions ---------------------------------------------------

TEST(HpglTranslatorTest, TranslatesDrawingsIntoTheSamePaths) {
  // Maps the pen letters used by SP to colour tokens, so SPA draws in CHBLK and SPB in CHRED.
  const ColourRefs refs = {{'A', "CHBLK"}, {'B', "CHRED"}};
  struct Case {
    const char* hpgl;
    std::vector<DrawingStroke> expected;
  };
  // Fill opacity follows from ST as 255 * (4 - n) / 4, rounded: ST1 gives 191, ST2 gives 128, ST3
  // gives 64 and ST4 gives 0. In the arc cases an A entry begins with the end point and the
  // radius, and its last number is 1 for a positive sweep and 0 for a negative one. The half
  // circle from (100,0) therefore passes (0,100), which lies below the centre because y grows
  // downwards.
  const Case cases[] = {
      // Consecutive lines of one pen are one figure of one path.
      {"SPA;SW1;PU10,20;PD30,20;PD30,40;", {Pen("255,CHBLK,1,0,0", "M10,20;L30,20,30,40")}},
      // A pen-up move starts a new figure; a new width starts a new path at
      // the current point.
      {"SPA;SW1;PU0,0;PD10,0;PU0,10;PD10,10;SW2;PD20,10",
       {Pen("255,CHBLK,1,0,0", "M0,0;L10,0;M0,10;L10,10"), Pen("255,CHBLK,2,0,0", "M10,10;L20,10")}},
      // Several points in one PD, and lines that come back to the figure's end
      // continue it.
      {"SPB;PU0,0;PD1,1,2,2;PD3,3", {Pen("255,CHRED,1,0,0", "M0,0;L1,1,2,2,3,3")}},
      // A circle is an ellipse in its bounding box, stroked with the pen.
      {"SPA;SW2;PU100,100;CI50", {Pen("255,CHBLK,2,0,0", "E50,50,150,150")}},
      // A polygon filled with 50 % transparency, then outlined opaque.
      {"SPB;ST2;PU0,0;PM0;PD100,0,100,100;PD0,100;PM2;FP;SW1;EP",
       {Brush("128,CHRED", "M0,0;L100,0,100,100,0,100;Z"), Pen("255,CHRED,1,0,0", "M0,0;L100,0,100,100,0,100;Z")}},
      // A filled disc: a circle inside a polygon.
      {"SPA;ST0;PU50,60;PM0;CI10;PM2;FP", {Brush("255,CHBLK", "E40,50,60,70")}},
      // Two outlines of one polygon.
      {"SPA;ST1;PU0,0;PM0;PD10,0,10,10;PM1;PU20,20;PD30,20,30,30;PM2;FP",
       {Brush("191,CHBLK", "M0,0;L10,0,10,10;Z;M20,20;L30,20,30,30;Z")}},
      // Transparency is for fills: lines stay opaque; 75 % and 100 %.
      {"SPA;ST3;PU0,0;PM0;PD5,0,5,5;PM2;FP;PD9,9;ST4;FP",
       {Brush("64,CHBLK", "M0,0;L5,0,5,5;Z"), Pen("255,CHBLK,1,0,0", "M5,5;L9,9"),
        Brush("0,CHBLK", "M0,0;L5,0,5,5;Z")}},
      // A pen put down without moving leaves a dot of its width (2 units =
      // 0.4 mm, so a radius of 20).
      {"SPA;SW2;PU100,100;PD;PU200,100;PD", {Brush("255,CHBLK", "E80,80,120,120;E180,80,220,120")}},
      // Arcs: +90 degrees is counter-clockwise as seen (y down), from east to
      // north; -180 goes clockwise through south in two pieces.
      {"SPA;PU100,0;AA0,0,90", {Pen("255,CHBLK,1,0,0", "M100,0;A0,-100,100,0,1")}},
      {"SPA;PU100,0;AA0,0,-180", {Pen("255,CHBLK,1,0,0", "M100,0;A0,100,100,0,0;A-100,0,100,0,0")}},
      // Nothing to fill and pen settings alone draw nothing.
      {"SPA;SW3;ST2;FP;EP;PU5,5", {}},
  };
  for (const Case& c : cases) {
    std::vector<DrawingStroke> out;
    std::string error;
    // A failed translation ends the whole test, while a wrong path only reports its own case and
    // lets the rest of the table run.
    ASSERT_TRUE(HpglTranslator::Translate(c.hpgl, refs, out, error)) << c.hpgl << ": " << error;
    EXPECT_EQ(Describe(out), Describe(c.expected)) << c.hpgl;
  }
}

TEST(HpglTranslatorTest, SymbolCallsArePlacedAtThePenAndSplitPaths) {
  std::vector<DrawingStroke> out;
  std::string error;
  // The call sits at the pen position (5,6) left by PU, not at the last drawn point (5,0). The pen
  // stays there afterwards, so PD9,9 opens a new path with M5,6. Keeping the three strokes
  // separate preserves the drawing order of line, symbol, line.
  ASSERT_TRUE(HpglTranslator::Translate("SPA;PU0,0;PD5,0;PU5,6;SCBOYCAN01,0;PD9,9", {{'A', "CHBLK"}}, out, error))
      << error;
  // Must stop the test on a wrong count, because the checks below index the first three strokes
  // directly.
  ASSERT_EQ(out.size(), 3u) << Describe(out);
  EXPECT_EQ(out[0], Pen("255,CHBLK,1,0,0", "M0,0;L5,0"));
  EXPECT_TRUE(out[1].isCall);
  EXPECT_EQ(out[1].symbolName, "BOYCAN01");
  EXPECT_EQ(out[1].callX, 5);
  EXPECT_EQ(out[1].callY, 6);
  EXPECT_EQ(out[2], Pen("255,CHBLK,1,0,0", "M5,6;L9,9"));
}

TEST(HpglTranslatorTest, RefusesWhatItCannotDrawFaithfully) {
  const ColourRefs refs = {{'A', "CHBLK"}};
  // Each text breaks one rule. The limit for coordinates is the signed 16-bit range: CI32767 is a
  // legal number by itself, but around x = 9 the right edge of the box becomes 32776. The last two
  // open a polygon a second time and fill it before it is ended, and give a single letter where an
  // instruction needs two.
  const char* bad[] = {
      "SPZ;PU0,0;PD1,1",    // pen letter without a colour reference
      "PU0,0;PD1,1",        // drawing before a colour is chosen
      "SPA;XX1",            // unknown instruction
      "SPA;PD1,2,3",        // odd number of coordinates
      "SPA;PU40000,0",      // beyond 16 bits
      "SPA;PU9,0;CI32767",  // circle box beyond 16 bits
      "SPA;SW0",            // width below 1
      "SPA;ST5",            // no such transparency
      "SPA;PM0;PD1,1",      // polygon never ended
      "SPA;PM1",            // polygon closed outside polygon mode
      "SPA;PU0,0;CI0",      // no radius
      "SPA;PDa,b",          // not numbers
      "SPA;PM0;PM2;PM0;FP",
      "S",
  };
  for (const char* hpgl : bad) {
    // Starts with a stroke already in the list, so the emptiness check below proves that a failure
    // clears the output and does not just leave it alone.
    std::vector<DrawingStroke> out = {Pen("x", "y")};
    std::string error;
    EXPECT_FALSE(HpglTranslator::Translate(hpgl, refs, out, error)) << hpgl;
    EXPECT_TRUE(out.empty()) << hpgl;
    EXPECT_FALSE(error.empty()) << hpgl;
  }
}

TEST(HpglTranslatorTest, ReadsColourReferences) {
  ColourRefs refs;
  std::string error;
  // Each reference takes six characters, a pen letter and a five-character token, with no
  // separator between them. ACHMGDBCHBLK splits into A = CHMGD and B = CHBLK, and the blanks
  // around the text are ignored.
  ASSERT_TRUE(ParseColourRefs(" ACHMGDBCHBLK ", refs, error)) << error;
  EXPECT_EQ(refs, (ColourRefs{{'A', "CHMGD"}, {'B', "CHBLK"}}));
  // An empty text is valid and means no references. The map still holds two entries from the call
  // above, so this also shows that old content is replaced.
  ASSERT_TRUE(ParseColourRefs("", refs, error));
  EXPECT_TRUE(refs.empty());
  // One character short of a full reference.
  EXPECT_FALSE(ParseColourRefs("ACHMG", refs, error));
  // Both references are well formed, but letter A is given twice. The whole text is refused, and
  // the first of the two does not stay in the map.
  EXPECT_FALSE(ParseColourRefs("ACHMGDACHBLK", refs, error));
  EXPECT_TRUE(refs.empty());
}

// --- digits -------------------------------------------------------------------

// Returns the box of every point of a path-language text.
DigitBox PathBox(const std::string& path) {
  // Starts inside out, with left and top far above any coordinate and right and bottom far below,
  // so the first point sets all four sides. A path without numbers comes back as this inverted
  // box.
  DigitBox box{1 << 20, 1 << 20, -(1 << 20), -(1 << 20)};
  std::vector<int> values;
  std::string number;
  // The added semicolon ends the last number, which would otherwise never be stored when the path
  // stops on a digit.
  for (char c : path + ";") {
    // Command letters and commas only separate numbers; the letters themselves are not
    // interpreted. Values are then paired as x and y in order, which suits M, L and E. An arc's
    // radius and flags would be taken for coordinates, so paths with A do not fit this helper.
    if (c == '-' || (c >= '0' && c <= '9')) {
      number += c;
    } else if (!number.empty()) {
      values.push_back(std::atoi(number.c_str()));
      number.clear();
    }
  }
  for (size_t i = 0; i + 1 < values.size(); i += 2) {
    box.left = std::min(box.left, values[i]);
    box.right = std::max(box.right, values[i]);
    box.top = std::min(box.top, values[i + 1]);
    box.bottom = std::max(box.bottom, values[i + 1]);
  }
  return box;
}

TEST(DigitGlyphsTest, EveryDigitIsCentredInsideItsBox) {
  const DigitBox boxes[] = {DigitGlyphs::BitmapBox(6, 10, 5, 4), DigitGlyphs::BitmapBox(4, 10, -9, 4),
                            DigitGlyphs::BitmapBox(6, 10, -2, 0), DigitGlyphs::ContourLabelBox(0),
                            DigitGlyphs::ContourLabelBox(5)};
  for (const DigitBox& box : boxes) {
    for (int digit = 0; digit < 10; ++digit) {
      const DrawingStroke s = DigitGlyphs::Draw(digit, box, "SNDG2");
      EXPECT_EQ(s.pen, "255,SNDG2,1,0,0");
      const DigitBox drawn = PathBox(s.path);
      EXPECT_GE(drawn.left, box.left) << digit;
      EXPECT_LE(drawn.right, box.right) << digit;
      EXPECT_GE(drawn.top, box.top) << digit;
      EXPECT_LE(drawn.bottom, box.bottom) << digit;
      // Sideways a digit may sit up to 8 units off centre, since its strokes need not fill its
      // width evenly. Vertically the next check is exact.
      EXPECT_NEAR((drawn.left + drawn.right) / 2.0, (box.left + box.right) / 2.0, 8.0) << digit;
      // Compares doubled centres, which keeps the test in whole numbers with no rounding of half
      // units.
      EXPECT_EQ(drawn.top + drawn.bottom, box.top + box.bottom) << digit;
      EXPECT_EQ(drawn.bottom - drawn.top, 224) << digit;  // 2.24 mm
    }
  }
  // A bitmap of 6 × 10 pixels with its pivot at (5, 4): 0.32 mm pixels.
  EXPECT_EQ(DigitGlyphs::BitmapBox(6, 10, 5, 4), (DigitBox{-160, -128, 32, 192}));
}

TEST(DigitGlyphsTest, ContourLabelDigitsSitSideBySide) {
  // The argument picks the place of the digit in the label: 0 is a digit on its own, 1 the units
  // and 2 the tens of a pair, 5 the tenths after a pair and 6 the tenths after a lone digit. The
  // same number is the first digit in the SAFCON symbol names.
  const DigitBox lone = DigitGlyphs::ContourLabelBox(0);
  const DigitBox units = DigitGlyphs::ContourLabelBox(1);
  const DigitBox tens = DigitGlyphs::ContourLabelBox(2);
  EXPECT_EQ(lone.left, -lone.right);  // a lone digit is centred on the pivot
  EXPECT_EQ(tens.right, 0);           // two digits meet at the pivot
  EXPECT_EQ(units.left, 0);
  // Tenths follow their digits, lower down.
  EXPECT_EQ(DigitGlyphs::ContourLabelBox(6).left, lone.right);
  // Two kinds of tenths are needed because the digit before them ends at a different x: a lone
  // digit straddles the pivot, while the units of a pair start at it.
  EXPECT_EQ(DigitGlyphs::ContourLabelBox(5).left, units.right);
  EXPECT_GT(DigitGlyphs::ContourLabelBox(6).top, lone.top);
  EXPECT_EQ(DigitGlyphs::ContourLabelBox(6).top, DigitGlyphs::ContourLabelBox(5).top);
}

// --- XML and CSV --------------------------------------------------------------

TEST(XmlElementTest, ReadsElementsAttributesTextAndEntities) {
  // Packs the accepted syntax into one document: a declaration, comments before and between
  // elements, both quote styles, named and numeric entities, an empty element and a CDATA block.
  const char* text =
      "<?xml version=\"1.0\"?>\n<!-- lead -->\n<root a=\"1\" b='two &amp; &lt;3&gt;'>\n"
      "  <item><name> ONE </name></item><!-- between -->\n"
      "  <item><name>&#65;&#x42;&quot;&apos;</name><empty/></item>\n"
      "  <raw><![CDATA[<keep & this>]]></raw>\n</root>\n";
  XmlElement root;
  std::string error;
  ASSERT_TRUE(ParseXml(text, root, error)) << error;
  EXPECT_EQ(root.name, "root");
  ASSERT_NE(root.Attribute("b"), nullptr);
  EXPECT_EQ(*root.Attribute("a"), "1");
  EXPECT_EQ(*root.Attribute("b"), "two & <3>");
  // A missing attribute gives a null pointer, whereas the text of a missing child gives an empty
  // string. Callers can thus tell an absent attribute from an empty one, but cannot do so with
  // ChildText.
  EXPECT_EQ(root.Attribute("c"), nullptr);
  const auto items = root.Children("item");
  ASSERT_EQ(items.size(), 2u);
  // The blanks around ONE in the source are trimmed.
  EXPECT_EQ(items[0]->ChildText("name"), "ONE");
  EXPECT_EQ(items[1]->ChildText("name"), "AB\"'");
  EXPECT_NE(items[1]->Child("empty"), nullptr);
  EXPECT_EQ(items[1]->ChildText("missing"), "");
  EXPECT_EQ(root.ChildText("raw"), "<keep & this>");
}

TEST(XmlElementTest, RefusesMalformedDocumentsNamingTheLine) {
  // Beyond broken nesting and quoting, the list holds input that is refused by rule: a name like
  // nbsp that XML does not predefine, character numbers 0 and D800 (a surrogate, not a character),
  // a repeated attribute, a second root, and a DOCTYPE even though XML itself allows one.
  const char* bad[] = {
      "",
      "just text",
      "<a><b></a>",
      "<a>",
      "<a x=1/>",
      "<a x=\"1\" x=\"2\"/>",
      "<a>&nbsp;</a>",
      "<a>&#0;</a>",
      "<a>&#xD800;</a>",
      "<a/><b/>",
      "<a><!-- open </a>",
      "<a><![CDATA[ open </a>",
      "<!DOCTYPE a><a/>",
      "<a x=\"<\"/>",
  };
  for (const char* text : bad) {
    XmlElement root;
    std::string error;
    EXPECT_FALSE(ParseXml(text, root, error)) << text;
    // The root must come back without name or children, so a half-read tree cannot be mistaken for
    // a document.
    EXPECT_TRUE(root.name.empty() && root.children.empty()) << text;
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix "line ".
    EXPECT_EQ(error.rfind("line ", 0), 0u) << text << ": " << error;
  }
  // This document is well formed, with 300 elements opened and closed in order. It is refused for
  // its depth alone, which keeps nesting within a bound.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  XmlElement root;
  std::string error;
  EXPECT_FALSE(ParseXml(deep, root, error));
  EXPECT_FALSE(ParseXml("<a>\n\n<b>\n</a>", root, error));
  EXPECT_EQ(error.rfind("line 4:", 0), 0u) << error;
}

TEST(CatalogueBuilderTest, SplitsCsvWithQuotesAndBlankRows) {
  std::vector<std::vector<std::string>> rows;
  std::string error;
  // One text covers the row rules: a comma inside quotes stays in the field, a doubled quote
  // becomes one, both CRLF and LF end a row, blank rows vanish, the empty field in "x,,y" is kept,
  // and the last row needs no line end.
  ASSERT_TRUE(ParseCsv("a,\"b,c\",\"d\"\"e\"\r\n\r\n\nx,,y\nlast", rows, error)) << error;
  const std::vector<std::vector<std::string>> expected = {{"a", "b,c", "d\"e"}, {"x", "", "y"}, {"last"}};
  EXPECT_EQ(rows, expected);
  // The quote is still open at the end of the text. The rows of the successful call above must be
  // gone afterwards.
  EXPECT_FALSE(ParseCsv("a,\"open\nb", rows, error));
  EXPECT_TRUE(rows.empty());
}

// Covers the four values of the Class column (G, M, C and $), a lower-case inland acronym, and the
// row _texto, which has no class and repeats code 135. That row is to be dropped without
// disturbing TESARE, which owns the same code.
constexpr const char* kClassesCsv =
    "\"Code\",\"ObjectClass\",\"Acronym\",\"Attribute_A\",\"Class\",\"Primitives\"\n"
    "42,\"Depth area\",DEPARE,DRVAL1;DRVAL2;,G,Line;Area;\n"
    "302,\"Coverage\",M_COVR,CATCOV;,M,Area;\n"
    "135,\"Territorial sea area\",TESARE,,G,Area;\n"
    "135,\"Text\",_texto,,,\n"
    "17000,\"Anchor berth (inland)\",achbrt,,G,Point;\n"
    "400,\"Aggregation\",C_AGGR,,C,\n"
    "500,\"Cartographic area\",$AREAS,,$,\n";
// Holds one row for each of the value types F, L, S, E, A and I, and rows from the sets F, N, S
// and $. The expected property bytes in the next test are read off these columns.
constexpr const char* kAttributesCsv =
    "\"Code\",\"Attribute\",\"Acronym\",\"Attributetype\",\"Class\"\n"
    "87,Depth range value 1,DRVAL1,F,F\n"
    "75,Colour,COLOUR,L,F\n"
    "301,Object name in national language,NOBJNM,S,N\n"
    "402,Quality of position,QUAPOS,E,S\n"
    "155,Symbolization code,$SCODE,A,$\n"
    "18001,Inland value,catbrg,I,F\n";

TEST(CatalogueBuilderTest, BuildsDictionaryEntriesWithTheirPropertyBytes) {
  std::string text, error;
  CatalogueInventory inventory;
  ASSERT_TRUE(CatalogueBuilder::Build(kClassesCsv, kAttributesCsv, text, inventory, error)) << error;
  // The header does not count as a row. Seven class rows split into six kept and one dropped, so
  // no row disappears without being reported.
  EXPECT_EQ(inventory.classRows, 7);
  EXPECT_EQ(inventory.classes, 6);
  EXPECT_EQ(inventory.attributes, 6);
  ASSERT_EQ(inventory.dropped.size(), 1u);
  EXPECT_NE(inventory.dropped[0].find("_texto"), std::string::npos);

  const json doc = json::parse(text);
  // Finds an entry by acronym, since the test should not depend on list order. An acronym that is
  // not found gives a null value; reading a property of it yields null again, which equals none of
  // the expected numbers, so the check fails without a crash.
  auto entry = [&](const char* list, const char* acronym) {
    for (const auto& e : doc[list]) {
      if (e["acronym"] == acronym) return e;
    }
    return json();
  };
  // Class: category and marker.
  EXPECT_EQ(entry("classes", "DEPARE")["prop1"], 0);
  EXPECT_EQ(entry("classes", "DEPARE")["prop2"], 1);
  EXPECT_EQ(entry("classes", "M_COVR")["prop1"], 1);
  EXPECT_EQ(entry("classes", "C_AGGR")["prop1"], 2);
  EXPECT_EQ(entry("classes", "$AREAS")["prop1"], 3);
  EXPECT_EQ(entry("classes", "achbrt")["prop2"], 8);
  EXPECT_EQ(entry("classes", "TESARE")["name"], "Territorial sea area");
  // Attribute: set, value type and marker.
  EXPECT_EQ(entry("attributes", "DRVAL1")["prop2"], 2);
  EXPECT_EQ(entry("attributes", "COLOUR")["prop2"], 1);
  EXPECT_EQ(entry("attributes", "NOBJNM")["prop1"], 1);
  EXPECT_EQ(entry("attributes", "NOBJNM")["prop2"], 5);
  EXPECT_EQ(entry("attributes", "QUAPOS")["prop1"], 2);
  EXPECT_EQ(entry("attributes", "QUAPOS")["prop2"], 0);
  EXPECT_EQ(entry("attributes", "$SCODE")["prop2"], 4);
  EXPECT_EQ(entry("attributes", "catbrg")["prop2"], 3);
  EXPECT_EQ(entry("attributes", "catbrg")["prop3"], 8);
  EXPECT_EQ(entry("attributes", "DRVAL1")["prop3"], 1);

  // The packed dictionary reads back and finds classes by acronym.
  std::vector<uint8_t> bytes;
  // From here on the generated text is input to the packer, and the values are checked again after
  // the round trip through the binary form.
  ASSERT_TRUE(PackDictionary(text, bytes, error)) << error;
  S57Dictionary dict;
  MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_TRUE(dict.Read(&reader));
  EXPECT_EQ(dict.FindObjectClass("DEPARE"), 42);
  EXPECT_EQ(dict.FindObjectClass("TESARE"), 135);
  ASSERT_NE(dict.FindAttribute("DRVAL1"), nullptr);
  EXPECT_EQ(dict.FindAttribute("DRVAL1")->code, 87);
}

TEST(CatalogueBuilderTest, RefusesTablesItCannotRead) {
  const std::string attrHeader = "Code,Attribute,Acronym,Attributetype,Class\n";
  // The first entries pair a faulty class table with an attribute table of nothing but a header.
  // The one with type Q turns this around, leaving the class table as a bare header. Code 70000 is
  // refused because an unsigned 16-bit number ends at 65535, and the empty text lacks even a
  // header.
  const std::pair<std::string, std::string> bad[] = {
      {"Code,Acronym,Class\n1,A,G\n", attrHeader},                               // no ObjectClass column
      {"Code,ObjectClass,Acronym,Class\nx,Name,ABC,G\n", attrHeader},            // code not a number
      {"Code,ObjectClass,Acronym,Class\n70000,Name,ABC,G\n", attrHeader},        // code beyond 16 bits
      {"Code,ObjectClass,Acronym,Class\n1,Name,,G\n", attrHeader},               // no acronym
      {"Code,ObjectClass,Acronym,Class\n", attrHeader + "1,Name,ABCDEF,Q,F\n"},  // unknown type
      {"", attrHeader},
  };
  for (const auto& [classes, attributes] : bad) {
    std::string text, error;
    CatalogueInventory inventory;
    EXPECT_FALSE(CatalogueBuilder::Build(classes, attributes, text, inventory, error)) << classes << attributes;
    EXPECT_FALSE(error.empty());
  }
}

// --- library ------------------------------------------------------------------

std::string ColourTable(const char* name, int shade) {
  std::string t = std::string("<color-table name=\"") + name + "\">\n";
  // ZZZZZ, which is no S-52 token, stands first here on purpose of the order check: the built
  // library has to move it behind the known ones. Red carries the shade and the other channels are
  // constant, so a value such as "11,2,3" tells which table it came from.
  const char* colours[] = {"ZZZZZ", "DEPSC", "SNDG2", "CHMGD", "CHBLK"};
  for (const char* c : colours) {
    t += std::string("<color name=\"") + c + "\" r=\"" + std::to_string(shade) + "\" g=\"2\" b=\"3\"/>\n";
  }
  return t + "</color-table>\n";
}

// A small source in the layout of chartsymbols.xml; `symbols` adds to the
// symbol section.
std::string MiniSource(const std::string& symbols) {
  // DAY_BLACKBACK has the shade 99, which must not turn up in the result, as only three of the
  // four tables become palettes. PATVEC01 comes before PATRAS01 here so that sorting by name is
  // visible in the output.
  return "<chartsymbols>\n<color-tables>\n" + ColourTable("DAY_BRIGHT", 10) + ColourTable("DAY_BLACKBACK", 99) +
         ColourTable("DUSK", 11) + ColourTable("NIGHT", 12) +
         "</color-tables>\n<lookups/>\n"
         "<line-styles><line-style RCID=\"1\"><name>LSTYLE01</name><vector width=\"100\" height=\"10\">"
         "<distance min=\"0\" max=\"0\"/><pivot x=\"0\" y=\"5\"/><origin x=\"0\" y=\"0\"/></vector>"
         "<HPGL>SPA;SW1;PU0,5;PD100,5;</HPGL><color-ref>ACHBLK</color-ref></line-style></line-styles>\n"
         "<patterns>"
         "<pattern><name>PATVEC01</name><definition>V</definition><filltype>S</filltype><spacing>C</spacing>"
         "<vector width=\"10\" height=\"10\"><distance min=\"100\" max=\"200\"/><pivot x=\"5\" y=\"5\"/></vector>"
         "<HPGL>SPA;PU0,0;PD10,10;</HPGL><color-ref>ACHBLK</color-ref></pattern>"
         "<pattern><name>PATRAS01</name><definition>R</definition><filltype>L</filltype><spacing>S</spacing>"
         "<bitmap width=\"4\" height=\"2\"><distance min=\"7\" max=\"9\"/><pivot x=\"1\" y=\"1\"/>"
         "<graphics-location x=\"8\" y=\"4\"/></bitmap><color-ref>ACHBLK</color-ref></pattern>"
         "</patterns>\n<symbols>\n" +
         symbols + "</symbols>\n</chartsymbols>\n";
}

// Six entries make four names, because ZED00001 and AAA00001 each occur twice. ZED00001 comes
// first, so source order and name order differ. The graphics locations refer to the cells painted
// by MiniSheet and have to be changed together with it.
constexpr const char* kMiniSymbols =
    // A bitmap first, then a vector drawing of the same name: the drawing wins.
    "<symbol><name>ZED00001</name><bitmap width=\"10\" height=\"6\"><pivot x=\"5\" y=\"3\"/>"
    "<graphics-location x=\"0\" y=\"0\"/></bitmap>"
    "<color-ref>ACHMGD</color-ref></symbol>\n"
    "<symbol><name>ZED00001</name><color-ref>ACHMGD</color-ref><vector width=\"5\" height=\"5\">"
    "<pivot x=\"1\" y=\"2\"/><HPGL>SPA;PU0,0;PD5,5;</HPGL></vector></symbol>\n"
    // A drawing, then a bitmap: the drawing stays.
    "<symbol><name>AAA00001</name><color-ref>ACHBLK</color-ref><vector><pivot x=\"0\" y=\"0\"/>"
    "<HPGL>SPA;PU0,0;PD1,1;</HPGL></vector></symbol>\n"
    "<symbol><name>AAA00001</name><bitmap width=\"3\" height=\"3\"><pivot x=\"1\" y=\"1\"/>"
    "<graphics-location x=\"12\" y=\"0\"/></bitmap></symbol>\n"
    "<symbol><name>SOUNDS17</name><bitmap width=\"6\" height=\"10\"><pivot x=\"5\" y=\"4\"/>"
    "<graphics-location x=\"0\" y=\"0\"/></bitmap><color-ref>ASNDG2BDEPSC</color-ref></symbol>\n"
    "<symbol><name>RASTER01</name><bitmap width=\"4\" height=\"2\"><pivot x=\"1\" y=\"1\"/>"
    "<graphics-location x=\"8\" y=\"0\"/></bitmap><color-ref>ACHMGD</color-ref></symbol>\n";

// The symbol sheet of the small source, 16 x 12 pixels: a digit-like stroke
// in the 6 x 10 cell at the origin, the 4 x 2 cell at (8, 0) all opaque, the
// one at (8, 4) with its left half opaque and the right half faint, and
// nothing at all from column 12 on.
RasterSheet MiniSheet() {
  RasterSheet sheet;
  sheet.width = 16;
  sheet.height = 12;
  // Starts with every pixel fully transparent, so only the painted cells hold anything to trace.
  sheet.rgba.assign(size_t(16 * 12 * 4), 0);
  const auto paint = [&](int x, int y, uint8_t alpha) {
    // Rows are packed without padding, 16 pixels of four bytes each, in the order red, green,
    // blue, alpha.
    uint8_t* p = sheet.rgba.data() + (size_t(y) * 16 + size_t(x)) * 4;
    p[0] = 10, p[1] = 2, p[2] = 3, p[3] = alpha;
  };
  for (int y = 1; y < 9; ++y) paint(3, y, 255);
  for (int x = 8; x < 12; ++x) {
    for (int y : {0, 1}) paint(x, y, 255);
    // Alpha 200 has to count as drawn and alpha 100 as empty, which places the tracer's threshold
    // between the two. PATRAS01 therefore yields an outline of the left half of its cell only.
    for (int y : {4, 5}) paint(x, y, x < 10 ? 200 : 100);
  }
  return sheet;
}

bool BuildLibrary(const std::string& source, std::string& jsonText, LibraryInventory& inventory, std::string& error) {
  XmlElement root;
  // On a parse error the JSON text is left as it was, because the builder that clears it is not
  // reached. The refusal test expects cleared text, so its faulty sources must still be
  // well-formed XML.
  if (!ParseXml(source, root, error)) return false;
  return LibraryBuilder::Build(root, MiniSheet(), jsonText, inventory, error);
}

TEST(LibraryBuilderTest, BuildsEveryItemInNameOrderWithItsDrawing) {
  std::string text, error;
  LibraryInventory inventory;
  ASSERT_TRUE(BuildLibrary(MiniSource(kMiniSymbols), text, inventory, error)) << error;
  const json doc = json::parse(text);

  // S-52 token order first, then what the source adds; three palettes.
  EXPECT_EQ(doc["colors"]["names"], json({"CHBLK", "CHMGD", "SNDG2", "DEPSC", "ZZZZZ"}));
  ASSERT_EQ(doc["colors"]["tables"].size(), 3u);
  EXPECT_EQ(doc["colors"]["tables"][0]["palette"], 0);
  EXPECT_EQ(doc["colors"]["tables"][0]["colors"][0], "10,2,3");
  EXPECT_EQ(doc["colors"]["tables"][1]["colors"][0], "11,2,3");
  EXPECT_EQ(doc["colors"]["tables"][2]["palette"], 2);
  EXPECT_EQ(doc["colors"]["tables"][2]["colors"][4], "12,2,3");

  std::map<std::string, json> symbols;
  std::vector<std::string> order;
  for (const auto& s : doc["symbols"]) {
    symbols[s["name"]] = s;
    order.push_back(s["name"]);
  }
  // The 70 generated names are seven label positions with ten digits each.
  ASSERT_EQ(order.size(), 4u + 70u);  // four names of the source and the contour-label digits
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  // This is the pivot of the vector entry; the bitmap of the same name has its pivot at 5,3.
  EXPECT_EQ(symbols["ZED00001"]["pivot"], "1,2");
  EXPECT_EQ(symbols["ZED00001"]["strokes"], json::parse(R"([{"pen":"255,CHMGD,1,0,0","path":"M0,0;L5,5"}])"));
  EXPECT_EQ(symbols["AAA00001"]["strokes"][0]["path"], "M0,0;L1,1");
  // Traced coordinates are already measured from the bitmap's pivot, so the stored pivot is zero.
  // For a 4 x 2 cell with pivot (1,1), x runs from -1 * 32 = -32 to 3 * 32 = 96 and y from -32 to
  // 32.
  EXPECT_EQ(symbols["RASTER01"]["pivot"], "0,0");
  // A bitmap becomes the invisible box of its cell and its pixels' outline,
  // 32 units to a sheet pixel from its pivot.
  EXPECT_EQ(symbols["RASTER01"]["strokes"],
            json::parse(R"([{"brush":"0,CHMGD","path":"M-32,-32;L96,-32,96,32,-32,32;Z"},)"
                        R"( {"brush":"255,CHMGD","path":"M-32,-32;L96,-32,96,32,-32,32;Z"}])"));
  // The stroke fills column 3 and rows 1 to 8 of the cell, whose pivot is (5,4). That gives x from
  // (3 - 5) * 32 = -64 to (4 - 5) * 32 = -32, and y from (1 - 4) * 32 = -96 to (9 - 4) * 32 = 160.
  EXPECT_EQ(symbols["SOUNDS17"]["strokes"][1],
            json::parse(R"({"brush":"255,SNDG2","path":"M-64,-96;L-32,-96,-32,160,-64,160;Z"})"));
  EXPECT_EQ(symbols["SAFCON63"]["strokes"][0]["pen"], "255,DEPSC,1,0,0");

  ASSERT_EQ(doc["patterns"].size(), 2u);
  const json& ras = doc["patterns"][0];
  const json& vec = doc["patterns"][1];
  EXPECT_EQ(ras["name"], "PATRAS01");
  EXPECT_EQ(ras["strokes"][1]["path"], "M-32,-32;L32,-32,32,32,-32,32;Z");
  EXPECT_EQ(ras["fillType"], 1);
  EXPECT_EQ(ras["spaceType"], 1);
  // A traced pattern repeats by its whole cell: the empty half of it adds to
  // the spacing across.
  EXPECT_EQ(ras["horzMin"], 7 + 64);
  EXPECT_EQ(ras["horzMax"], 9 + 64);
  EXPECT_EQ(ras["vertMin"], 7);
  EXPECT_EQ(ras["vertMax"], 9);
  EXPECT_EQ(vec["fillType"], 2);
  EXPECT_EQ(vec["spaceType"], 0);
  EXPECT_EQ(vec["horzMin"], 100);
  EXPECT_EQ(vec["vertMin"], 100);
  EXPECT_EQ(vec["horzMax"], 200);
  EXPECT_EQ(doc["linestyles"][0]["pivot"], "0,5");

  EXPECT_EQ(inventory.symbolEntries, 6);
  EXPECT_EQ(inventory.symbolNames, 4);
  EXPECT_EQ(inventory.patternNames, 2);
  EXPECT_EQ(inventory.notes.size(), 2u);
  std::map<std::string, std::string> sources;
  // Collection and name together form the key, since the name alone need not be unique across
  // symbols, patterns and line styles.
  for (const auto& item : inventory.items) sources[item.collection + " " + item.name] = item.source;
  EXPECT_EQ(sources["symbol ZED00001"], "vector");
  EXPECT_EQ(sources["symbol SOUNDS17"], "traced");
  EXPECT_EQ(sources["symbol SAFCON00"], "generated");
  EXPECT_EQ(sources["symbol RASTER01"], "traced");
  EXPECT_EQ(sources["pattern PATRAS01"], "traced");

  // The packer takes the document, and symbols resolve at sorted positions.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(PackPresLib(text, bytes, error)) << error;
  PresLib lib;
  MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_TRUE(lib.Read(&reader, nullptr));
  EXPECT_EQ(lib.symbols.Find("AAA00001"), 0);
  // Digits of one series lie next to each other after sorting, so a digit can be reached by adding
  // its value to the position of the zero. An unsorted library would break such lookups.
  EXPECT_EQ(lib.symbols.Find("SAFCON37"), lib.symbols.Find("SAFCON30") + 7);
}

TEST(LibraryBuilderTest, RefusesSourcesItCannotCarryWhole) {
  const std::string good = MiniSource(kMiniSymbols);
  // Replaces only the first match in the good source, so each search text must be long enough to
  // hit the intended place. If the fixture changes and the text is no longer found, the
  // expectation names it before replace throws on the invalid position.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  // Each source has a single fault and is otherwise the good one. On the 16-pixel-wide sheet, a
  // cell of width 4 at x = 14 would end at 18, while the cell at (12,8) lies inside the sheet but
  // covers only transparent pixels.
  const std::string bad[] = {
      replaced("name=\"NIGHT\"", "name=\"NIGHT2\""),                                             // a palette missing
      replaced("<color name=\"ZZZZZ\" r=\"12\"", "<color name=\"YYYYY\" r=\"12\""),              // tables differ
      replaced("r=\"11\" g=\"2\" b=\"3\"/>", "r=\"300\" g=\"2\" b=\"3\"/>"),                     // out of range
      replaced("<color-ref>ACHMGD</color-ref><vector", "<color-ref>ACHXYZ</color-ref><vector"),  // no such colour
      replaced("PD5,5;", "PD5,5;QQ;"),                                                           // bad drawing
      replaced("<filltype>S</filltype>", "<filltype>X</filltype>"),
      replaced("<name>SOUNDS17</name><bitmap width=\"6\"", "<name>SOUNDS17</name><bitmap wide=\"6\""),
      replaced("<name>RASTER01</name>", "<name></name>"),
      replaced("<pivot x=\"1\" y=\"2\"/>", "<pivot x=\"1\"/>"),
      // A bitmap without its place in the sheet, one beyond the sheet's edge,
      // one whose cell is empty, and an item with no drawing at all.
      replaced("<graphics-location x=\"8\" y=\"0\"/>", ""),
      replaced("<graphics-location x=\"8\" y=\"0\"/>", "<graphics-location x=\"14\" y=\"0\"/>"),
      replaced("<graphics-location x=\"8\" y=\"0\"/>", "<graphics-location x=\"12\" y=\"8\"/>"),
      replaced("<bitmap width=\"4\" height=\"2\"><pivot x=\"1\" y=\"1\"/><graphics-location x=\"8\" y=\"0\"/></bitmap>",
               ""),
  };
  for (const std::string& source : bad) {
    // The old content makes sure that an empty text afterwards results from the failed build.
    std::string text = "old", error;
    LibraryInventory inventory;
    EXPECT_FALSE(BuildLibrary(source, text, inventory, error));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(error.empty());
  }
}

// --- whole run ----------------------------------------------------------------

using testdata::TempFolder;

void WriteText(const std::filesystem::path& path, const std::string& text) {
  // Binary mode keeps line ends as they are on each platform. The test compares hashes of these
  // files with hashes taken by the converter, so not a byte may change on the way.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes the sheet as the PNG file the converter reads.
bool WriteSheetPng(const std::filesystem::path& path, const RasterSheet& sheet) {
  std::shared_ptr<PixelBitmap> bitmap = PixelBitmap::Create(sheet.width, sheet.height);
  if (!bitmap) return false;
  // Pixels may be written only between BeginAccess and EndAccess, and the PNG is written after
  // access has ended.
  bitmap->BeginAccess();
  for (int y = 0; y < sheet.height; ++y) {
    for (int x = 0; x < sheet.width; ++x) {
      const uint8_t* from = sheet.At(x, y);
      // The bitmap's rows are stepped by its own stride, which may be larger than four bytes times
      // the width, unlike the packed rows of the sheet.
      uint8_t* to = bitmap->Data() + size_t(y) * size_t(bitmap->Stride()) + size_t(x) * 4;
      // Scales a colour by its alpha and rounds to the nearest value by adding 127 before the
      // division. Red 10 at alpha 200 becomes (2000 + 127) / 255 = 8.
      const auto premultiplied = [&](uint8_t v) { return uint8_t((int(v) * from[3] + 127) / 255); };
      // The sheet stores red first and the bitmap blue first, so the two channels trade places;
      // alpha is copied unscaled.
      to[0] = premultiplied(from[2]);
      to[1] = premultiplied(from[1]);
      to[2] = premultiplied(from[0]);
      to[3] = from[3];
    }
  }
  bitmap->EndAccess();
  return bitmap->WritePng(path.string());
}

// Symbols the converter insists on: the sounding digit series (as bitmaps, as
// in the real source) and the sounding marks.
std::string WellKnownSymbolSource() {
  // Begins with the mini symbols, which already contain SOUNDS17. The loops add that name again,
  // so the library ends up with fewer names than entries.
  std::string s = kMiniSymbols;
  for (const char* set : {"SOUNDS", "SOUNDG"}) {
    for (int family = 0; family <= 5; ++family) {
      for (int digit = 0; digit <= 9; ++digit) {
        s += std::string("<symbol><name>") + set + std::to_string(family) + std::to_string(digit) +
             "</name><bitmap width=\"6\" height=\"10\"><pivot x=\"5\" y=\"4\"/>"
             "<graphics-location x=\"0\" y=\"0\"/></bitmap><color-ref>ASNDG2</color-ref></symbol>\n";
      }
    }
  }
  // These marks are vector circles, so they count towards the symbols but not towards the traced
  // ones.
  for (const char* name : {"SOUNDSA1", "SOUNDSB1", "SOUNDSC2", "SOUNDGB1", "SOUNDGC2"}) {
    s += std::string("<symbol><name>") + name +
         "</name><color-ref>ASNDG2</color-ref><vector><pivot x=\"0\" y=\"0\"/><HPGL>SPA;PU0,0;CI40;</HPGL>"
         "</vector></symbol>\n";
  }
  return s;
}

TEST(S52ConverterTest, WritesCheckedFilesAndKeepsThemWhenARunFails) {
  TempFolder in, out;
  ASSERT_FALSE(in.path().empty());
  const std::filesystem::path src(in.path());
  WriteText(src / "chartsymbols.xml", MiniSource(WellKnownSymbolSource()));
  ASSERT_TRUE(WriteSheetPng(src / "rastersymbols-day.png", MiniSheet()));
  std::string classes = kClassesCsv;
  // Adds the object classes the portrayal looks up but the small table lacks. The later runs drop
  // these rows again to provoke a failure.
  classes +=
      "46,\"Dredged area\",DRGARE,,G,Area;\n30,\"Coastline\",COALNE,,G,Line;\n"
      "86,\"Obstruction\",OBSTRN,,G,Point;\n153,\"Underwater rock\",UWTROC,,G,Point;\n";
  WriteText(src / "s57objectclasses.csv", classes);
  WriteText(src / "s57attributes.csv", kAttributesCsv);

  std::string summary, error;
  ASSERT_TRUE(S52Converter::Run(in.path(), out.path(), summary, error)) << error;
  const std::filesystem::path dst(out.path());
  for (const char* name : {"velmar.pslb", "velmar.pslb.json", "velmar.pslb.meta", "velmar.pslb.report.txt",
                           "velmar.dict", "velmar.dict.json", "velmar.dict.meta"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(dst / name)) << name;
    // No temporary file may remain beside its finished output after a good run.
    EXPECT_FALSE(std::filesystem::exists(dst / (std::string(name) + ".tmp"))) << name;
  }
  const std::string pslb = ReadText(dst / "velmar.pslb");
  const std::string meta = ReadText(dst / "velmar.pslb.meta");
  EXPECT_NE(meta.find("source.sha256=" + Sha256Hex(ReadText(src / "chartsymbols.xml")) + "\n"), std::string::npos);
  EXPECT_NE(meta.find("output.sha256=" + Sha256Hex(pslb) + "\n"), std::string::npos);
  // Three names come from AAA00001, ZED00001 and RASTER01. The digits are 2 sets * 6 families * 10
  // = 120 and include SOUNDS17, followed by 5 marks and 70 generated label digits, 198 in all. Of
  // these, RASTER01 and the 120 sounding digits are traced.
  EXPECT_NE(meta.find("library.symbols=" + std::to_string(3 + 120 + 5 + 70) + "\n"), std::string::npos) << meta;
  EXPECT_NE(meta.find("library.symbols.traced=" + std::to_string(1 + 120) + "\n"), std::string::npos) << meta;
  EXPECT_NE(meta.find("source.sheet.sha256=" + Sha256Hex(ReadText(src / "rastersymbols-day.png")) + "\n"),
            std::string::npos);
  EXPECT_NE(ReadText(dst / "velmar.pslb.report.txt").find("traced symbol RASTER01 cell=8,0 size=4x2 pivot=1,1"),
            std::string::npos);
  EXPECT_NE(ReadText(dst / "velmar.dict.meta").find("dropped=object class _texto"), std::string::npos);

  PresLib lib;
  MemReader reader(pslb.data(), static_cast<int32_t>(pslb.size()));
  ASSERT_TRUE(lib.Read(&reader, nullptr));
  // An empty text means that the check found nothing to object to; otherwise it would hold the
  // complaint.
  EXPECT_EQ(S52Converter::CheckLibrary(lib), "");

  // A source lacking an object class the portrayal needs fails the run and
  // leaves the files of the last good run as they were.
  WriteText(src / "s57objectclasses.csv", kClassesCsv);
  // The added comment changes the hash of the source but not its symbols. If the failed run had
  // rewritten the meta file, its source hash would differ from the one kept from the good run.
  WriteText(src / "chartsymbols.xml", MiniSource(WellKnownSymbolSource() + "<!-- changed -->"));
  EXPECT_FALSE(S52Converter::Run(in.path(), out.path(), summary, error));
  EXPECT_NE(error.find("DRGARE"), std::string::npos) << error;
  EXPECT_EQ(ReadText(dst / "velmar.pslb.meta"), meta);
  // A missing symbol of the well-known set fails as well.
  WriteText(src / "s57objectclasses.csv", classes);
  // The full class table is back in place, so the missing sounding digits are the only fault and
  // the error can be tied to them.
  WriteText(src / "chartsymbols.xml", MiniSource(kMiniSymbols));
  EXPECT_FALSE(S52Converter::Run(in.path(), out.path(), summary, error));
  EXPECT_NE(error.find("SOUNDS00"), std::string::npos) << error;
  EXPECT_EQ(ReadText(dst / "velmar.pslb"), pslb);
  // And so do a sheet that is no picture and a missing source.
  WriteText(src / "chartsymbols.xml", MiniSource(WellKnownSymbolSource()));
  // With the symbols restored, only the sheet is wrong, and the error has to name its file.
  WriteText(src / "rastersymbols-day.png", "not a picture");
  EXPECT_FALSE(S52Converter::Run(in.path(), out.path(), summary, error));
  EXPECT_NE(error.find("rastersymbols-day.png"), std::string::npos) << error;
  std::filesystem::remove(src / "s57attributes.csv");
  // The sheet is still no picture, yet the error must name the missing table, so an absent source
  // is reported ahead of unreadable content.
  EXPECT_FALSE(S52Converter::Run(in.path(), out.path(), summary, error));
  EXPECT_NE(error.find("s57attributes.csv"), std::string::npos) << error;
}

TEST(S52ConverterTest, HashesWithSha256) {
  // The converter test uses Sha256Hex itself to work out the hashes it expects, so a wrong digest
  // would pass there unnoticed. Here the function is held against fixed digests, written as 64
  // lower-case hex digits.
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace Velmar
