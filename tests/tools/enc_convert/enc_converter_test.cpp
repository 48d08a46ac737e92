// The converter against GDAL's own reading of the real cell US4MD81M: every
// feature comes back from the written chart cell with GDAL's attributes and
// GDAL's geometry, projected and rounded.

#include "tools/enc_convert/enc_converter.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gdal.h>
#include <ogrsf_frmts.h>

#include "chart/catalog_coverage.h"
#include "chart/cell_feature.h"
#include "chart/cell_outlines.h"
#include "chart/chart_index_writer.h"
#include "core/file_util.h"
#include "core/home.h"
#include "chart/feature_mask.h"
#include "chart/vec_file.h"
#include "core/geodesy.h"
#include "core/geometry_i.h"
#include "core/mercator.h"
#include "core/reader.h"
#include "core/rounding.h"
#include "s52/pres_lib.h"
#include "s52/s57_dictionary.h"
#include "tests/chart/chart_files_support.h"
#include "tests/support/processes_at_once.h"
#include "tests/support/temp_folder.h"
#include "chart/cell_store.h"
#include "chart/chart_catalog.h"
#include "core/kv_table.h"
#include "core/pending_file.h"
#include "net/storage_file_list.h"
#include "net/workspace.h"
#include "tools/enc_convert/chart_home.h"
#include "tools/enc_convert/s52_lookup_table.h"
#include "tools/enc_convert/s57_cell.h"

namespace Velmar {
namespace {

const std::string kCellPath = std::string(PELORIN_SOURCE_DIR) + "/tests/data/US4MD81M/US4MD81M.000";

IntPoint Projected(double lonDeg, double latDeg) {
  static const Mercator kMercator = Mercator::Wgs84();
  double x = 0, y = 0;
  kMercator.Forward(lonDeg, latDeg, x, y);
  IntPoint p;
  ToWorldInt(x, y, p.x, p.y);
  return p;
}

using Ring = std::vector<IntPoint>;

// A closed ring without its closing point, started at its least point and
// walked counter-clockwise in index order, so rings compare up to start and
// direction.
Ring Canonical(Ring ring) {
  if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
  if (ring.empty()) return ring;
  auto less = [](IntPoint a, IntPoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
  std::rotate(ring.begin(), std::min_element(ring.begin(), ring.end(), less), ring.end());
  if (ring.size() > 2 && less(ring.back(), ring[1])) std::reverse(ring.begin() + 1, ring.end());
  return ring;
}

std::vector<Ring> CanonicalRings(std::vector<Ring> rings) {
  for (Ring& r : rings) r = Canonical(std::move(r));
  std::sort(rings.begin(), rings.end(), [](const Ring& a, const Ring& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](IntPoint p, IntPoint q) { return p.x != q.x ? p.x < q.x : p.y < q.y; });
  });
  return rings;
}

Ring Points(const OGRSimpleCurve& curve) {
  Ring out;
  for (int i = 0; i < curve.getNumPoints(); ++i) out.push_back(Projected(curve.getX(i), curve.getY(i)));
  return out;
}

struct GdalCloser {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, GdalCloser>;

Dataset OpenWithGdal(bool splitSoundings) {
  GDALAllRegister();
  const char* options[] = {"UPDATES=APPLY", "LIST_AS_STRING=ON", "PRESERVE_EMPTY_NUMBERS=ON",
                           splitSoundings ? "SPLIT_MULTIPOINT=ON" : "SPLIT_MULTIPOINT=OFF", nullptr};
  return Dataset(GDALDataset::Open(kCellPath.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, options, nullptr));
}

// What one feature record of the written cell holds.
struct Walked {
  int32_t objectClass = 0;
  uint8_t primitive = 0;
  std::map<int32_t, std::string> attributes;
  IntPoint position;
  std::multiset<std::tuple<int32_t, int32_t, int32_t>> soundings;  // x, y, stored depth
  std::vector<Ring> rings;
};

class EncConverterTest : public ::testing::Test {
 public:
  // The converted cell's bytes, once the suite has set up.
  static const std::vector<uint8_t>* Bytes() { return bytes_; }

 protected:
  static void SetUpTestSuite() {
    std::string why;
    ASSERT_TRUE(LoadCompiledInTables(lib_, dict_, lookups_, why)) << why;
    s57_ = new S57Cell;
    ASSERT_TRUE(ReadS57Cell(kCellPath, *s57_, why)) << why;
    bytes_ = new std::vector<uint8_t>;
    std::vector<uint8_t>& bytes = *bytes_;
    ASSERT_TRUE(EncConverter(dict_, lib_, lookups_).Convert(*s57_, bytes, why, nullptr)) << why;
    folder_ = new testdata::TempFolder("enc-convert");
    std::FILE* f = std::fopen(folder_->File("US4MD81M.vec").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  static void TearDownTestSuite() {
    delete s57_;
    s57_ = nullptr;
    delete bytes_;
    bytes_ = nullptr;
    delete folder_;
    folder_ = nullptr;
  }

  void SetUp() override {
    std::string why;
    ASSERT_TRUE(cell_.Open(folder_->File("US4MD81M.vec"), nullptr, &why)) << why;
    VECFile::KeyTable table;
    ASSERT_TRUE(cell_.ReadKeyTable(table));
    for (int s = 0; s < 4; ++s) {
      for (const auto& item : table.sections[s]) keyOf_[s][item.offset] = item.key;
    }
  }

  // Walks every group; records are keyed by the producer's feature key.
  std::map<FeatureKey, Walked> WalkAll() {
    std::map<FeatureKey, Walked> out;
    for (const ObjectGroup& g : cell_.groups()) {
      VECFile::Iterator it;
      it.Init(cell_, g);
      while (it.Next()) Collect(g, it, out);
    }
    return out;
  }

  void Collect(const ObjectGroup& g, const VECFile::Iterator& it, std::map<FeatureKey, Walked>& out) {
    const bool point = g.primitive == 1;
    const int section = point ? (g.objectClass == 129 ? 1 : 0) : (g.primitive == 2 ? 2 : 3);
    const int32_t local = point ? static_cast<int32_t>(it.FeatureOffset()) : it.GeometryOffset();
    const auto key = keyOf_[section].find(local);
    if (g.primitive == 0) return;  // collections: no key section
    ASSERT_NE(key, keyOf_[section].end()) << "class " << g.objectClass;
    Walked& w = out[key->second];
    w.objectClass = g.objectClass;
    w.primitive = g.primitive;
    CellFeature record;
    ASSERT_TRUE(cell_.ReadFeature(it.FeatureOffset(), record));
    for (size_t i = 0; i < record.AttributeCount(); ++i) {
      const auto [code, text] = record.AttributeAt(i);
      w.attributes[code] = std::string(text);
    }
    if (g.objectClass == 129) {
      w.soundings.insert({it.Position().x, it.Position().y, it.StoredDepth()});
    } else if (point) {
      w.position = it.Position();
    } else {
      VECFile::AreaData area;
      ASSERT_TRUE(g.primitive == 3 ? area.Read(cell_, it.GeometryOffset(), it.GeometrySize())
                                   : area.ReadLine(cell_, it.GeometryOffset(), it.GeometrySize()));
      VECFile::PointData points;
      GeometryI polygon;
      ASSERT_TRUE(cell_.BuildPolygon(area, points, polygon));
      int32_t at = 0;
      const int32_t parts = std::max(1, polygon.partCount);
      for (int32_t p = 0; p < parts; ++p) {
        const int32_t n = polygon.partCount > 0 ? polygon.partSizes[p] : polygon.pointCount;
        w.rings.emplace_back(polygon.points + at, polygon.points + at + n);
        at += n;
      }
    }
  }

  // The attributes GDAL gives a feature, by code.
  static std::map<int32_t, std::string> GdalAttributes(OGRFeature& f) {
    std::map<int32_t, std::string> out;
    for (int i = 0; i < f.GetFieldCount(); ++i) {
      const S57DictEntry* entry = dict_.FindAttribute(f.GetFieldDefnRef(i)->GetNameRef());
      if (entry == nullptr || !f.IsFieldSetAndNotNull(i)) continue;
      const OGRFieldType type = f.GetFieldDefnRef(i)->GetType();
      const bool empty = (type == OFTInteger && f.GetFieldAsInteger(i) == kGdalEmptyNumber) ||
                         (type == OFTReal && f.GetFieldAsDouble(i) == double(kGdalEmptyNumber));
      out[entry->code] = empty ? std::string() : std::string(f.GetFieldAsString(i));
    }
    return out;
  }

  static PresLib lib_;
  static S57Dictionary dict_;
  static S52LookupTable lookups_;
  static testdata::TempFolder* folder_;
  static S57Cell* s57_;
  static std::vector<uint8_t>* bytes_;
  VECFile cell_;
  std::map<int32_t, FeatureKey> keyOf_[4];
};

PresLib EncConverterTest::lib_;
S57Dictionary EncConverterTest::dict_;
S52LookupTable EncConverterTest::lookups_;
testdata::TempFolder* EncConverterTest::folder_ = nullptr;
S57Cell* EncConverterTest::s57_ = nullptr;
std::vector<uint8_t>* EncConverterTest::bytes_ = nullptr;

TEST_F(EncConverterTest, FeatureRecordsPerClassMatchGdalCounts) {
  const Dataset ds = OpenWithGdal(false);
  ASSERT_TRUE(ds);
  std::map<int32_t, int64_t> expected;
  for (int i = 0; i < ds->GetLayerCount(); ++i) {
    OGRLayer* layer = ds->GetLayer(i);
    if (std::string(layer->GetName()) == "DSID") continue;
    const int32_t code = dict_.FindObjectClass(layer->GetName());
    ASSERT_NE(code, 0) << layer->GetName();
    expected[code] = layer->GetFeatureCount(TRUE);
  }
  std::map<int32_t, std::set<int64_t>> records;
  for (const ObjectGroup& g : cell_.groups()) {
    VECFile::Iterator it;
    it.Init(cell_, g);
    while (it.Next()) records[g.objectClass].insert(it.FeatureOffset());
  }
  std::map<int32_t, int64_t> actual;
  for (const auto& [code, offsets] : records) actual[code] = int64_t(offsets.size());
  EXPECT_EQ(actual, expected);

  const Dataset split = OpenWithGdal(true);
  ASSERT_TRUE(split);
  OGRLayer* soundings = split->GetLayerByName("SOUNDG");
  ASSERT_NE(soundings, nullptr);
  int64_t entries = 0;
  for (const ObjectGroup& g : cell_.groups()) {
    VECFile::Iterator it;
    it.Init(cell_, g);
    while (g.objectClass == 129 && it.Next()) ++entries;
  }
  EXPECT_EQ(entries, soundings->GetFeatureCount(TRUE));
}

TEST_F(EncConverterTest, EveryFeatureWalksBackAsGdalGivesIt) {
  const std::map<FeatureKey, Walked> walked = WalkAll();
  const Dataset ds = OpenWithGdal(false);
  ASSERT_TRUE(ds);
  size_t checked = 0;
  for (int i = 0; i < ds->GetLayerCount(); ++i) {
    OGRLayer* layer = ds->GetLayer(i);
    const std::string name = layer->GetName();
    if (name == "DSID" || name == "C_AGGR" || name == "C_ASSO") continue;
    for (auto& f : *layer) {
      const FeatureKey key{static_cast<uint32_t>(f->GetFieldAsInteger("FIDN")),
                           static_cast<uint16_t>(f->GetFieldAsInteger("AGEN")),
                           static_cast<uint16_t>(f->GetFieldAsInteger("FIDS"))};
      const auto it = walked.find(key);
      ASSERT_NE(it, walked.end()) << name << " " << f->GetFieldAsInteger("RCID");
      const Walked& w = it->second;
      SCOPED_TRACE(name + " " + std::to_string(f->GetFieldAsInteger("RCID")));
      EXPECT_EQ(w.objectClass, dict_.FindObjectClass(name));
      EXPECT_EQ(w.attributes, GdalAttributes(*f));
      const OGRGeometry* g = f->GetGeometryRef();
      ASSERT_NE(g, nullptr);
      switch (wkbFlatten(g->getGeometryType())) {
        case wkbPoint: {
          const IntPoint p = Projected(g->toPoint()->getX(), g->toPoint()->getY());
          EXPECT_EQ(w.position, p);
          break;
        }
        case wkbMultiPoint: {
          std::multiset<std::tuple<int32_t, int32_t, int32_t>> expected;
          for (const OGRPoint* p : *g->toMultiPoint()) {
            const IntPoint q = Projected(p->getX(), p->getY());
            expected.insert({q.x, q.y, RoundHalfAwayI32(p->getZ() * cell_.soundingDivisor())});
          }
          EXPECT_EQ(w.soundings, expected);
          break;
        }
        case wkbLineString:
          ASSERT_EQ(w.rings.size(), 1u);
          EXPECT_EQ(w.rings.front(), Points(*g->toLineString()));
          break;
        case wkbPolygon: {
          std::vector<Ring> expected;
          for (const OGRLinearRing* r : *g->toPolygon()) expected.push_back(Points(*r));
          EXPECT_EQ(CanonicalRings(w.rings), CanonicalRings(expected));
          break;
        }
        default: ADD_FAILURE() << "unexpected geometry " << g->getGeometryName();
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, walked.size());
}

TEST_F(EncConverterTest, LookupsLoadAndABuoyIsMaskedByItsKey) {
  ASSERT_TRUE(cell_.LoadLookups(&lib_));
  for (const ObjectGroup& g : cell_.groups()) {
    if (g.primitive == 0) continue;
    EXPECT_NE(cell_.Lookup(g.lookupIndex[0]), nullptr) << "class " << g.objectClass;
    EXPECT_NE(cell_.Lookup(g.lookupIndex[1]), nullptr) << "class " << g.objectClass;
  }
  const int32_t boylat = dict_.FindObjectClass("BOYLAT");
  std::vector<int32_t> buoys;
  for (const ObjectGroup& g : cell_.groups()) {
    VECFile::Iterator it;
    it.Init(cell_, g);
    while (g.objectClass == boylat && it.Next()) buoys.push_back(static_cast<int32_t>(it.FeatureOffset()));
  }
  ASSERT_GE(buoys.size(), 2u);
  FeatureMask mask;
  mask.points.insert(keyOf_[0].at(buoys[0]));
  ASSERT_TRUE(cell_.BindMask(mask));
  ASSERT_NE(cell_.mask(), nullptr);
  EXPECT_TRUE(cell_.mask()->IsMasked(1, buoys[0]));
  EXPECT_FALSE(cell_.mask()->IsMasked(1, buoys[1]));
}

// The context records land where the procedures look for them: depth areas
// carry one edge entry per edge reference, dangers the depths around them,
// lights the other lights at their position, and only topmarks kind 1.
TEST_F(EncConverterTest, ContextRecordsMatchTheirFeatures) {
  const int32_t depare = dict_.FindObjectClass("DEPARE"), drgare = dict_.FindObjectClass("DRGARE");
  const std::set<int32_t> dangers = {dict_.FindObjectClass("OBSTRN"), dict_.FindObjectClass("UWTROC"),
                                     dict_.FindObjectClass("WRECKS")};
  const int32_t lights = dict_.FindObjectClass("LIGHTS"), topmar = dict_.FindObjectClass("TOPMAR");
  std::map<std::pair<int32_t, int32_t>, int> lightsAt;
  std::vector<std::pair<std::pair<int32_t, int32_t>, size_t>> lightRecords;
  int depthAreas = 0, edgesAcross = 0, contours = 0;
  CellFeature record;
  for (const ObjectGroup& g : cell_.groups()) {
    VECFile::Iterator it;
    it.Init(cell_, g);
    while (it.Next()) {
      ASSERT_TRUE(cell_.ReadFeature(it.FeatureOffset(), record));
      const CellGeometry* context = record.context();
      const uint8_t kind = context ? context->kind : 0;
      if ((g.objectClass == depare || g.objectClass == drgare) && g.primitive == 3) {
        ASSERT_EQ(kind, 4);
        VECFile::AreaData area;
        ASSERT_TRUE(area.Read(cell_, it.GeometryOffset(), it.GeometrySize()));
        const auto& k4 = static_cast<const CellGeometryKind4&>(*context);
        ASSERT_EQ(k4.nibbles.size(), size_t(area.edgeCount()));
        EXPECT_EQ(k4.values.size(), k4.ValueCount());
        for (uint8_t n : k4.nibbles) {
          EXPECT_EQ(n & 8, 0);
          edgesAcross += (n & 2) ? 1 : 0;
          contours += (n & 1) ? 1 : 0;
        }
        ++depthAreas;
      } else if (dangers.count(g.objectClass) != 0) {
        EXPECT_EQ(kind, 3);
      } else if (g.objectClass == lights) {
        const std::pair<int32_t, int32_t> at{it.Position().x, it.Position().y};
        ++lightsAt[at];
        lightRecords.emplace_back(at, kind == 2 ? static_cast<const CellGeometryKind2&>(*context).items.size() : 0);
      } else if (kind == 1) {
        EXPECT_EQ(g.objectClass, topmar);
      } else {
        EXPECT_EQ(kind, 0) << "class " << g.objectClass;
      }
    }
  }
  EXPECT_GT(depthAreas, 0);
  EXPECT_GT(edgesAcross, 0);
  EXPECT_GT(contours, 0);
  bool sectoredPlace = false;
  for (const auto& [at, others] : lightRecords) {
    EXPECT_EQ(others, size_t(lightsAt[at] > 1 ? lightsAt[at] - 1 : 0));
    sectoredPlace = sectoredPlace || others > 0;
  }
  EXPECT_TRUE(sectoredPlace);
}

// An engine folder made by the converter: its catalogue selects the cell
// around Thomas Point, the global files read back as listed, and the stored
// storage-space list names every file as present.
TEST_F(EncConverterTest, EngineFolderCataloguesTheCellWithItsGlobalFiles) {
  std::string why;
  std::vector<ChartIndexWriter::ScaminEntry> scamins;
  ASSERT_TRUE(ChartHome::ReadScaminList("BOYLAT 1 50000  # buoys\nSOUNDG 1 -1\n", dict_, scamins, why)) << why;
  FeatureMask mask;
  ASSERT_TRUE(ChartHome::ReadMaskList("point 7 550 9\nsounding 5 550 7 100 200 300 400\n", mask, why)) << why;
  EXPECT_FALSE(ChartHome::ReadScaminList("NOSUCH 1 5\n", dict_, scamins, why));
  EXPECT_FALSE(ChartHome::ReadMaskList("sounding 5 550 7 100\n", mask, why));
  ASSERT_TRUE(ChartHome::ReadMaskList("point 7 550 9\nsounding 5 550 7 100 200 300 400\n", mask, why));
  ASSERT_TRUE(ChartHome::ReadScaminList("BOYLAT 1 50000\nSOUNDG 1 -1\n", dict_, scamins, why));

  testdata::TempFolder home("enc-home");
  const std::string data = home.File("data");
  std::vector<std::string> written;
  const CellEntry entry = ChartHome::EntryOf(*s57_);
  ASSERT_TRUE(ChartHome::WriteDataFolder(data, entry, *bytes_, scamins, mask, written, why)) << why;
  EXPECT_EQ(written, (std::vector<std::string>{"US4MD81M.vec", "cells.cat", "global.smc", "global.ftb"}));

  ChartCatalog catalog;
  catalog.SetDataFolder(data);
  ASSERT_TRUE(catalog.LoadCatalog(&why)) << why;
  const CellEntry* listed = catalog.Find("US4MD81M");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->dataKind, 0);
  EXPECT_EQ(listed->usageBand, 4);
  EXPECT_EQ(listed->compilationScale, 80000u);
  EXPECT_EQ(listed->drawOrder, -1);
  EXPECT_LT(listed->boxM.left, listed->boxM.right);
  // The cell's coverage is kept with it, as the cell itself holds it.
  ASSERT_NE(listed->coverage, nullptr);
  VECFile cell;
  ASSERT_TRUE(cell.Open(data + "/US4MD81M.vec", nullptr));
  CellOutline fromCell;
  ASSERT_TRUE(ReadCellOutline(cell, fromCell, nullptr));
  ASSERT_FALSE(fromCell.polygons.empty());
  ASSERT_EQ(listed->coverage->polygons.size(), fromCell.polygons.size());
  for (size_t i = 0; i < fromCell.polygons.size(); ++i) {
    EXPECT_EQ(listed->coverage->polygons[i].points, fromCell.polygons[i].points);
    EXPECT_EQ(listed->coverage->polygons[i].partSizes, fromCell.polygons[i].partSizes);
  }
  EXPECT_EQ(listed->coverage->noCoverage.size(), fromCell.noCoverage.size());
  EXPECT_EQ(listed->coverage->cellBoxM.left, cell.cellBoxM().left);
  EXPECT_EQ(listed->coverage->cellBoxM.top, cell.cellBoxM().top);
  IntPoint light = EncConverter::ToWorld(-76.4361, 38.8986);  // Thomas Point Shoal
  std::vector<const CellEntry*> selected;
  catalog.CollectCells(
      nullptr, RectD{light.x / 100.0 - 500, light.y / 100.0 - 500, light.x / 100.0 + 500, light.y / 100.0 + 500},
      selected);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0]->name, "US4MD81M");

  FileReader smc;
  ASSERT_TRUE(smc.Open(data + "/global.smc"));
  ScaminOverrides overrides;
  ASSERT_TRUE(ReadScaminTable(smc, overrides));
  EXPECT_EQ(overrides, (ScaminOverrides{{{dict_.FindObjectClass("BOYLAT"), 1}, 50000},
                                        {{dict_.FindObjectClass("SOUNDG"), 1}, -1}}));
  FeatureMask loaded;
  ASSERT_TRUE(loaded.Load(data + "/global.ftb"));
  EXPECT_EQ(loaded.points, mask.points);
  EXPECT_EQ(loaded.soundings, mask.soundings);

  // Placed again, as the user's own: nothing is left beside the files.
  std::vector<std::string> placed;
  ASSERT_TRUE(ChartHome::PlaceInHome(home.path(), entry, *bytes_, scamins, mask, placed, why)) << why;
  EXPECT_EQ(placed, written);
  EXPECT_EQ(testdata::NamesStartingWith(data, "."), std::vector<std::string>{});
  ASSERT_TRUE(OpenSettingsStoreAt(home.File(".velmar.cfg")).opened);
  std::vector<uint8_t> stored;
  EXPECT_EQ(SettingsStore().Get(kWorkspaceNameKey), ChartHome::kLocalSpace);
  ASSERT_GT(SettingsStore().GetBinary(kWorkspaceFileListKey, stored), 0);
  CloseSettingsStore();
  std::vector<StorageFile> files;
  StorageListTrailer trailer;
  ASSERT_TRUE(ParseFileList(stored.data(), stored.size(), files, trailer));
  ASSERT_EQ(files.size(), written.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].name, written[i]);
    EXPECT_EQ(files[i].state, StorageFile::kKeptChanged);
  }
}

// What a home's data folder and settings store hold before a cell is placed
// in it, and what they hold after.
struct HomeCase {
  const char* what;
  // Fills the home (its application folder, with data/ made) before.
  std::function<void(const std::string& home)> before;
  bool placed;
  // The catalogue's cells, the SCAMIN table and the masked points after.
  std::vector<std::string> cells;
  ScaminOverrides scamins;
  std::set<FeatureKey> points;
  // Files of data/ set aside, by the start of their names.
  std::vector<std::string> setAside;
  // The entries of the stored list after; 0: none stored.
  size_t listed;
  // What starts with "." in data/ after.
  std::vector<std::string> hidden = {};
};

void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.what; }

std::string HomeData(const std::string& home) { return home + "/data/"; }

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

// Another cell of the port, with its SCAMIN entry and masked point.
CellEntry OtherCell(uint32_t compilationScale = 20000) {
  CellEntry other;
  other.usageBand = 5;
  other.name = "US5MD11M";
  other.boxM = RectD{-8509000, 4711000, -8500000, 4720000};
  other.compilationScale = compilationScale;
  return other;
}

// The stored file list of the home's settings store; false when none
// parses.
bool StoredFiles(const std::string& home, std::vector<StorageFile>& files) {
  if (!OpenSettingsStoreAt(home + "/.velmar.cfg").opened) return false;
  std::vector<uint8_t> stored;
  SettingsStore().GetBinary(kWorkspaceFileListKey, stored);
  CloseSettingsStore();
  StorageListTrailer trailer;
  return ParseFileList(stored.data(), stored.size(), files, trailer);
}

// A catalogue of the cells, with the ellipsoid kind given.
void WriteCatalog(const std::string& home, const std::vector<CellEntry>& cells, uint8_t ellipsoid = 0) {
  std::vector<uint8_t> bytes;
  std::string why;
  ASSERT_TRUE(ChartIndexWriter::BuildCatalog(ellipsoid, cells, bytes, why)) << why;
  WriteBytes(HomeData(home) + "cells.cat", bytes);
}

// The other cell's catalogue, SCAMIN table and mask.
void WriteOtherCellsIndexes(const std::string& home) {
  WriteCatalog(home, {OtherCell()});
  std::vector<uint8_t> bytes;
  ChartIndexWriter::BuildScaminTable({{129, -1, 1}, {17, 20000, 1}}, bytes);
  WriteBytes(HomeData(home) + "global.smc", bytes);
  FeatureMask mask;
  mask.points.insert({1, 2, 3});
  ChartIndexWriter::BuildFeatureMask(FeatureMask::kMinVersion, mask, bytes);
  WriteBytes(HomeData(home) + "global.ftb", bytes);
}

// A stored list of the space's files in the home's settings store.
void StoreList(const std::string& home, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(OpenSettingsStoreAt(home + "/.velmar.cfg").opened);
  EXPECT_TRUE(SettingsStore().SetBinary(kWorkspaceFileListKey, bytes.data(), bytes.size()));
  CloseSettingsStore();
}

void StoreSpaceFiles(const std::string& home, size_t count) {
  std::vector<StorageFile> files(count);
  for (size_t i = 0; i < count; ++i) files[i].name = "c" + std::to_string(i) + ".vec";
  std::vector<uint8_t> bytes;
  SerializeFileList(files, {}, bytes);
  StoreList(home, bytes);
}

// The mark of a run that has ended: a child process, reaped.
std::string EndedRun() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return std::to_string(child) + "_5";
}

// A temporary a killed converter left, last written ageS ago.
void LeaveTemporary(const std::string& home, const std::string& name, int ageS) {
  const std::string path = HomeData(home) + name;
  WriteBytes(path, {1, 2, 3});
  const std::time_t then = std::time(nullptr) - ageS;
  const struct utimbuf times { then, then };
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

constexpr int32_t kBoylat = 17;
constexpr int32_t kSoundg = 129;
const std::vector<std::string> kBothCells = {"US4MD81M", "US5MD11M"};

// The cell is placed with "BOYLAT 1 50000" and the masked point 7 550 9.
const HomeCase kHomeCases[] = {
    {"a new home", [](const std::string&) {}, true, {"US4MD81M"}, {{{kBoylat, 1}, 50000}}, {{7, 550, 9}}, {}, 4},
    {"the cells of a home converted one by one all stay catalogued with their index entries",
     WriteOtherCellsIndexes,
     true,
     kBothCells,
     {{{kBoylat, 1}, 50000}, {{kSoundg, 1}, -1}},
     {{1, 2, 3}, {7, 550, 9}},
     {},
     4},
    {"a cell converted again replaces its own entry and keeps the others",
     [](const std::string& home) {
       CellEntry old = OtherCell(1);
       old.name = "US4MD81M";
       WriteCatalog(home, {old, OtherCell()});
     },
     true,
     kBothCells,
     {{{kBoylat, 1}, 50000}},
     {{7, 550, 9}},
     {},
     4},
    {"a damaged catalogue is set aside and made anew from the cells in the folder",
     [](const std::string& home) {
       WriteBytes(HomeData(home) + "cells.cat", {'C', 'A', 'T', 0, 0, 0, 0, 0, 9, 0, 0, 0});
       WriteBytes(HomeData(home) + "US5MD11M.vec", *EncConverterTest::Bytes());
     },
     true,
     kBothCells,
     {{{kBoylat, 1}, 50000}},
     {{7, 550, 9}},
     {"cells.cat.damaged-"},
     4},
    {"damaged global indexes are set aside and made anew with the cell's entries",
     [](const std::string& home) {
       WriteBytes(HomeData(home) + "global.smc", {'S', 'M', 'C', 0, 0, 0, 0, 0, 5, 0, 0, 0, 1});
       WriteBytes(HomeData(home) + "global.ftb", {'F', 'T', 'X'});
     },
     true,
     {"US4MD81M"},
     {{{kBoylat, 1}, 50000}},
     {{7, 550, 9}},
     {"global.smc.damaged-", "global.ftb.damaged-"},
     4},
    {"a catalogue on a sphere is not given a cell placed on the ellipsoid; nothing changes",
     [](const std::string& home) { WriteCatalog(home, {OtherCell()}, 1); },
     false,
     {"US5MD11M"},
     {},
     {},
     {},
     0},
    {"the marks of the user's files beside a space at its limit leave the list readable",
     [](const std::string& home) { StoreSpaceFiles(home, kMaxStorageFiles); },
     true,
     {"US4MD81M"},
     {{{kBoylat, 1}, 50000}},
     {{7, 550, 9}},
     {},
     kMaxStorageFiles + 4},
    {"a list that its marks would take past what a stored list holds refuses the cell; nothing changes",
     [](const std::string& home) { StoreSpaceFiles(home, kMaxStoredListFiles - 3); },
     false,
     {},
     {},
     {},
     {},
     kMaxStoredListFiles - 3},
    {"a damaged stored list is set aside and the user's files listed",
     [](const std::string& home) { StoreList(home, std::vector<uint8_t>(40, 7)); },
     true,
     {"US4MD81M"},
     {{{kBoylat, 1}, 50000}},
     {{7, 550, 9}},
     {},
     4},
    {"what a conversion that ended left goes at once, what a run still there wrote stays whatever its age",
     [](const std::string& home) {
       LeaveTemporary(home, ".US4MD81M.vec." + EndedRun() + "-0.converting", 1);
       LeaveTemporary(home, ".global.smc." + std::to_string(getpid()) + "_1-0.converting", 1);  // its id reused
       LeaveTemporary(home, ".cells.cat." + RunMark() + "-99.converting", 3600);
     },
     true,
     {"US4MD81M"},
     {{{kBoylat, 1}, 50000}},
     {{7, 550, 9}},
     {},
     4,
     {".cells.cat." + RunMark() + "-99.converting"}},
    {"a damaged catalogue beside a global.smc that cannot be read: nothing changes, nothing is set aside",
     [](const std::string& home) {
       WriteBytes(HomeData(home) + "cells.cat", {'C', 'A', 'T', 0, 0, 0, 0, 0, 9, 0, 0, 0});
       std::filesystem::create_directory(HomeData(home) + "global.smc");
     },
     false,
     {},
     {},
     {},
     {},
     0},
};

class ChartHomeCaseTest : public EncConverterTest, public ::testing::WithParamInterface<HomeCase> {};

// The cell placed into a home as the user's own: the catalogue and global
// indexes keep what the home held for its other cells, what cannot be read
// is set aside, never lost, and the stored list names the user's files.
TEST_P(ChartHomeCaseTest, APlacedCellJoinsWhatTheHomeHolds) {
  const HomeCase& c = GetParam();
  testdata::TempFolder home("enc-home-case");
  ASSERT_TRUE(std::filesystem::create_directories(HomeData(home.path())));
  ASSERT_NO_FATAL_FAILURE(c.before(home.path()));
  std::string why;
  std::vector<ChartIndexWriter::ScaminEntry> scamins;
  ASSERT_TRUE(ChartHome::ReadScaminList("BOYLAT 1 50000\n", dict_, scamins, why)) << why;
  FeatureMask mask;
  ASSERT_TRUE(ChartHome::ReadMaskList("point 7 550 9\n", mask, why)) << why;
  std::vector<std::string> placed;
  testing::internal::CaptureStderr();
  const bool done = ChartHome::PlaceInHome(home.path(), ChartHome::EntryOf(*s57_), *bytes_, scamins, mask, placed, why);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(done, c.placed) << why << log;
  if (c.placed) {
    EXPECT_EQ(placed, (std::vector<std::string>{"US4MD81M.vec", "cells.cat", "global.smc", "global.ftb"}));
  } else {
    EXPECT_TRUE(placed.empty());
    EXPECT_FALSE(std::filesystem::exists(HomeData(home.path()) + "US4MD81M.vec"));
  }

  ChartCatalog catalog;
  catalog.SetDataFolder(HomeData(home.path()));
  std::vector<std::string> cells;
  if (catalog.LoadCatalog(&why)) {
    for (const auto& [name, entry] : catalog.cells()) cells.push_back(name);
  }
  EXPECT_EQ(cells, c.cells) << why;
  if (const CellEntry* cell = catalog.Find("US4MD81M"); cell != nullptr) {
    EXPECT_EQ(cell->compilationScale, 80000u);
  }
  FileReader smc;
  ScaminOverrides overrides;
  if (smc.Open(HomeData(home.path()) + "global.smc")) {
    EXPECT_TRUE(ReadScaminTable(smc, overrides));
  }
  EXPECT_EQ(overrides, c.scamins);
  FeatureMask loaded;
  loaded.Load(HomeData(home.path()) + "global.ftb");
  EXPECT_EQ(loaded.points, c.points);
  for (const std::string& start : c.setAside) {
    EXPECT_EQ(testdata::NamesStartingWith(HomeData(home.path()), start).size(), 1u) << start << log;
  }
  size_t damaged = 0;
  for (const auto& file : std::filesystem::directory_iterator(HomeData(home.path()))) {
    damaged += file.path().filename().string().find(".damaged-") != std::string::npos;
  }
  EXPECT_EQ(damaged, c.setAside.size()) << log;
  EXPECT_EQ(testdata::NamesStartingWith(HomeData(home.path()), "."), c.hidden) << log;

  std::vector<StorageFile> files;
  EXPECT_EQ(StoredFiles(home.path(), files), c.listed != 0);
  EXPECT_EQ(files.size(), c.listed);
  for (const std::string& name : placed) {
    const auto it = std::find_if(files.begin(), files.end(), [&](const StorageFile& f) { return f.name == name; });
    ASSERT_NE(it, files.end()) << name;
    EXPECT_EQ(it->state, StorageFile::kKeptChanged);
    std::vector<uint8_t> content;
    ASSERT_EQ(ReadFileBytes(HomeData(home.path()) + name, kAnySize, content, why), FileReadResult::kRead) << why;
    EXPECT_EQ(it->fileHash, XXH64(content.data(), content.size(), 0)) << name << ": the mark is of the bytes in place";
  }
}

INSTANTIATE_TEST_SUITE_P(HomeCases, ChartHomeCaseTest, ::testing::ValuesIn(kHomeCases));

// The store's record that the converted files are the user's own is
// committed before the first of them is moved in: a power cut at any
// instant of the run leaves either the old files, or new ones the store
// already calls the user's, never new ones a start would take for a damaged
// download of the storage space's. Seen from outside (inotify): no commit
// of the settings store (its journal unlinked) follows the first move.
TEST_F(EncConverterTest, TheUsersRecordIsCommittedBeforeTheFilesItVouchesForAreMovedIn) {
  testdata::TempFolder home("enc-home-order");
  ASSERT_TRUE(std::filesystem::create_directories(HomeData(home.path())));
  std::string why;
  std::vector<ChartIndexWriter::ScaminEntry> scamins;
  FeatureMask mask;
  // A store that exists, as in a home that took the space's files.
  ASSERT_TRUE(OpenSettingsStoreAt(home.File(".velmar.cfg")).opened);
  ASSERT_TRUE(SettingsStore().Set(kWorkspaceNameKey, "harbour"));
  CloseSettingsStore();
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int homeWatch = ::inotify_add_watch(fd, home.path().c_str(), IN_DELETE);
  const int dataWatch = ::inotify_add_watch(fd, HomeData(home.path()).c_str(), IN_MOVED_TO);
  ASSERT_GE(homeWatch, 0);
  ASSERT_GE(dataWatch, 0);
  std::vector<std::string> placed;
  ASSERT_TRUE(ChartHome::PlaceInHome(home.path(), ChartHome::EntryOf(*s57_), *bytes_, scamins, mask, placed, why))
      << why;
  std::vector<std::string> seen;
  alignas(inotify_event) char buffer[16384];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      const std::string name = e->len > 0 ? e->name : "";
      if (e->wd == homeWatch && name == ".velmar.cfg-journal") seen.push_back("store committed");
      if (e->wd == dataWatch && !name.empty() && name[0] != '.') seen.push_back("moved in " + name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ::close(fd);
  const auto firstMove = std::find_if(seen.begin(), seen.end(), [](const std::string& e) { return e[0] == 'm'; });
  ASSERT_NE(firstMove, seen.end()) << testing::PrintToString(seen);
  EXPECT_EQ(*firstMove, "moved in US4MD81M.vec");
  EXPECT_NE(std::find(seen.begin(), firstMove, "store committed"), firstMove) << testing::PrintToString(seen);
  EXPECT_EQ(std::find(firstMove, seen.end(), "store committed"), seen.end())
      << "the record followed the files: " << testing::PrintToString(seen);
  std::vector<StorageFile> files;
  ASSERT_TRUE(StoredFiles(home.path(), files));
  ASSERT_EQ(files.size(), placed.size());
  for (const StorageFile& f : files) EXPECT_EQ(f.state, StorageFile::kKeptChanged) << f.name;
}

// A cell of the writer's, its coverage area the ring of coverM within its
// box, and the world ring that area is read back as.
std::vector<IntPoint> CoverageRing(const RectD& coverM) {
  const RectI c = ToWorldIntRect(coverM);
  return {{c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}, {c.left, c.top}};
}

// A home of an earlier converter: its catalogue lists US5MD11M, which covers
// the west half of its box, without its coverage; a second cell is added.
struct EarlierHome {
  testdata::TempFolder home{"enc-earlier-home"};
  std::string data = HomeData(home.path());
  RectD westHalf;
  CellEntry added = OtherCell();

  EarlierHome() {
    std::filesystem::create_directories(data);
    const RectD box = OtherCell().boxM;
    westHalf = RectD(box.left, box.top, (box.left + box.right) / 2, box.bottom);
    WriteBytes(data + "US5MD11M.vec", testdata::CoveredCellBytes(box, westHalf));
    WriteCatalog(home.path(), {OtherCell()});
    added.name = "US5MD12M";
    added.boxM = RectD(box.right, box.top, box.right + 9000, box.bottom);
  }
  bool PlaceAdded(std::string& why) const {
    std::vector<std::string> placed;
    return ChartHome::PlaceInHome(home.path(), added, testdata::CoveredCellBytes(added.boxM, added.boxM), {},
                                  FeatureMask{}, placed, why);
  }
  // Both cells are listed, each with the coverage its file holds.
  void ExpectWhole() const {
    ChartCatalog catalog;
    catalog.SetDataFolder(data);
    std::string why;
    ASSERT_TRUE(catalog.LoadCatalog(&why)) << why;
    EXPECT_EQ(catalog.cells().size(), 2u);
    for (const auto& [name, ring] :
         {std::pair{"US5MD11M", CoverageRing(westHalf)}, std::pair{"US5MD12M", CoverageRing(added.boxM)}}) {
      const CellEntry* listed = catalog.Find(name);
      ASSERT_NE(listed, nullptr) << name;
      ASSERT_NE(listed->coverage, nullptr) << name;
      ASSERT_EQ(listed->coverage->polygons.size(), 1u) << name;
      EXPECT_EQ(listed->coverage->polygons[0].points, ring) << name;
    }
  }
};

// The next conversion into the earlier home writes every cell's coverage,
// the other cell's as its file holds it.
TEST(EarlierCatalogueTest, TheNextConversionMakesItsCoverageWhole) {
  EarlierHome h;
  std::string why;
  ASSERT_TRUE(h.PlaceAdded(why)) << why;
  h.ExpectWhole();
}

// A conversion leaves every coverage it catalogues vouched for as its
// file's (cells.src), so that a start reads none again. A cell file
// replaced by another version of itself before the next conversion has its
// coverage read again: the catalogue never carries the other file's.
TEST(EarlierCatalogueTest, AConversionVouchesForItsCoverageAndRereadsAReplacedCell) {
  EarlierHome h;
  std::string why;
  ASSERT_TRUE(h.PlaceAdded(why)) << why;
  EXPECT_EQ(CellsWithCoverageToReadIn(h.data), std::vector<std::string>{});
  const RectD box = OtherCell().boxM;
  const RectD eastHalf((box.left + box.right) / 2, box.top, box.right, box.bottom);
  WriteBytes(h.data + ".US5MD11M.vec.new", testdata::CoveredCellBytes(box, eastHalf));
  ASSERT_EQ(std::rename((h.data + ".US5MD11M.vec.new").c_str(), (h.data + "US5MD11M.vec").c_str()), 0);
  EXPECT_EQ(CellsWithCoverageToReadIn(h.data), std::vector<std::string>{"US5MD11M"});
  ASSERT_TRUE(h.PlaceAdded(why)) << why;
  EXPECT_EQ(CellsWithCoverageToReadIn(h.data), std::vector<std::string>{});
  h.westHalf = eastHalf;  // what the file in place now covers
  h.ExpectWhole();
}

// The real cell, cut short or overwritten while the program makes an
// earlier catalogue whole, gets no coverage record; mended, the next fill
// makes the catalogue byte for byte the one the converter writes for it.
TEST_F(EncConverterTest, AnEarlierCatalogueFilledWhileItsCellWasDamagedIsTheConvertersOnceMended) {
  const std::vector<uint8_t>& bytes = *bytes_;
  const CellEntry entry = ChartHome::EntryOf(*s57_);
  testdata::TempFolder converted("enc-converted");
  std::vector<std::string> written;
  std::string why;
  ASSERT_TRUE(ChartHome::WriteDataFolder(converted.path() + "/", entry, bytes, {}, FeatureMask{}, written, why)) << why;
  std::vector<uint8_t> converters;
  ASSERT_EQ(ReadFileBytes(converted.File("cells.cat"), kAnySize, converters, why), FileReadResult::kRead) << why;

  std::vector<uint8_t> overwritten = bytes;
  for (size_t i = 4096; i < overwritten.size(); ++i) overwritten[i] = uint8_t(i * 2654435761u >> 13);
  const struct {
    const char* what;
    std::vector<uint8_t> damaged;
  } cases[] = {
      {"cut short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2))},
      {"overwritten past its header", overwritten},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    testdata::TempFolder earlier("enc-earlier");
    const std::string data = earlier.path() + "/";
    const std::string cell = data + entry.name + ".vec";
    WriteBytes(cell, k.damaged);
    std::vector<uint8_t> catalogue;
    ASSERT_TRUE(ChartIndexWriter::BuildCatalog(0, {entry}, catalogue, why)) << why;
    WriteBytes(data + "cells.cat", catalogue);
    // As the program's fill: the cells listed without coverage, read, then
    // written under the locks.
    const auto fill = [&](CoverageFilled& added) {
      const CoverageReads reads = ReadCoverageOf(data, CellsWithCoverageToReadIn(data), nullptr, nullptr);
      return WriteCatalogCoverage(data, "", reads, nullptr, std::chrono::steady_clock::now() + std::chrono::seconds(5),
                                  added, why);
    };
    CoverageFilled added;
    EXPECT_EQ(fill(added), CoverageWrite::kNothingToAdd) << why;
    EXPECT_EQ(CellsWithCoverageToReadIn(data), std::vector<std::string>{entry.name});
    WriteBytes(cell, bytes);
    EXPECT_EQ(fill(added), CoverageWrite::kWritten) << why;
    EXPECT_EQ(added.added, 1u);
    std::vector<uint8_t> filled;
    ASSERT_EQ(ReadFileBytes(data + "cells.cat", kAnySize, filled, why), FileReadResult::kRead) << why;
    EXPECT_TRUE(filled == converters) << filled.size() << " bytes, the converter's " << converters.size();
  }
}

// The program making the earlier catalogue whole and a converter adding a
// cell, as processes at once on one home, in rounds (PELORIN_COVERAGE_ROUNDS,
// 4 by default): whichever writes first, the catalogue ends listing both
// cells, each with its coverage; the stored list stays readable and nothing
// is left beside the files.
TEST(EarlierCatalogueTest, TheProgramsCoverageWriteAndAConverterAtOnceKeepEachOthersCells) {
  const char* asked = std::getenv("PELORIN_COVERAGE_ROUNDS");
  const int rounds = asked != nullptr ? std::max(1, std::atoi(asked)) : 4;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EarlierHome h;
    const std::string store = h.home.File(".velmar.cfg");
    ASSERT_TRUE(OpenSettingsStoreAt(store).opened);
    CloseSettingsStore();
    const std::vector<int> failed = testdata::RunProcessesAtOnce(2, [&](int i) {
      std::this_thread::sleep_for(std::chrono::milliseconds((round % 3) * i * 5));
      std::string why;
      bool done = false;
      if (i == 0) {
        done = h.PlaceAdded(why);
      } else {
        const CoverageReads reads = ReadCoverageOf(h.data, {"US5MD11M"}, nullptr, nullptr);
        CoverageFilled added;
        const CoverageWrite w = WriteCatalogCoverage(
            h.data, store, reads, nullptr, std::chrono::steady_clock::now() + std::chrono::seconds(30), added, why);
        // The converter may have written the other cell's coverage first.
        done = w == CoverageWrite::kWritten || w == CoverageWrite::kNothingToAdd;
      }
      if (!done) std::fprintf(stderr, "run %d: %s\n", i, why.c_str());
      return done;
    });
    EXPECT_TRUE(failed.empty()) << failed.size() << " runs failed";
    h.ExpectWhole();
    EXPECT_EQ(testdata::NamesStartingWith(h.data, "."), std::vector<std::string>{});
    std::vector<StorageFile> files;
    EXPECT_TRUE(StoredFiles(h.home.path(), files));
  }
}

// Converters run at once on one home, as real processes: the same cell
// twice, the second started up to 19 ms after the first (a placement takes
// about that long), and two cells into a home that does not exist yet.
// Every run places its files; the chart in place is the whole one, the
// catalogue lists every cell, the stored list marks each file with the hash
// of the bytes in place, and no temporary is left.
TEST_F(EncConverterTest, ConvertersAtOnceOnOneHomeEachPlaceWholeFiles) {
  CellEntry second = ChartHome::EntryOf(*s57_);
  second.name = "US4MD82M";
  struct Round {
    std::vector<CellEntry> cells;
    int delayMs;
  };
  std::vector<Round> rounds;
  for (int i = 0; i < 20; ++i) rounds.push_back({{ChartHome::EntryOf(*s57_), ChartHome::EntryOf(*s57_)}, i});
  for (int i = 0; i < 6; ++i) rounds.push_back({{ChartHome::EntryOf(*s57_), second}, 0});
  for (size_t r = 0; r < rounds.size(); ++r) {
    const Round& round = rounds[r];
    SCOPED_TRACE("round " + std::to_string(r));
    testdata::TempFolder parent("enc-at-once");
    const std::string home = parent.File("home");  // made by the runs
    const std::vector<int> failed = testdata::RunProcessesAtOnce(2, [&](int i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(i * round.delayMs));
      const std::string app = AppFolder(home).value_or("");
      std::error_code made;
      std::filesystem::create_directories(app + "data", made);
      std::vector<std::string> placed;
      std::string why;
      if (app.empty() || made ||
          !ChartHome::PlaceInHome(app, round.cells[i], *bytes_, {}, FeatureMask{}, placed, why)) {
        std::fprintf(stderr, "run %d: %s%s\n", i, app.empty() ? "no application folder " : "", why.c_str());
        return false;
      }
      return true;
    });
    EXPECT_TRUE(failed.empty()) << failed.size() << " runs failed";
    const std::string data = home + "/Velmar.Pilot/data/";
    std::vector<uint8_t> chart;
    std::string why;
    ASSERT_EQ(ReadFileBytes(data + "US4MD81M.vec", kAnySize, chart, why), FileReadResult::kRead) << why;
    EXPECT_TRUE(chart == *bytes_) << "the chart in place is the whole one";
    ChartCatalog catalog;
    catalog.SetDataFolder(data);
    ASSERT_TRUE(catalog.LoadCatalog(&why)) << why;
    // Each cell keeps the coverage its converter wrote, whoever merged after.
    for (const CellEntry& cell : round.cells) {
      const CellEntry* listed = catalog.Find(cell.name);
      ASSERT_NE(listed, nullptr) << cell.name;
      EXPECT_NE(listed->coverage, nullptr) << cell.name;
    }
    EXPECT_EQ(testdata::NamesStartingWith(data, "."), std::vector<std::string>{});
    ASSERT_TRUE(OpenSettingsStoreAt(home + "/Velmar.Pilot/.velmar.cfg").opened);
    std::vector<uint8_t> stored;
    SettingsStore().GetBinary(kWorkspaceFileListKey, stored);
    CloseSettingsStore();
    std::vector<StorageFile> files;
    StorageListTrailer trailer;
    ASSERT_TRUE(ParseFileList(stored.data(), stored.size(), files, trailer)) << "the file list is stored";
    for (const StorageFile& f : files) {
      std::vector<uint8_t> content;
      ASSERT_EQ(ReadFileBytes(data + f.name, kAnySize, content, why), FileReadResult::kRead) << why;
      EXPECT_EQ(f.fileHash, XXH64(content.data(), content.size(), 0))
          << f.name << ": the mark is of the bytes in place";
      EXPECT_EQ(f.state, StorageFile::kKeptChanged) << f.name;
    }
    EXPECT_EQ(files.size(), round.cells[0].name == round.cells[1].name ? 4u : 5u);
  }
}

// A file that another of GDAL's drivers would take (a GeoJSON document
// named like a cell) is not read as anything but an S-57 cell.
TEST(S57CellReadTest, OnlyTheS57DriverReadsTheFile) {
  testdata::TempFolder dir("s57-driver");
  const std::string path = dir.File("NOTACELL.000");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
             R"("geometry":{"type":"Point","coordinates":[-76.5,38.9]}}]})",
             f);
  std::fclose(f);
  S57Cell cell;
  std::string why;
  EXPECT_FALSE(ReadS57Cell(path, cell, why));
  EXPECT_NE(why.find("GDAL cannot open"), std::string::npos) << why;
}

}  // namespace
}  // namespace Velmar
