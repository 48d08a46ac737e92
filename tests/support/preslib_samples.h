#pragma once

// A small presentation library and object dictionary for tests, in their JSON
// authoring forms, with helpers that pack and load them. Header-only so that
// only test programs that link the s52 library include it.

#include <cstdint>
#include <string>
#include <vector>

#include "core/reader.h"
#include "s52/colour_adjusters.h"
#include "s52/pres_lib.h"
#include "s52/pslb_packer.h"
#include "s52/s57_dictionary.h"

namespace Velmar::testdata {

// Eight colour names over the day, dusk and night palettes; point symbols with
// paths, an arc, an ellipse, curves and a call of another symbol; a line style
// that calls a point symbol; a staggered pattern.
inline const char* SamplePresLibJson() {
  return R"json({
  "version": 20170405,
  "colors": {
    "names": ["NODTA", "CHBLK", "CHWHT", "CHYLW", "CHGRD", "CHRED", "CHMGD", "DNGHL"],
    "tables": [
      {"palette": 0, "colors": ["171,192,177", "7,7,7", "216,244,225", "237,234,68",
                                "125,137,140", "241,84,105", "197,69,195", "238,90,108"]},
      {"palette": 1, "colors": ["56,61,55", "68,75,68", "84,93,85", "80,78,24",
                                "42,46,47", "81,28,35", "66,23,65", "92,40,43"]},
      {"palette": 2, "colors": ["7,7,7", "45,49,43", "51,56,50", "24,23,7",
                                "20,22,23", "40,14,17", "33,11,32", "71,27,9"]}
    ]
  },
  "symbols": [
    {"name": "BOYLAT13", "pivot": "500,500", "strokes": [
      {"pen": "255,CHBLK,1", "brush": "255,CHRED", "path": "M400,700;L500,300,600,700;Z"}]},
    {"name": "DEFSYM01", "pivot": "0,0", "strokes": [
      {"pen": "255,CHMGD,2,2,1", "path": "M-100,-100;L100,-100,100,100,-100,100;Z"}]},
    {"name": "LIGHTS11", "pivot": "0,0", "strokes": [
      {"pen": "255,CHYLW,3", "path": "M0,0;A200,0,100,0,1"}]},
    {"name": "TOPMAR02", "pivot": "300,300", "strokes": [
      {"brush": "128,CHGRD", "path": "E200,200,400,400"},
      {"at": "300,100", "symbolName": "BOYLAT13"}]},
    {"name": "CURVES01", "pivot": "0,0", "strokes": [
      {"pen": "200,DNGHL,1", "path": "M0,0;C10,-20,30,-20,40,0;Q50,20,60,0"}]}
  ],
  "linestyles": [
    {"name": "NAVARE51", "pivot": "0,0", "strokes": [
      {"pen": "255,CHMGD,1", "path": "M0,0;L600,0"},
      {"at": "300,0", "symbolName": "BOYLAT13"}]}
  ],
  "patterns": [
    {"name": "DIAMOND1", "pivot": "0,0", "fillType": 2, "spaceType": 0,
     "horzMin": 800, "horzMax": 1600, "vertMin": 800, "vertMax": 1600, "strokes": [
      {"pen": "255,CHGRD,1", "path": "M0,-100;L100,0,0,100,-100,0;Z"}]}
  ]
})json";
}

// A few object classes and attributes with their codes and names.
inline const char* SampleDictionaryJson() {
  return R"json({
  "version": 20170405,
  "classes": [
    {"code": 42, "prop1": 0, "prop2": 1, "acronym": "DEPARE", "name": "Depth area",
     "translations": {"zh_CN": "深度区"}},
    {"code": 43, "prop1": 0, "prop2": 1, "acronym": "DEPCNT", "name": "Depth contour",
     "translations": {"zh_CN": "等深线"}},
    {"code": 30, "prop1": 0, "prop2": 8, "acronym": "COALNE", "name": "Coastline",
     "translations": {"zh_CN": "海岸线"}},
    {"code": 302, "prop1": 1, "prop2": 9, "acronym": "M_COVR", "name": "Coverage",
     "translations": {"zh_CN": "覆盖范围"}}
  ],
  "attributes": [
    {"code": 87, "prop1": 0, "prop2": 2, "prop3": 1, "acronym": "DRVAL1", "name": "Depth range value 1",
     "translations": {"zh_CN": "深度范围值1"}},
    {"code": 88, "prop1": 0, "prop2": 2, "prop3": 1, "acronym": "DRVAL2", "name": "Depth range value 2",
     "translations": {"zh_CN": "深度范围值2"}},
    {"code": 179, "prop1": 0, "prop2": 2, "prop3": 8, "acronym": "VALSOU", "name": "Value of sounding",
     "translations": {"zh_CN": "水深值"}},
    {"code": 116, "prop1": 0, "prop2": 5, "prop3": 9, "acronym": "OBJNAM", "name": "Object name",
     "translations": {"zh_CN": "物标名称"}}
  ]
})json";
}

// Returns the packed binary library of SamplePresLibJson (empty on failure).
inline std::vector<uint8_t> SamplePresLibBytes() {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!PackPresLib(SamplePresLibJson(), bytes, error)) bytes.clear();
  return bytes;
}

inline std::vector<uint8_t> SampleDictionaryBytes() {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!PackDictionary(SampleDictionaryJson(), bytes, error)) bytes.clear();
  return bytes;
}

// Loads the sample library through the binary reader, as the program loads its
// library, with the given colour adjusters (null: colours as stored).
inline bool LoadSamplePresLib(PresLib& lib, const ColourAdjusterMap* adjusters = nullptr) {
  const std::vector<uint8_t> bytes = SamplePresLibBytes();
  MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  return lib.Read(&reader, adjusters);
}

inline bool LoadSampleDictionary(S57Dictionary& dict) {
  const std::vector<uint8_t> bytes = SampleDictionaryBytes();
  MemReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  return dict.Read(&reader);
}

}  // namespace Velmar::testdata
