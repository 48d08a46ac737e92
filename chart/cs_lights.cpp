/*
 * Turns the attributes of the current light feature into drawing instructions, and separately into
 * the compact text of its description. CsLights is an ordered decision: special categories end
 * with a single symbol, a directional light adds its direction first, then a light with both
 * sector limits goes to SectorLight and the rest to AllRoundLight. The two outputs meet only by
 * name: the text instruction carries the quoted word LITDSN, and CsLitdsn composes the string when
 * called. Each reads the feature afresh, so both must run while the same feature is current.
 */
#include "chart/cs_lights.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "chart/cell_geometry.h"
#include "chart/cs_context.h"
#include "core/feature_geometry.h"
#include "core/geodesy.h"
#include "s52/inst_parser.h"

namespace Velmar {
namespace {

constexpr int32_t kLightTextGroup = 23;

// Narrows a cell value for the instruction fields; values beyond the float
// range are held at its limits (a NaN stays NaN).
float ToFloat(double v) {
  // The limits are tested before the cast because converting a double beyond the float range is
  // undefined in C++. A NaN fails both comparisons and reaches the plain cast.
  constexpr double kMax = std::numeric_limits<float>::max();
  return v > kMax ? float(kMax) : v < -kMax ? float(-kMax) : float(v);
}

// The values of a list text in their written order: split at ",", else at
// "/", else the whole text trimmed; values outside 0..31 dropped.
std::vector<int32_t> ListValues(std::string_view text) {
  std::vector<std::string> pieces;
  // The comma takes precedence: in a text that holds both separators, a slash stays inside its
  // piece.
  if (text.find(',') != std::string_view::npos) {
    SplitAndTrim(text, ",", pieces);
  } else if (text.find('/') != std::string_view::npos) {
    SplitAndTrim(text, "/", pieces);
  } else {
    SplitAndTrim(text, "\x01", pieces);  // no separator: the whole text, trimmed
  }
  std::vector<int32_t> values;
  for (const std::string& piece : pieces) {
    const int32_t v = ParseDecimalInt(piece);
    // Order and duplicates survive, so the colours "1,3,1" come out as 1, 3, 1 and the description
    // writes WRW.
    if (v >= 0 && v <= 31) values.push_back(v);
  }
  return values;
}

// The light's colours; an empty or absent COLOUR counts as magenta (12).
std::vector<int32_t> LightColours() {
  std::string text;
  // Only an empty text gets the default. A text whose values are all dropped, such as "40", gives
  // an empty list, which ends in the same fallback flare and sector colour as 12 does.
  if (!ReadCsText("COLOUR", text) || text.empty()) text = "12";
  return ListValues(text);
}

bool HoldsAny(const std::vector<int32_t>& values, std::initializer_list<int32_t> wanted) {
  for (int32_t v : values) {
    for (int32_t w : wanted) {
      if (v == w) return true;
    }
  }
  return false;
}

// The order of the tests is the precedence: colours 1 and 3 together give LIGHTS11, because 3 is
// tested first.
const char* FlareName(const std::vector<int32_t>& colours) {
  if (HoldsAny(colours, {3})) return "LIGHTS11";
  if (HoldsAny(colours, {4})) return "LIGHTS12";
  if (HoldsAny(colours, {1, 6, 11})) return "LIGHTS13";
  return "LITDEF11";
}

// The kind test is what makes the downcast valid. The pointer is borrowed from the context, and
// null means there is no shared position to consider.
const CellGeometryKind2* SharedPositionRecord() {
  const CellGeometry* context = CsContextRecord();
  return context != nullptr && context->kind == 2 ? static_cast<const CellGeometryKind2*>(context) : nullptr;
}

// One unset limit is enough to count as all-round, matching CsLights, which needs both limits
// before it draws a sector.
bool OtherAllRound(const CellGeometryKind2* shared) {
  if (shared == nullptr) return false;
  for (const auto& pair : shared->items) {
    if (IsUnsetValue(pair.first) || IsUnsetValue(pair.second)) return true;
  }
  return false;
}

// True when s1 and s2 both lie in a..b, limits included within the tolerance of the Eps helpers.
// No wrap at 360 is tried here, so callers pass ranges whose end is already raised above their
// start.
bool Inside(double s1, double s2, double a, double b) {
  return GreaterEqualEps(s1, a) && LessEqualEps(s1, b) && GreaterEqualEps(s2, a) && LessEqualEps(s2, b);
}

// Gives the larger radius 25 to a sector that lies within a wider one at the same position, so
// that the two arcs do not coincide. Sector 20..50 (extent 30) against 10..90 (extent 80) gives
// 25, while 10..90 against 20..50 stays at 20. Equal widths also keep 20, as the comparison is
// strict.
int32_t SectorRadius(const CellGeometryKind2* shared, double s1, double s2) {
  if (shared == nullptr) return 20;
  const double extent = s2 - s1;
  for (const auto& pair : shared->items) {
    if (IsUnsetValue(pair.first) || IsUnsetValue(pair.second)) continue;
    const double a = pair.first;
    // A sector across north is unrolled: 350 to 10 becomes 350..370, which keeps b - a a true
    // width of 20.
    const double b = a > pair.second ? pair.second + 360 : pair.second;
    if ((Inside(s1, s2, a, b) || Inside(a, b, s1, s2)) && b - a > extent) return 25;
  }
  return 20;
}

// Visibility values 3, 7 and 8 override the light's colour; after them the precedence is the same
// as in FlareName.
const char* SectorColour(const std::vector<int32_t>& colours) {
  const CsFlags litvis = ReadCsFlags("LITVIS");
  if (litvis.Any({3, 7, 8})) return "CHBLK";
  if (HoldsAny(colours, {3})) return "LITRD";
  if (HoldsAny(colours, {4})) return "LITGN";
  if (HoldsAny(colours, {1, 6, 11})) return "LITYW";
  return "CHMGD";
}

// The lookup by name serves only to find the symbol index, which is copied into an instruction
// that also holds a fixed angle. Null when the name yields no symbol.
std::unique_ptr<InstSYD> MakeRotatedFlare(const char* name, float rotation) {
  auto sy = MakeSymbolByName(name);
  if (!sy) return nullptr;
  auto syd = std::make_unique<InstSYD>();
  syd->symbol = sy->symbol;
  syd->rotation = rotation;
  return syd;
}

// Stores the name of the attribute to rotate by instead of an angle, so no value is read here.
std::unique_ptr<InstSYA> MakeAttributeFlare(const char* name, const char* attribute) {
  auto sy = MakeSymbolByName(name);
  if (!sy) return nullptr;
  auto sya = std::make_unique<InstSYA>();
  sya->symbol = sy->symbol;
  sya->attribute = attribute;
  return sya;
}

std::unique_ptr<InstTX> DescriptionText(uint8_t vjust, int8_t x, int8_t y) {
  return MakeLightText("'LITDSN'", vjust, x, y, "CHBLK", "DEPMD");
}

void SectorLight(InstList& list, double range, double sectr1, double sectr2, const char* flare,
                 const std::vector<int32_t>& colours) {
  double s1 = NormalizeDegrees(sectr1);
  double s2 = NormalizeDegrees(sectr2);
  // Limits that normalize to within 0.01 degrees of each other leave no sector to draw, so the
  // light gets a flare and its description like an all-round one. This has to come before the
  // unrolling below, which relies on distinct limits.
  if (s1 + 0.01 >= s2 && s2 >= s1 - 0.01) {
    list.Append(MakeRotatedFlare(flare, 135));
    list.Append(DescriptionText(3, 0, 0));
    return;
  }
  // Sector 350 to 10 becomes 350..370, so its extent is 20 rather than -340. SectorRadius and the
  // instruction both take the limits in this form.
  if (s1 > s2) s2 += 360;
  const int32_t radius = SectorRadius(SharedPositionRecord(), s1, s2);
  const int16_t colour = CsColourIndex(SectorColour(colours));
  // Without a resolved colour no sector is appended; a direction that CsLights added earlier stays
  // in the list.
  if (colour < 0) return;
  auto sec = std::make_unique<InstSEC>();
  sec->range = ToFloat(range);
  sec->sector1 = ToFloat(s1);
  sec->sector2 = ToFloat(s2);
  sec->arcRadius = radius;
  sec->colour = colour;
  list.Append(std::move(sec));
}

void AllRoundLight(InstList& list, bool directional, bool hasOrient, const char* flare,
                   const std::vector<int32_t>& colours) {
  // A white, yellow or orange light that shares its position with an all-round light turns its
  // flare to 45 degrees instead of 135, and the description moves with it, to keep the two apart.
  const bool at45 = OtherAllRound(SharedPositionRecord()) && HoldsAny(colours, {1, 6, 11});
  if (directional) {
    if (hasOrient) {
      list.Append(MakeAttributeFlare(flare, "ORIENT"));
      // The format pads to three digits without decimals, so an orientation of 45 reads "045 deg".
      list.Append(MakeLightFormattedText("'%03.0lf deg'", {"ORIENT"}, "CHBLK", "DEPMD"));
    } else {
      // A directional light without an orientation has no angle to turn a flare to, so a question
      // mark takes its place.
      list.Append(MakeSymbolByName("QUESMRK1"));
    }
  } else {
    list.Append(MakeRotatedFlare(flare, at45 ? 45 : 135));
  }
  list.Append(at45 ? DescriptionText(1, 2, -1) : DescriptionText(2, 2, 0));
}

// The written form of LITCHR; composite characters give their first part
// and set composite.
const char* CharacterName(int32_t litchr, bool& composite) {
  composite = false;
  switch (litchr) {
    case 1: return "F";
    case 2: return "Fl";
    case 3: return "LFl";
    case 4: return "Q";
    case 5: return "VQ";
    case 6: return "UQ";
    case 7: return "Iso";
    case 8: return "Oc";
    case 9: return "IQ";
    case 10: return "IVQ";
    case 11: return "IUQ";
    case 12: return "Mo";
    case 13: return "FFl";
    case 14: composite = true; return "Fl";
    case 15: return "AlOc Fl";
    case 16: return "FLFl";
    case 17: return "AlOc";
    case 18: return "AlLFl";
    case 19: return "AlFl";
    case 20: return "Al";
    case 25: composite = true; return "Q";
    case 26: composite = true; return "VQ";
    case 27: composite = true; return "UQ";
    case 28: return "Al";
    case 29: return "AlF Fl";
    // An unknown character adds no name, but the signal groups are still written.
    default: return "";
  }
}

// SIGGRP cut after every ")"; characters after the last one are dropped.
std::vector<std::string> SignalGroups() {
  std::vector<std::string> groups;
  std::string text;
  if (!ReadCsText("SIGGRP", text)) return groups;
  size_t start = 0;
  // Each search resumes behind the last bracket, so "(2)(1)" gives "(2)" and "(1)". A start equal
  // to the text length is valid for find and ends the loop.
  for (size_t close = text.find(')'); close != std::string::npos; close = text.find(')', start)) {
    groups.push_back(text.substr(start, close + 1 - start));
    start = close + 1;
  }
  return groups;
}

// A composite character places its groups on both sides of the long flash: 25 with "(6)(1)" gives
// "Q(6)+LFl(1)", and without groups "Q+LFl". Other characters are followed by at most the first
// two groups, and an empty "()" among them is skipped.
void AppendCharacterAndGroups(std::string& word) {
  const std::vector<std::string> groups = SignalGroups();
  const CsInt litchr = ReadCsInt("LITCHR");
  bool composite = false;
  const char* name = litchr.present && !litchr.isNull ? CharacterName(litchr.value, composite) : "";
  if (composite) {
    word += name;
    if (groups.empty()) {
      word += "+LFl";
      return;
    }
    if (groups[0] != "()") word += groups[0];
    word += "+LFl";
    if (groups.size() >= 2) word += groups[1];
    return;
  }
  word += name;
  for (size_t i = 0; i < groups.size() && i < 2; ++i) {
    if (groups[i] != "()") word += groups[i];
  }
}

// Colours without a letter here add nothing. That includes 12, so the default of LightColours
// would not change the text.
void AppendColourLetters(std::string& word) {
  std::string text;
  if (!ReadCsText("COLOUR", text)) return;
  for (int32_t colour : ListValues(text)) {
    switch (colour) {
      case 1: word += 'W'; break;
      case 3: word += 'R'; break;
      case 4: word += 'G'; break;
      case 6: word += 'Y'; break;
      default: break;
    }
  }
}

// One number of the description with its unit letter; false when not
// written (absent, null, not above 0 or not finite).
bool FormatNumber(std::string_view acronym, char unit, std::string& out) {
  const CsDouble v = ReadCsDouble(acronym);
  if (!v.Has() || !(v.value > 0) || !std::isfinite(v.value)) return false;
  char buffer[256];
  const double whole = std::trunc(v.value);
  // Values within 1e-6 above a whole number are written without decimals: 12.0 gives "12s", while
  // 7.5 gives "7.5s".
  if (std::fabs(v.value - whole) <= 1e-6) {
    // Converting a double beyond the int range is undefined, so larger whole numbers are formatted
    // as doubles without decimals.
    if (whole <= double(std::numeric_limits<int>::max())) {
      FormatToBuffer256(buffer, "%d%c", int(whole), unit);
    } else {
      FormatToBuffer256(buffer, "%.0f%c", v.value, unit);
    }
  } else {
    FormatToBuffer256(buffer, "%.1f%c", v.value, unit);
  }
  out += buffer;
  return true;
}

// The numbers run together, as in "10s12m15M", with one space before the group. The results of
// FormatNumber can be ignored because the string itself shows whether anything was written.
void AppendNumbers(std::string& text) {
  std::string numbers;
  FormatNumber("SIGPER", 's', numbers);
  FormatNumber("HEIGHT", 'm', numbers);
  FormatNumber("VALNMR", 'M', numbers);
  if (numbers.empty()) return;
  if (!text.empty()) text += ' ';
  text += numbers;
}

// Words follow the order of the attribute: "8,2" gives "(priv) (occas)". Values without a word are
// passed over.
void AppendStatus(std::string& text) {
  std::string status;
  if (!ReadCsText("STATUS", status)) return;
  for (int32_t value : ListValues(status)) {
    const char* word = value == 2    ? "(occas)"
                       : value == 7  ? "(temp)"
                       : value == 8  ? "(priv)"
                       : value == 11 ? "(exting)"
                                     : nullptr;
    if (word == nullptr) continue;
    if (!text.empty()) text += ' ';
    text += word;
  }
}

}  // namespace

void CsLights(InstList& list) {
  if (CsDictionary() == nullptr) return;
  const CsDouble valnmr = ReadCsDouble("VALNMR");
  // A light without a stated range is drawn as if it had 9.
  const double range = valnmr.Has() ? valnmr.value : 9;
  const CsFlags catlit = ReadCsFlags("CATLIT");
  // These categories replace the whole portrayal, so they return before a direction, flare or text
  // is added. Categories 8 and 11 win over 9 when both are set.
  if (catlit.Any({8, 11})) {
    list.Append(MakeSymbolByName("LIGHTS82"));
    return;
  }
  if (catlit.Any({9})) {
    list.Append(MakeSymbolByName("LIGHTS81"));
    return;
  }
  const bool directional = catlit.Any({1, 16});
  std::string orient;
  ReadCsText("ORIENT", orient);
  if (directional && !orient.empty()) {
    auto dir = std::make_unique<InstDIR>();
    dir->range = ToFloat(range);
    dir->orientation = ToFloat(ReadCsDouble("ORIENT").value);
    list.Append(std::move(dir));
  }
  const std::vector<int32_t> colours = LightColours();
  const char* flare = FlareName(colours);
  const CsDouble sectr1 = ReadCsDouble("SECTR1");
  const CsDouble sectr2 = ReadCsDouble("SECTR2");
  // One limit alone does not make a sector; such a light is drawn as all-round. A directional
  // light with both limits keeps its direction but gets no orientation text.
  if (sectr1.Has() && sectr2.Has()) {
    SectorLight(list, range, sectr1.value, sectr2.value, flare, colours);
  } else {
    AllRoundLight(list, directional, !orient.empty(), flare, colours);
  }
}

void CsLitdsn(std::string& text) {
  // Cleared before the dictionary test, so a caller reusing its string never keeps the previous
  // light's description.
  text.clear();
  if (CsDictionary() == nullptr) return;
  const CsFlags catlit = ReadCsFlags("CATLIT");
  // Category 1 wins over 6, so the text carries at most one prefix.
  if (catlit.Any({1})) {
    text = "Dir";
  } else if (catlit.Any({6})) {
    text = "Aero";
  }
  // Character, groups and colours are gathered apart so that they run together, with a single
  // space after the prefix: "Dir Fl(3)W".
  std::string word;
  AppendCharacterAndGroups(word);
  AppendColourLetters(word);
  if (!word.empty()) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  AppendNumbers(text);
  AppendStatus(text);
}

std::unique_ptr<InstTX> MakeLightText(std::string_view text, uint8_t verticalJustification, int8_t xOffset,
                                      int8_t yOffset, std::string_view colour, std::string_view secondColour) {
  const int16_t index = CsColourIndex(colour);
  if (index < 0) return nullptr;
  auto tx = std::make_unique<InstTX>();
  tx->text = std::string(text);
  tx->bodySize = 10;
  tx->hjust = 3;
  tx->vjust = verticalJustification;
  tx->xoffs = xOffset;
  tx->yoffs = yOffset;
  tx->space = 0;
  tx->colour = index;
  if (!secondColour.empty()) {
    const int16_t second = CsColourIndex(secondColour);
    // An unresolved second colour costs only the halo; the text is still made.
    if (second >= 0) {
      tx->halo = 1;
      tx->haloColour = second;
    }
  }
  tx->displayGroup = kLightTextGroup;
  return tx;
}

std::unique_ptr<InstTE> MakeLightFormattedText(std::string_view format, const std::vector<std::string>& attributes,
                                               std::string_view colour, std::string_view secondColour) {
  const int16_t index = CsColourIndex(colour);
  if (index < 0) return nullptr;
  auto te = std::make_unique<InstTE>();
  te->text = std::string(format);
  te->attributes = attributes;
  te->bodySize = 10;
  te->hjust = 3;
  te->vjust = 3;
  te->space = 1;
  te->xoffs = 3;
  te->yoffs = 1;
  te->colour = index;
  if (!secondColour.empty()) {
    const int16_t second = CsColourIndex(secondColour);
    if (second >= 0) {
      te->halo = 1;
      te->haloColour = second;
    }
  }
  te->displayGroup = kLightTextGroup;
  return te;
}

int FormatToBuffer256(char (&buffer)[256], const char* format, ...) {
  // Must stay alive until vsnprintf has run, since it provides the decimal point that the output
  // relies on.
  CNumericScope numbers;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length the full text would have had, so a cut text of 300 characters is
  // reported as the 255 actually stored.
  return n < int(sizeof buffer) ? n : int(sizeof buffer) - 1;
}

}  // namespace Velmar
