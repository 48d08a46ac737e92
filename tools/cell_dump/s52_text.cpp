/*
 * Turns instruction objects back into S-52 text. InstructionListText joins the items, and
 * InstructionText picks the written form by the type tag and casts to the class that goes with it.
 * The small helpers resolve table indexes to names and fall back to "#index", so the text can be
 * written even with a null library. No state is kept between calls.
 */
#include "tools/cell_dump/s52_text.h"

#include <cstdio>

#include "s52/inst.h"
#include "s52/pres_lib.h"

namespace Velmar {
namespace {

std::string Number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

// A null library, a null table and an index the table lacks all end in the same fallback, such as
// "#412".
std::string Name(const PresLib* lib, const Symbols* symbols, int32_t index) {
  const Symbol* s = lib != nullptr && symbols != nullptr ? symbols->At(index) : nullptr;
  return s != nullptr ? s->name : "#" + std::to_string(index);
}

std::string SymbolName(const PresLib* lib, int32_t index) { return Name(lib, lib ? &lib->symbols : nullptr, index); }

std::string Colour(const PresLib* lib, int32_t index) {
  const std::string_view name = lib != nullptr ? lib->colors.NameOf(index) : std::string_view();
  // An empty name counts as not found.
  return name.empty() ? "#" + std::to_string(index) : std::string(name);
}

// The CHARS field: style, weight, width and body size, as "15110".
std::string Chars(const InstTX& t) {
  char buffer[16];
  // The first digit is fixed, bit 2 of fontStyle selects the second and bit 4 the third. Only the
  // last two digits of the body size are written, which holds the field to five: fontStyle 6 with
  // size 9 gives '17209'.
  std::snprintf(buffer, sizeof buffer, "'1%c%c%02u'", (t.fontStyle & 2) ? '7' : '5', (t.fontStyle & 4) ? '2' : '1',
                unsigned(t.bodySize % 100));
  return buffer;
}

// The fields TX and TE share, from hjust to the display group. It also writes the closing
// parenthesis for the one TextForm opens.
std::string TextTail(const InstTX& t, const PresLib* lib) {
  return std::to_string(t.hjust) + "," + std::to_string(t.vjust) + "," + std::to_string(t.space) + "," + Chars(t) +
         "," + std::to_string(t.xoffs) + "," + std::to_string(t.yoffs) + "," + Colour(lib, t.colour) + "," +
         std::to_string(t.displayGroup) + ")";
}

std::string TextForm(const InstTX& t, const PresLib* lib) {
  if (t.type == InstBS::kTX) return "TX(" + t.text + "," + TextTail(t, lib);
  // Whatever is not kTX is taken for a TE here, so callers may pass only these two types.
  const auto& te = static_cast<const InstTE&>(t);
  std::string attributes;
  for (size_t i = 0; i < te.attributes.size(); ++i) attributes += (i ? "," : "") + te.attributes[i];
  // Quotes are added only where the format does not already begin with one: %s and '%s' both come
  // out as '%s'.
  const std::string format = !te.text.empty() && te.text.front() == '\'' ? te.text : "'" + te.text + "'";
  return "TE(" + format + ",'" + attributes + "'," + TextTail(t, lib);
}

}  // namespace

std::string ProcedureName(uint8_t code) {
  // The position in the table is the code, counted from 1, so the names must keep their order.
  static const char* const kNames[28] = {"CLRLIN", "DATCVR", "DEPARE", "DEPCNT", "DEPVAL", "LEGLIN", "LIGHTS",
                                         "LITDSN", "OBSTRN", "OWNSHP", "PASTRK", "QUAPOS", "QUALIN", "QUAPNT",
                                         "RESARE", "RESTRN", "RESCSP", "SAFCON", "SLCONS", "SEABED", "SNDFRM",
                                         "SOUNDG", "SYMINS", "TOPMAR", "UDWHAZ", "VESSEL", "VRMEBL", "WRECKS"};
  // The range is tested before the table is read: code 0 would index in front of it, and gives
  // "#0" instead.
  return code >= 1 && code <= 28 ? kNames[code - 1] : "#" + std::to_string(code);
}

// The static_casts are unchecked, so each instruction's type tag must match its real class. A new
// type needs a case here, or it is written as "?".
std::string InstructionText(const InstBS& inst, const PresLib* lib) {
  static const char* const kPatterns[3] = {"SOLD", "DASH", "DOTT"};
  switch (inst.type) {
    case InstBS::kTX:
    case InstBS::kTE: return TextForm(static_cast<const InstTX&>(inst), lib);
    case InstBS::kSY: return "SY(" + SymbolName(lib, static_cast<const InstSY&>(inst).symbol) + ")";
    case InstBS::kSYA: {
      const auto& s = static_cast<const InstSYA&>(inst);
      return "SYA(" + SymbolName(lib, s.symbol) + "," + s.attribute + ")";
    }
    case InstBS::kSYD: {
      const auto& s = static_cast<const InstSYD&>(inst);
      return "SYD(" + SymbolName(lib, s.symbol) + "," + Number(s.rotation) + ")";
    }
    case InstBS::kSYS: {
      const auto& s = static_cast<const InstSYS&>(inst);
      std::string out = "SYS(";
      // One name per digit symbol, in the order the list holds them.
      for (size_t i = 0; i < s.symbols.size(); ++i) out += (i ? "," : "") + SymbolName(lib, s.symbols[i]);
      return out + ")";
    }
    case InstBS::kDIR: {
      const auto& d = static_cast<const InstDIR&>(inst);
      return "DIR(" + Number(d.range) + "," + Number(d.orientation) + ")";
    }
    case InstBS::kSEC: {
      const auto& s = static_cast<const InstSEC&>(inst);
      return "SEC(" + Number(s.range) + "," + Number(s.sector1) + "," + Number(s.sector2) + "," +
             std::to_string(s.arcRadius) + "," + Colour(lib, s.colour) + ")";
    }
    case InstBS::kLS: {
      const auto& l = static_cast<const InstLS&>(inst);
      // The style is compared with the table size before it is used as an index; a value of 3 or
      // more is written as SOLD.
      return std::string("LS(") + (l.pstyle < 3 ? kPatterns[l.pstyle] : "SOLD") + "," + std::to_string(l.width) + "," +
             Colour(lib, l.colour) + ")";
    }
    case InstBS::kLC:
      // Line styles and patterns are numbered in tables of their own, so their indexes must not be
      // looked up among the symbols.
      return "LC(" + Name(lib, lib ? &lib->linestyles : nullptr, static_cast<const InstLC&>(inst).lineStyle) + ")";
    case InstBS::kAC: {
      const auto& a = static_cast<const InstAC&>(inst);
      std::string out = "AC(" + Colour(lib, a.colour);
      // The alpha field appears only when it differs from 255: 255 gives AC(DEPVS), 128 gives
      // AC(DEPVS,128).
      if (a.alpha != 255) out += "," + std::to_string(a.alpha);
      return out + ")";
    }
    case InstBS::kAP:
      return "AP(" + Name(lib, lib ? &lib->patterns : nullptr, static_cast<const InstAP&>(inst).pattern) + ")";
    case InstBS::kCS: return "CS(" + ProcedureName(static_cast<const InstCS&>(inst).procedure) + ")";
    case InstBS::kDP: return "DP(" + static_cast<const InstDP&>(inst).text + ")";
    case InstBS::kSL: {
      const auto& s = static_cast<const InstSL&>(inst);
      return "SL(" + Colour(lib, s.colour) + "," + std::to_string(s.width) + "," + std::to_string(s.cap) + "," +
             std::to_string(s.join) + ")";
    }
    // An unknown type still takes a place in the list, so the count of items stays right.
    default: return "?";
  }
}

std::string InstructionListText(const InstList& list, const PresLib* lib) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    // The separator goes between items only; an empty list gives an empty string.
    if (i > 0) out += ';';
    out += InstructionText(*list[i], lib);
  }
  return out;
}

}  // namespace Velmar
