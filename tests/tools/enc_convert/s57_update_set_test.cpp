// Damaged exchange sets made from the real cell US4MD81M (base .000, updates
// .001 to .003): each is read refusing a bad update and again stopping at
// the last good one. A refusal names the file and why; a stop gives the cell
// as GDAL reads the base with only the good updates beside it.

#include "tools/enc_convert/s57_update_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gdal.h>
#include <ogrsf_frmts.h>

#include "tests/support/temp_folder.h"
#include "tools/enc_convert/s57_cell.h"

namespace Velmar {
namespace {

const std::string kRealCell = std::string(PELORIN_SOURCE_DIR) + "/tests/data/US4MD81M/";

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.insert(out.end(), buffer, buffer + n);
  std::fclose(f);
  return out;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

// Where the records of an ISO 8211 file end: each record starts with its
// length in five digits.
std::vector<size_t> RecordEnds(const std::vector<uint8_t>& bytes) {
  std::vector<size_t> ends;
  for (size_t at = 0; at + 5 <= bytes.size();) {
    const size_t length = std::stoul(std::string(bytes.begin() + at, bytes.begin() + at + 5));
    if (length == 0) break;
    at += length;
    ends.push_back(at);
  }
  return ends;
}

// Returns the offset of the one place that holds what; npos when none or
// more than one does.
size_t FindOnce(const std::vector<uint8_t>& bytes, std::string_view what) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const size_t first = text.find(what);
  return first != std::string_view::npos && text.find(what, first + 1) == std::string_view::npos ? first
                                                                                                 : std::string::npos;
}

std::string Int32Bytes(int32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return out;
}

struct GdalCloser {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, GdalCloser>;

Dataset OpenWithGdal(const std::string& path, const char* updates) {
  GDALAllRegister();
  const std::string option = std::string("UPDATES=") + updates;
  const char* options[] = {option.c_str(), "RETURN_PRIMITIVES=ON", nullptr};
  const char* onlyS57[] = {"S57", nullptr};
  return Dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, onlyS57, options, nullptr));
}

// The features GDAL gives of the base with the real updates up to `last`
// beside it in a folder of their own: what a cell stopped there holds.
size_t FeaturesUpToUpdate(int last) {
  testdata::TempFolder folder("s57-reference");
  for (int n = 0; n <= last; ++n) {
    const std::string name = "US4MD81M.00" + std::to_string(n);
    std::filesystem::copy_file(kRealCell + name, folder.File(name));
  }
  const Dataset ds = OpenWithGdal(folder.File("US4MD81M.000"), "APPLY");
  if (!ds) return 0;
  size_t count = 0;
  for (int i = 0; i < ds->GetLayerCount(); ++i) {
    OGRLayer* layer = ds->GetLayer(i);
    const std::string name = layer->GetName();
    if (name != "DSID" && name != "IsolatedNode" && name != "ConnectedNode" && name != "Edge" && name != "Face") {
      count += size_t(layer->GetFeatureCount(TRUE));
    }
  }
  return count;
}

// The record id and file offset of the coordinates (latitude, then
// longitude, in units of the cell's coordinate factor) of the first point of
// a node layer of the base.
struct NodeAt {
  int32_t rcid = 0;
  size_t offset = std::string::npos;
};
NodeAt FindNode(const std::vector<uint8_t>& base, const char* layerName) {
  NodeAt out;
  const Dataset ds = OpenWithGdal(kRealCell + "US4MD81M.000", "IGNORE");
  if (!ds) return out;
  std::unique_ptr<OGRFeature> dsid(ds->GetLayerByName("DSID")->GetNextFeature());
  const double comf = dsid->GetFieldAsDouble("DSPM_COMF");
  OGRLayer* layer = ds->GetLayerByName(layerName);
  for (auto& f : *layer) {
    const OGRGeometry* g = f->GetGeometryRef();
    if (g == nullptr || wkbFlatten(g->getGeometryType()) != wkbPoint) continue;
    const int32_t y = static_cast<int32_t>(std::llround(g->toPoint()->getY() * comf));
    const int32_t x = static_cast<int32_t>(std::llround(g->toPoint()->getX() * comf));
    out.offset = FindOnce(base, Int32Bytes(y) + Int32Bytes(x));
    out.rcid = f->GetFieldAsInteger("RCID");
    if (out.offset != std::string::npos) break;
  }
  return out;
}

// A copy of the real cell in a temporary folder, damaged by a case.
class ExchangeSet {
 public:
  ExchangeSet() {
    for (const char* ext : {"000", "001", "002", "003"}) {
      std::filesystem::copy_file(kRealCell + "US4MD81M." + ext, File(ext));
    }
  }
  std::string File(const std::string& ext) const { return folder_.File("US4MD81M." + ext); }
  void Remove(const std::string& ext) const { std::filesystem::remove(File(ext)); }
  std::vector<uint8_t> Bytes(const std::string& ext) const { return ReadBytes(File(ext)); }
  void Put(const std::string& ext, const std::vector<uint8_t>& bytes) const { WriteBytes(File(ext), bytes); }
  // Drops the file's last record, as a copy cut short between two records.
  void DropLastRecord(const std::string& ext) const {
    std::vector<uint8_t> bytes = Bytes(ext);
    const std::vector<size_t> ends = RecordEnds(bytes);
    ASSERT_GE(ends.size(), 3u);
    ASSERT_EQ(ends.back(), bytes.size());
    bytes.resize(ends[ends.size() - 2]);
    Put(ext, bytes);
  }
  // Zeroes the coordinates of the first point node of a node layer of the
  // base from the byte `from` (0: latitude and longitude, 4: longitude) and
  // names the node in damagedNode.
  void ZeroNode(const char* layer, size_t from) {
    std::vector<uint8_t> bytes = Bytes("000");
    const NodeAt node = FindNode(bytes, layer);
    ASSERT_NE(node.offset, std::string::npos);
    std::fill(bytes.begin() + node.offset + from, bytes.begin() + node.offset + 8, 0);
    Put("000", bytes);
    damagedNode = std::string(layer[0] == 'I' ? "isolated" : "connected") + " node " + std::to_string(node.rcid);
  }
  std::string damagedNode;

  // Replaces the one place that holds `from` with `to`, of the same length.
  void Patch(const std::string& ext, std::string_view from, std::string_view to) const {
    std::vector<uint8_t> bytes = Bytes(ext);
    const size_t at = FindOnce(bytes, from);
    ASSERT_NE(at, std::string::npos) << "no single " << from << " in ." << ext;
    ASSERT_EQ(from.size(), to.size());
    std::copy(to.begin(), to.end(), bytes.begin() + at);
    Put(ext, bytes);
  }

 private:
  testdata::TempFolder folder_{"s57-exchange-set"};
};

// The DSID texts of the real files: name, edition 31, update number.
std::string Dsid(const char* ext, const char* edition, const char* update) {
  return std::string("US4MD81M.") + ext + '\x1f' + edition + '\x1f' + update + '\x1f';
}

struct DamageCase {
  const char* name;
  std::function<void(ExchangeSet&)> damage;
  // A refusal names this ("{}" standing for the damaged node); empty when
  // the set converts whole.
  std::string refusal;
  // The update a stop at the last good update leaves the cell at; -1 when
  // the cell is refused that way too.
  int stopUpdate;
  // The features of the stopped cell are those of the real cell up to
  // stopUpdate (false where the damage itself changes them).
  bool sameFeaturesAsReal = true;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

const DamageCase kCases[] = {
    {"FullSet", [](ExchangeSet&) {}, "", 3},
    {"BaseAlone",
     [](ExchangeSet& s) {
       for (const char* ext : {"001", "002", "003"}) s.Remove(ext);
     },
     "", 0},
    {"FirstUpdateMissing", [](ExchangeSet& s) { s.Remove("001"); },
     "US4MD81M.001 is missing, though update 3 lies beside the base", 0},
    {"MiddleUpdateMissing", [](ExchangeSet& s) { s.Remove("002"); },
     "US4MD81M.002 is missing, though update 3 lies beside the base", 1},
    {"UpdateIsGarbage",
     [](ExchangeSet& s) {
       std::vector<uint8_t> bytes = s.Bytes("002");
       for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7919 % 251);
       s.Put("002", bytes);
     },
     "US4MD81M.002 cannot be read: GDAL's S-57 driver does not take it for an S-57 file", 1},
    {"UpdateCutInARecord",
     [](ExchangeSet& s) {
       std::vector<uint8_t> bytes = s.Bytes("003");
       bytes.resize(bytes.size() - 10);
       s.Put("003", bytes);
     },
     "US4MD81M.003 cannot be read: Data record is short on DDF file", 2},
    {"UpdateCutAfterARecord", [](ExchangeSet& s) { s.DropLastRecord("001"); },
     "US4MD81M.001 is cut short: it holds 73 records where its header lists 74", 0},
    // More records than the header lists is damage, but no cut.
    {"UpdateHeaderListsARecordLess",
     [](ExchangeSet& s) {
       const Dataset ds = OpenWithGdal(s.File("001"), "IGNORE");
       ASSERT_TRUE(ds);
       std::unique_ptr<OGRFeature> dsid(ds->GetLayerByName("DSID")->GetNextFeature());
       ASSERT_TRUE(dsid);
       std::string listed, fewer;
       for (const char* count : {"NOMR", "NOCR", "NOGR", "NOLR", "NOIN", "NOCN", "NOED", "NOFA"}) {
         const int32_t n = dsid->GetFieldAsInteger((std::string("DSSI_") + count).c_str());
         listed += Int32Bytes(n);
         fewer += Int32Bytes(std::string_view(count) == "NOGR" ? n - 1 : n);
       }
       s.Patch("001", listed, fewer);
     },
     "US4MD81M.001 does not agree with its header: it holds 74 records where its header lists 73", 0},
    {"UpdateOfAnotherEdition", [](ExchangeSet& s) { s.Patch("002", Dsid("002", "31", "2"), Dsid("002", "32", "2")); },
     "US4MD81M.002 is for edition 32 of the cell, not for its edition 31", 1},
    {"UpdateCancelsTheCell", [](ExchangeSet& s) { s.Patch("002", Dsid("002", "31", "2"), Dsid("002", "00", "2")); },
     "US4MD81M.002 cancels the cell (edition 0)", 1},
    {"UpdateOfAnotherCell",
     [](ExchangeSet& s) {
       s.Patch("002", Dsid("002", "31", "2"),
               "US4MD81X.002\x1f"
               "31\x1f"
               "2\x1f");
     },
     "US4MD81M.002 is an update of cell US4MD81X, not of US4MD81M", 1},
    {"UpdateOutOfTurn",
     [](ExchangeSet& s) {
       s.Remove("002");
       std::filesystem::copy_file(s.File("003"), s.File("002"));
     },
     "US4MD81M.002 holds update 3, not update 2", 1},
    // A re-issue holds its updates up to its own number: the ones after it
    // apply from there, and an older one beside it is not applied again.
    {"ReissueAtUpdate1", [](ExchangeSet& s) { s.Patch("000", Dsid("000", "31", "0"), Dsid("000", "31", "1")); }, "", 3,
     false},
    // GDAL cannot apply an update to a record the cell lacks; it warns and
    // goes on, which must not pass for a whole cell: the update is left out
    // as one that cannot be read.
    {"UpdateOfAMissingRecord",
     [](ExchangeSet& s) {
       const Dataset ds = OpenWithGdal(s.File("003"), "IGNORE");
       ASSERT_TRUE(ds);
       std::unique_ptr<OGRFeature> light(ds->GetLayerByName("LIGHTS")->GetNextFeature());
       ASSERT_TRUE(light);
       const int32_t rcid = light->GetFieldAsInteger("RCID");
       s.Patch("003", std::string(1, '\x64') + Int32Bytes(rcid), std::string(1, '\x64') + Int32Bytes(0x0FFFFFF0));
     },
     "US4MD81M.003 cannot be applied: Can't find RCNM=100,RCID=268435440 for update", 2},
    {"BaseCutAfterARecord", [](ExchangeSet& s) { s.DropLastRecord("000"); },
     "US4MD81M.000 is cut short: it holds 21994 records where its header lists 21995", -1},
    // A coordinate GDAL cannot read comes back as 0: zeroed in the file, a
    // buoy's node lies at 0°, 0°, an edge's end at 0° longitude.
    {"NodeAtZeroZero", [](ExchangeSet& s) { s.ZeroNode("IsolatedNode", 0); },
     "{} lies at longitude 0.0000000°, latitude 0.0000000°, away from all other positions of the cell: a damaged "
     "coordinate",
     -1},
    {"NodeAtZeroLongitude", [](ExchangeSet& s) { s.ZeroNode("ConnectedNode", 4); },
     "{} lies at longitude 0.0000000°, latitude 38.", -1},
};

class S57UpdateSetTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(S57UpdateSetTest, RefusesNamingTheUpdateOrStopsAtTheLastGoodOne) {
  const DamageCase& c = GetParam();
  ExchangeSet set;
  c.damage(set);
  if (HasFatalFailure()) return;
  std::string refusal = c.refusal;
  if (const size_t at = refusal.find("{}"); at != std::string::npos) refusal.replace(at, 2, set.damagedNode);

  S57Cell cell;
  std::string why;
  const bool whole = ReadS57Cell(set.File("000"), cell, why, S57UpdateGap::kRefuse);
  if (c.refusal.empty()) {
    ASSERT_TRUE(whole) << why;
    EXPECT_EQ(cell.edition, 31);
    EXPECT_EQ(cell.update, c.stopUpdate);
    EXPECT_EQ(cell.stoppedBefore, "");
  } else {
    ASSERT_FALSE(whole);
    EXPECT_NE(why.find(refusal), std::string::npos) << why;
  }

  S57Cell stopped;
  std::string stopWhy;
  const bool read = ReadS57Cell(set.File("000"), stopped, stopWhy, S57UpdateGap::kStopAtLastGoodUpdate);
  if (c.stopUpdate < 0) {
    ASSERT_FALSE(read);
    EXPECT_EQ(stopWhy, why);
    EXPECT_EQ(cell.stoppedBefore, "");
    return;
  }
  ASSERT_TRUE(read) << stopWhy;
  EXPECT_EQ(stopped.edition, 31);
  EXPECT_EQ(stopped.update, c.stopUpdate);
  if (!c.refusal.empty()) {
    // The refusal and the stop name the same update, with its folder.
    EXPECT_EQ(why.rfind(std::filesystem::path(set.File("000")).parent_path().string() + "/US4MD81M.", 0), 0u) << why;
    EXPECT_EQ(stopped.stoppedBefore, why);
    EXPECT_EQ(cell.stoppedBefore, why);
    EXPECT_EQ(cell.update, c.stopUpdate);
  }
  if (c.sameFeaturesAsReal) {
    EXPECT_EQ(stopped.features.size(), FeaturesUpToUpdate(c.stopUpdate));
  }
}

INSTANTIATE_TEST_SUITE_P(DamagedSets, S57UpdateSetTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// An update given in place of its base is refused, not read as a cell.
TEST(S57UpdateSetReadTest, AnUpdateIsNotABaseCell) {
  ExchangeSet set;
  S57UpdateSet updates;
  std::string why;
  EXPECT_FALSE(updates.Read(set.File("002"), why));
  EXPECT_EQ(why, set.File("002") + " is an update, not a base cell: convert its cell's .000 file");
}

}  // namespace
}  // namespace Velmar
