// Converting the real cell US4MD81M against GDAL's reading of it alone (every
// feature of every layer, as a full listing reads it): the converter's cost
// over the reading it cannot avoid.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogrsf_frmts.h>

#include "core/module_resource.h"
#include "core/reader.h"
#include "s52/pres_lib.h"
#include "s52/s57_dictionary.h"
#include "tools/enc_convert/enc_converter.h"
#include "tools/enc_convert/s52_lookup_table.h"
#include "tools/enc_convert/s57_cell.h"

namespace {

const std::string kCell = std::string(PELORIN_SOURCE_DIR) + "/tests/data/US4MD81M/US4MD81M.000";

template <typename T>
bool LoadResource(const char16_t* name, T& target) {
  Velmar::ResourceView view;
  if (!Velmar::LoadModuleResource(u"", name, u"VELMAR_RES", view)) return false;
  Velmar::MemReader reader(view.data, view.size);
  return target.Read(&reader);
}

struct Inputs {
  Velmar::PresLib lib;
  Velmar::S57Dictionary dict;
  Velmar::S52LookupTable lookups;
  bool ok = false;
  Inputs() {
    Velmar::ResourceView view;
    std::string why;
    ok = LoadResource(u"IDR_VELMAR_PSLB", lib) && LoadResource(u"IDR_VELMAR_DICT", dict) &&
         Velmar::LoadModuleResource(u"", u"IDR_S52_LOOKUPS", u"VELMAR_RES", view) &&
         lookups.ReadText(std::string(reinterpret_cast<const char*>(view.data), size_t(view.size)), why);
  }
};

const Inputs& GetInputs() {
  static const Inputs inputs;
  return inputs;
}

// Reads every feature of every layer with the same open options, as
// "ogrinfo -ro -al" does before it prints.
int64_t GdalReadAll() {
  GDALAllRegister();
  const char* options[] = {"UPDATES=APPLY", "RETURN_PRIMITIVES=ON", "RETURN_LINKAGES=ON",
                           "LNAM_REFS=ON",  "LIST_AS_STRING=ON",    "PRESERVE_EMPTY_NUMBERS=ON",
                           nullptr};
  GDALDataset* ds = GDALDataset::Open(kCell.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, options, nullptr);
  int64_t n = 0;
  for (int i = 0; ds != nullptr && i < ds->GetLayerCount(); ++i) {
    for (auto& f : *ds->GetLayer(i)) n += f->GetFieldCount();
  }
  GDALClose(ds);
  return n;
}

size_t Convert() {
  const Inputs& in = GetInputs();
  Velmar::S57Cell cell;
  std::string why;
  std::vector<uint8_t> bytes;
  if (!Velmar::ReadS57Cell(kCell, cell, why)) return 0;
  if (!Velmar::EncConverter(in.dict, in.lib, in.lookups).Convert(cell, bytes, why, nullptr)) return 0;
  return bytes.size();
}

void BM_GdalReadAll(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GdalReadAll());
}
BENCHMARK(BM_GdalReadAll)->Unit(benchmark::kMillisecond);

void BM_ConvertCell(benchmark::State& state) {
  if (!GetInputs().ok) state.SkipWithError("the compiled-in resources do not load");
  for (auto _ : state) benchmark::DoNotOptimize(Convert());
}
BENCHMARK(BM_ConvertCell)->Unit(benchmark::kMillisecond);

// Both in turn per iteration, so that the ratio holds when the machine's
// speed drifts.
void BM_ConvertOverGdalRead(benchmark::State& state) {
  if (!GetInputs().ok) state.SkipWithError("the compiled-in resources do not load");
  double gdalS = 0, convertS = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(GdalReadAll());
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Convert());
    const auto t2 = std::chrono::steady_clock::now();
    gdalS += std::chrono::duration<double>(t1 - t0).count();
    convertS += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = gdalS > 0 ? convertS / gdalS : 0;
}
BENCHMARK(BM_ConvertOverGdalRead)->Unit(benchmark::kMillisecond);

}  // namespace
