/*
 * Builds in memory everything a conditional symbology procedure looks up, and feeds it single
 * features through a real cell file. The library object fills its symbol, colour and dictionary
 * tables, then resolves the well-known symbols from them and exposes everything through
 * environment. The loader writes a feature to a temporary cell, opens it and leaves the result in
 * the global g_cellRecords and g_csPoint, so each load replaces the one before. Describe turns
 * instructions into short text that can be compared with an expected string. Dictionary and loader
 * take attribute codes from one name list, which keeps them in step.
 */
#pragma once

// A small presentation library, dictionary and feature loader for the
// conditional symbology procedures: every digit family in ten consecutive
// symbol indices, the symbols, line styles, patterns and colours the
// procedures name, and one-feature cells whose records are read into the
// passes' shared records. Header-only, without GoogleTest, so that tests,
// fuzz targets and benchmarks share it.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chart/cell_writer.h"
#include "chart/cs_context.h"
#include "chart/vec_file.h"
#include "s52/display_settings.h"
#include "s52/inst.h"
#include "s52/pres_lib.h"
#include "s52/s57_dictionary.h"
#include "s52/well_known_symbols.h"
#include "tests/support/temp_folder.h"

namespace Velmar::testdata {

// These codes go into both the dictionary and the well-known symbols, which must agree on them.
// The loader does not use them.
inline constexpr int32_t kCsDepare = 42;
inline constexpr int32_t kCsDrgare = 46;
inline constexpr int32_t kCsCoalne = 30;
inline constexpr int32_t kCsObstrn = 86;
inline constexpr int32_t kCsUwtroc = 153;
inline constexpr int32_t kCsLights = 75;

// The attributes the procedures read; codes are their positions plus 1.
inline const std::vector<std::string>& CsAttributeNames() {
  // Position decides the code, so a name inserted in the middle renumbers all that follow. VALSOU
  // is ninth and gets code 9 here, unlike the 179 it has in cell_samples.h; the two sets must not
  // be mixed.
  static const std::vector<std::string> names = {
      "DRVAL1", "DRVAL2", "RESTRN", "CATREA", "VALDCO", "SYMINS", "CATOBS", "WATLEV", "VALSOU", "EXPSOU",
      "CATWRK", "TECSOU", "QUASOU", "STATUS", "TOPSHP", "CONDTN", "CATSLC", "CONRAD", "VALNMR", "CATLIT",
      "ORIENT", "COLOUR", "SECTR1", "SECTR2", "LITVIS", "SIGGRP", "LITCHR", "SIGPER", "HEIGHT"};
  return names;
}

inline int32_t CsAttributeCode(const std::string& acronym) {
  const auto& names = CsAttributeNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == acronym) return int32_t(i + 1);
  }
  // Codes start at 1, so 0 can mean an unknown acronym.
  return 0;
}

// The environment holds plain pointers to the members beside it. The object must therefore stay in
// place and outlive whatever uses environment; a moved one would still point into its old
// location.
class CsFixtureLibrary {
 public:
  CsFixtureLibrary() {
    // ResolveSymbols looks names up in the symbol table, so the library has to be filled before it
    // runs.
    BuildLibrary();
    BuildDictionary();
    ResolveSymbols();
    environment.library = &lib;
    environment.dictionary = &dict;
    environment.settings = &settings;
    environment.symbols = &known;
  }

  // Names of an instruction list, e.g. "AC(DEPMS);SYS(SAFCON07,SAFCON63)".
  std::string Describe(const InstList& list) const {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
      if (!out.empty()) out += ';';
      out += Describe(*list[i]);
    }
    return out;
  }

  std::string Describe(const InstBS& inst) const {
    switch (inst.type) {
      case InstBS::kSY: return "SY(" + Name(lib.symbols, static_cast<const InstSY&>(inst).symbol) + ")";
      case InstBS::kSYD: {
        const auto& s = static_cast<const InstSYD&>(inst);
        return "SYD(" + Name(lib.symbols, s.symbol) + "," + Number(s.rotation) + ")";
      }
      case InstBS::kSYA: {
        const auto& s = static_cast<const InstSYA&>(inst);
        return "SYA(" + Name(lib.symbols, s.symbol) + "," + s.attribute + ")";
      }
      case InstBS::kSYS: {
        std::string s = "SYS(";
        const auto& sys = static_cast<const InstSYS&>(inst);
        for (size_t i = 0; i < sys.symbols.size(); ++i) s += (i ? "," : "") + Name(lib.symbols, sys.symbols[i]);
        return s + ")";
      }
      case InstBS::kLS: {
        const auto& l = static_cast<const InstLS&>(inst);
        static const char* const kPatterns[3] = {"SOLD", "DASH", "DOTT"};
        // A pattern number past the table prints as "?" instead of reading beyond it.
        return std::string("LS(") + (l.pstyle < 3 ? kPatterns[l.pstyle] : "?") + "," + std::to_string(l.width) + "," +
               Colour(l.colour) + ")";
      }
      case InstBS::kLC: return "LC(" + Name(lib.linestyles, static_cast<const InstLC&>(inst).lineStyle) + ")";
      case InstBS::kAC: return "AC(" + Colour(static_cast<const InstAC&>(inst).colour) + ")";
      case InstBS::kAP: return "AP(" + Name(lib.patterns, static_cast<const InstAP&>(inst).pattern) + ")";
      case InstBS::kDIR: {
        const auto& d = static_cast<const InstDIR&>(inst);
        return "DIR(" + Number(d.range) + "," + Number(d.orientation) + ")";
      }
      case InstBS::kSEC: {
        const auto& s = static_cast<const InstSEC&>(inst);
        return "SEC(" + Number(s.range) + "," + Number(s.sector1) + "," + Number(s.sector2) + "," +
               std::to_string(s.arcRadius) + "," + Colour(s.colour) + ")";
      }
      case InstBS::kTX:
      case InstBS::kTE: {
        // One cast serves both tags, which holds only while InstTE derives from InstTX. The
        // attribute names of a TE are not part of the text.
        const auto& t = static_cast<const InstTX&>(inst);
        std::string s = inst.type == InstBS::kTX ? "TX(" : "TE(";
        s += t.text + "," + std::to_string(t.hjust) + "," + std::to_string(t.vjust) + "," + std::to_string(t.xoffs) +
             "," + std::to_string(t.yoffs) + "," + Colour(t.colour);
        // The halo colour is a seventh field that appears only when the halo is on, so expected
        // strings without a halo end at the text colour.
        if (t.halo) s += "," + Colour(t.haloColour);
        return s + ")";
      }
      case InstBS::kCS: return "CS(" + std::to_string(static_cast<const InstCS&>(inst).procedure) + ")";
      default: return "?";
    }
  }

  std::string SymbolNames(const std::vector<uint16_t>& symbols) const {
    std::string out;
    for (size_t i = 0; i < symbols.size(); ++i) out += (i ? "," : "") + Name(lib.symbols, symbols[i]);
    return out;
  }

  PresLib lib;
  S57Dictionary dict;
  WellKnownSymbols known;
  DisplaySettings settings;
  CsEnvironment environment;

 private:
  static std::string Number(double v) {
    char buffer[64];
    // %g drops trailing zeros and keeps six significant digits: 135.0 prints as "135" and 0.5 as
    // "0.5".
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
  }
  static std::string Name(const Symbols& symbols, int32_t index) {
    const Symbol* s = symbols.At(index);
    // An index without a symbol prints as its number, such as "#400", so a wrong index is visible
    // in the failed comparison.
    return s != nullptr ? s->name : "#" + std::to_string(index);
  }
  std::string Colour(int32_t index) const { return std::string(lib.colors.NameOf(index)); }

  static void Add(Symbols& symbols, const std::string& name) {
    auto s = std::make_unique<Symbol>();
    s->name = name;
    // The size before the push is the index the new symbol gets, so this line must come before
    // push_back.
    symbols.nameIndex[name] = int32_t(symbols.items.size());
    symbols.items.push_back(std::move(s));
  }

  void BuildLibrary() {
    // One symbol before the families, so no family starts at index 0.
    Add(lib.symbols, "DEFSYM01");
    // A digit's symbol is its family's first index plus the digit, so nothing may be added between
    // the ten. With DEFSYM01 at 0, SOUNDS family f starts at 1 + 10f, SOUNDG at 61 + 10f and
    // SAFCON at 121 + 10f; SAFCON63 is therefore 121 + 60 + 3 = 184.
    for (const char* set : {"SOUNDS", "SOUNDG"}) {
      for (int f = 0; f < 6; ++f) {
        for (int d = 0; d < 10; ++d) Add(lib.symbols, set + std::to_string(f) + std::to_string(d));
      }
    }
    for (int f = 0; f < 7; ++f) {
      for (int d = 0; d < 10; ++d) Add(lib.symbols, "SAFCON" + std::to_string(f) + std::to_string(d));
    }
    for (const char* name :
         {"SOUNDSA1", "SOUNDSB1", "SOUNDSC2", "SOUNDGB1", "SOUNDGC2", "ISODGR01", "DANGER01", "DANGER02",
          "DANGER03", "UWTROC03", "UWTROC04", "OBSTRN01", "OBSTRN03", "OBSTRN11", "WRECKS01", "WRECKS04",
          "WRECKS05", "LOWACC01", "ENTRES51", "ENTRES61", "ENTRES71", "ACHRES51", "ACHRES61", "ACHRES71",
          "FSHRES51", "FSHRES61", "FSHRES71", "CTYARE51", "CTYARE71", "INFARE51", "RSRDEF51", "TMARDEF1",
          "TMARDEF2", "QUESMRK1", "LIGHTS11", "LIGHTS12", "LIGHTS13", "LIGHTS81", "LIGHTS82", "LITDEF11"}) {
      Add(lib.symbols, name);
    }
    // Numbers are padded to two digits, from TOPMAR02 to TOPMAR89.
    for (int i = 2; i <= 89; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "TOPMAR%02d", i);
      Add(lib.symbols, name);
    }
    // Some of these names also exist as point symbols. The tables are separate, so CTYARE51 has
    // one index as a symbol and another as a line style.
    for (const char* name : {"LOWACC21", "LOWACC31", "LOWACC41", "CTYARE51", "ACHRES51", "FSHRES51"}) {
      Add(lib.linestyles, name);
    }
    for (const char* name : {"DRGARE01", "DIAMOND1", "FOULAR01"}) Add(lib.patterns, name);
    lib.colors.SetNames({"NODTA", "DEPIT", "DEPVS", "DEPMS", "DEPMD", "DEPDW", "DEPSC", "DEPCN", "CHGRF", "CHGRD",
                         "CHBLK", "CHMGD", "CHMGF", "CHBRN", "CSTLN", "LITRD", "LITGN", "LITYW"});
  }

  void AddEntry(std::vector<std::unique_ptr<S57DictEntry>>& all,
                std::unordered_map<int32_t, const S57DictEntry*>& byCode, S57Dictionary::AcronymMap& byAcronym,
                int32_t code, const std::string& acronym) {
    auto e = std::make_unique<S57DictEntry>();
    e->code = code;
    e->acronym = acronym;
    // Both maps hold plain pointers while the vector owns the entry. They stay valid when the
    // vector grows, because only the unique_ptr moves and not the entry.
    byCode[code] = e.get();
    byAcronym[acronym] = e.get();
    all.push_back(std::move(e));
  }

  void BuildDictionary() {
    const auto& names = CsAttributeNames();
    for (size_t i = 0; i < names.size(); ++i) {
      AddEntry(dict.attributes, dict.attributesByCode, dict.attributesByAcronym, int32_t(i + 1), names[i]);
    }
    const std::pair<int32_t, const char*> classes[] = {{kCsDepare, "DEPARE"}, {kCsDrgare, "DRGARE"},
                                                       {kCsCoalne, "COALNE"}, {kCsObstrn, "OBSTRN"},
                                                       {kCsUwtroc, "UWTROC"}, {kCsLights, "LIGHTS"}};
    for (const auto& [code, acronym] : classes) {
      AddEntry(dict.classes, dict.classesByCode, dict.classesByAcronym, code, acronym);
    }
  }

  // The narrowing is harmless at this size: the table holds 319 symbols. A misspelled name is not
  // reported here.
  int16_t Index(const std::string& name) const { return int16_t(lib.symbols.Find(name)); }

  void ResolveSymbols() {
    // The same settings object serves environment and the well-known symbols, so a test that
    // changes settings changes it for both.
    known.settings = &settings;
    for (int i = 0; i < 6; ++i) {
      // Each family is stored as the index of its digit 0: soundsFamily[2] is the index of
      // SOUNDS20, which is 21.
      known.soundsFamily[i] = Index("SOUNDS" + std::to_string(i) + "0");
      known.soundgFamily[i] = Index("SOUNDG" + std::to_string(i) + "0");
    }
    for (int i = 0; i < 7; ++i) known.safconFamily[i] = Index("SAFCON" + std::to_string(i) + "0");
    known.soundsA1 = Index("SOUNDSA1");
    known.soundsB1 = Index("SOUNDSB1");
    known.soundsC2 = Index("SOUNDSC2");
    known.soundgB1 = Index("SOUNDGB1");
    known.soundgC2 = Index("SOUNDGC2");
    known.depareCode = kCsDepare;
    known.drgareCode = kCsDrgare;
    known.coalneCode = kCsCoalne;
    known.obstrnCode = kCsObstrn;
    known.uwtrocCode = kCsUwtroc;
  }
};

// One feature to load: its geometry (1 point, 2 line, 3 area), attributes by
// acronym, context record, edge flag bytes and point quality.
struct CsFeatureSpec {
  // The number of flag bytes is also the number of edges: a line of two edges needs two bytes, and
  // an empty vector gives a feature without edges.
  CsFeatureSpec(uint8_t g, std::vector<std::pair<std::string, std::string>> a = {},
                std::shared_ptr<const CellGeometry> c = nullptr, std::vector<uint8_t> e = {}, uint8_t p = 0)
      : geometry(g), attributes(std::move(a)), context(std::move(c)), edgeFlags(std::move(e)), pointFlags(p) {}

  uint8_t geometry = 1;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::shared_ptr<const CellGeometry> context;
  std::vector<uint8_t> edgeFlags;
  uint8_t pointFlags = 0;
};

// Writes one-feature cells and reads the feature into g_cellRecords (the
// attribute record, and the line or area record).
class CsFeatureLoader {
 public:
  // Returns false as soon as a step fails. The global records may then still hold an earlier
  // feature, so they must not be used without checking the result.
  bool Load(const CsFeatureSpec& spec) {
    CellWriter::Options options;
    options.cellBoxM = RectD(0, 0, 100, 100);
    CellWriter writer(options);
    CellWriter::Feature f;
    for (const auto& [acronym, text] : spec.attributes) {
      const int32_t code = CsAttributeCode(acronym);
      // An acronym missing from the name list is dropped silently, and the feature loads without
      // that attribute.
      if (code != 0) f.attributes.push_back({code, text});
    }
    f.context = spec.context;
    f.position = {10, 10};
    f.pointFlags = spec.pointFlags;
    for (size_t i = 0; i < spec.edgeFlags.size(); ++i) {
      // Edge i runs from (10i, 0) to (10i + 10, 5), so edge 1 goes from (10, 0) to (20, 5).
      // Neighbouring edges do not meet, and an area built from them is not a closed ring.
      const IntPoint points[2] = {{int32_t(i) * 10, 0}, {int32_t(i) * 10 + 10, 5}};
      f.edges.push_back({writer.AddEdge(points), spec.edgeFlags[i]});
    }
    // A geometry outside 1 to 3 is loaded as a point.
    const uint8_t primitive = spec.geometry >= 1 && spec.geometry <= 3 ? spec.geometry : 1;
    // Every feature is written under class code 1, whatever class a test has in mind.
    const int32_t group = writer.AddGroup(1, primitive);
    if (!writer.AddFeature(group, std::move(f))) return false;
    std::string why;
    const std::string path = folder_.File("cell.vec");
    if (!writer.WriteFile(path, why) || !cell_.Open(path, nullptr, &why)) return false;
    VECFile::Iterator it;
    it.Init(cell_, cell_.groups()[size_t(group)]);
    // Next has to succeed once before the iterator's offsets refer to the feature.
    if (!it.Next()) return false;
    if (!cell_.ReadFeature(it.FeatureOffset(), g_cellRecords.feature)) return false;
    // Points return before the area record is read, so without this they would still see the edges
    // of the feature loaded before.
    g_cellRecords.area.Clear();
    g_csPoint = CsPointState();
    if (primitive == 1) {
      // Only the low four bits are the quality: flags of 0x13 give 3.
      g_csPoint.quality = spec.pointFlags & 0x0F;
      return true;
    }
    if (primitive == 2) return g_cellRecords.area.ReadLine(cell_, it.GeometryOffset(), it.GeometrySize());
    return g_cellRecords.area.Read(cell_, it.GeometryOffset(), it.GeometrySize());
  }

  // The block offset of the current record's edge i.
  static int32_t EdgeBlock(int32_t i) { return g_cellRecords.area.EdgeOffset(i); }

 private:
  // Declared before cell_ so that it is destroyed after it: the cell goes first, then the folder
  // its file lies in.
  TempFolder folder_{"pelorin-cs"};
  VECFile cell_;
};

}  // namespace Velmar::testdata
