#include "tools/enc_convert/s57_update_set.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_feature.h>
#include <ogrsf_frmts.h>

#include "core/arg_parser.h"
#include "core/file_util.h"
#include "tools/enc_convert/gdal_dataset.h"
#include "tools/enc_convert/gdal_error_capture.h"

namespace Velmar {
namespace {

// DSID EXPP of an update (a revision); a base cell, a new edition or a
// re-issue is a new data set (1).
constexpr int32_t kRevision = 2;

// The header's record counts (DSSI): meta, cartographic, geo and collection
// features; isolated nodes, connected nodes, edges and faces.
constexpr const char* kListedCounts[] = {"DSSI_NOMR", "DSSI_NOCR", "DSSI_NOGR", "DSSI_NOLR",
                                         "DSSI_NOIN", "DSSI_NOCN", "DSSI_NOED", "DSSI_NOFA"};

// GDAL's in-memory files take a writable pointer; they are only read here.
GByte* MemoryOf(const std::vector<uint8_t>& bytes) {
  static GByte none = 0;
  return bytes.empty() ? &none : const_cast<GByte*>(bytes.data());
}

struct Description {
  std::string name;  // DSNM without extension
  int32_t purpose = 0;
  std::optional<int64_t> edition;
  std::optional<int64_t> update;
  int64_t listedRecords = 0;
  int64_t records = 0;
};

std::string WithoutExtension(std::string name) {
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// Reads one file of the set alone through GDAL, from memory. False with
// the reason when GDAL cannot read it.
bool Describe(const std::string& memoryPath, Description& out, std::string& reason) {
  GdalErrorCapture errors;
  const GdalDatasetPtr ds = OpenS57(memoryPath, S57Updates::kIgnore);
  OGRLayer* dsid = ds ? ds->GetLayerByName("DSID") : nullptr;
  const OgrFeaturePtr f(dsid ? dsid->GetNextFeature() : nullptr);
  if (!f) {
    reason = errors.failed() ? errors.Text()
             : ds            ? "it has no data set description (DSID record)"
                             : "GDAL's S-57 driver does not take it for an S-57 file";
    return false;
  }
  out.name = WithoutExtension(TextField(*f, "DSID_DSNM"));
  out.purpose = IntField(*f, "DSID_EXPP", 0);
  out.edition = ArgParser::ToInteger(TextField(*f, "DSID_EDTN"), 0, INT32_MAX);
  out.update = ArgParser::ToInteger(TextField(*f, "DSID_UPDN"), 0, INT32_MAX);
  for (const char* count : kListedCounts) out.listedRecords += IntField(*f, count, 0);
  // Each record is one feature of its layer as OpenS57 reads the file (a
  // sounding record's points stay one feature), as the header counts them.
  for (int i = 0; i < ds->GetLayerCount(); ++i) {
    OGRLayer* layer = ds->GetLayer(i);
    if (layer != dsid) out.records += layer->GetFeatureCount(TRUE);
  }
  // An update read alone raises warnings about records of its base it
  // refers to; only errors tell of damage to the file itself.
  if (errors.failed()) {
    reason = errors.Text();
    return false;
  }
  return true;
}

// The same for bytes not kept: in memory only while they are read.
bool DescribeBytes(const std::string& memoryPath, const std::vector<uint8_t>& bytes, Description& out,
                   std::string& reason) {
  VSILFILE* f = VSIFileFromMemBuffer(memoryPath.c_str(), MemoryOf(bytes), bytes.size(), FALSE);
  if (f != nullptr) VSIFCloseL(f);
  const bool read = Describe(memoryPath, out, reason);
  VSIUnlink(memoryPath.c_str());
  return read;
}

// An S-57 base cell is at most 5 MB by the producers' rules, an update
// smaller; a few times that is no cell file.
constexpr uint64_t kMaxS57FileBytes = uint64_t{64} << 20;

// Reads a base or update file the program's one way (a pipe or a device
// refused by name, the size checked first).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& reason) {
  return ReadFileBytes(path, kMaxS57FileBytes, out, reason) == FileReadResult::kRead;
}

// The update files beside the base by number: its name with an extension of
// three digits, .001 to .999.
std::map<int32_t, std::string> UpdateFilesBeside(const std::filesystem::path& base) {
  std::map<int32_t, std::string> out;
  const std::filesystem::path folder = base.has_parent_path() ? base.parent_path() : ".";
  const std::string stem = base.stem().string();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != stem.size() + 4 || name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '.') {
      continue;
    }
    const auto number = ArgParser::ToInteger(std::string_view(name).substr(stem.size() + 1), 1, 999);
    if (number && name.find_first_not_of("0123456789", stem.size() + 1) == std::string::npos) {
      out[static_cast<int32_t>(*number)] = entry.path().string();
    }
  }
  return out;
}

// A file that holds fewer records than its header lists was cut short; one
// that holds more is damaged otherwise.
std::string RecordCountProblem(const std::string& path, const Description& d) {
  const std::string counts =
      std::to_string(d.records) + " records where its header lists " + std::to_string(d.listedRecords);
  if (d.records < d.listedRecords) return path + " is cut short: it holds " + counts;
  return path + " does not agree with its header: it holds " + counts;
}

// The files read alone, under their own names, and the base with the
// updates that apply, as GDAL's driver is to find them.
constexpr char kCheckFolder[] = "check/";
constexpr char kApplyFolder[] = "apply/";

std::string Extension(int32_t number) {
  // Update numbers run to 999, but the text has room for any number.
  char text[16];
  std::snprintf(text, sizeof text, ".%03d", static_cast<int>(number));
  return text;
}

std::string NewMemoryFolder() {
  static std::atomic<uint32_t> next{0};
  return "/vsimem/enc_convert_" + std::to_string(next++) + "/";
}

}  // namespace

S57UpdateSet::~S57UpdateSet() {
  for (const std::string& path : memoryPaths_) VSIUnlink(path.c_str());
}

std::string S57UpdateSet::CheckPath(const File& file) const {
  return memoryFolder_ + kCheckFolder + std::filesystem::path(file.path).filename().string();
}

std::string S57UpdateSet::AddMemoryFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = memoryFolder_ + name;
  // GDAL reads the bytes in place; they live as long as the set.
  VSILFILE* f = VSIFileFromMemBuffer(path.c_str(), MemoryOf(bytes), bytes.size(), FALSE);
  if (f != nullptr) VSIFCloseL(f);
  memoryPaths_.push_back(path);
  return path;
}

std::string S57UpdateSet::WithRealFolder(std::string text) const {
  for (const char* sub : {kCheckFolder, kApplyFolder}) {
    const std::string memory = memoryFolder_ + sub;
    for (size_t at; !memoryFolder_.empty() && (at = text.find(memory)) != std::string::npos;) {
      text.replace(at, memory.size(), folder_);
    }
  }
  return text;
}

bool S57UpdateSet::ReadBase(const std::string& basePath, std::string& why) {
  std::string reason;
  base_.path = basePath;
  if (!ReadWholeFile(basePath, base_.bytes, reason)) {
    why = "cannot read " + basePath + ": " + reason;
    return false;
  }
  Description d;
  if (!DescribeBytes(CheckPath(base_), base_.bytes, d, reason)) {
    why = "GDAL cannot open " + basePath + ": " + WithRealFolder(reason);
    return false;
  }
  if (d.purpose == kRevision) {
    why = basePath + " is an update, not a base cell: convert its cell's .000 file";
    return false;
  }
  if (d.records != d.listedRecords) {
    why = RecordCountProblem(basePath, d);
    return false;
  }
  if (!d.edition || !d.update) {
    why = basePath + " has no readable edition or update number in its data set description";
    return false;
  }
  baseName_ = d.name;
  edition_ = static_cast<int32_t>(*d.edition);
  baseUpdate_ = static_cast<int32_t>(*d.update);
  return true;
}

bool S57UpdateSet::CheckUpdate(File& update) {
  std::string reason;
  if (!ReadWholeFile(update.path, update.bytes, reason)) {
    problem_ = update.path + " cannot be read: " + reason;
    return false;
  }
  Description d;
  if (!DescribeBytes(CheckPath(update), update.bytes, d, reason)) {
    problem_ = update.path + " cannot be read: " + WithRealFolder(reason);
  } else if (d.purpose != kRevision) {
    problem_ = update.path + " is not an update but a new data set";
  } else if (d.name != baseName_) {
    problem_ = update.path + " is an update of cell " + d.name + ", not of " + baseName_;
  } else if (d.edition && *d.edition == 0) {
    problem_ = update.path + " cancels the cell (edition 0)";
  } else if (!d.edition || *d.edition != edition_) {
    problem_ = update.path + " is for edition " + (d.edition ? std::to_string(*d.edition) : "(unreadable)") +
               " of the cell, not for its edition " + std::to_string(edition_);
  } else if (!d.update || *d.update != update.number) {
    problem_ = update.path + " holds update " + (d.update ? std::to_string(*d.update) : "(unreadable)") +
               ", not update " + std::to_string(update.number);
  } else if (d.records != d.listedRecords) {
    problem_ = RecordCountProblem(update.path, d);
  }
  return problem_.empty();
}

bool S57UpdateSet::Read(const std::string& basePath, std::string& why) {
  RegisterGdal();
  const std::filesystem::path base(basePath);
  folder_ = base.has_parent_path() ? base.parent_path().string() + "/" : std::string();
  memoryFolder_ = NewMemoryFolder();
  if (!ReadBase(basePath, why)) return false;
  // Updates up to the base's own number are in a re-issue already.
  const std::map<int32_t, std::string> beside = UpdateFilesBeside(base);
  const int32_t last = beside.empty() ? 0 : beside.rbegin()->first;
  for (int32_t number = baseUpdate_ + 1; number <= last; ++number) {
    const auto it = beside.find(number);
    if (it == beside.end()) {
      problem_ = folder_ + base.stem().string() + Extension(number) + " is missing, though update " +
                 std::to_string(last) + " lies beside the base";
      break;
    }
    File update{number, it->second, {}};
    if (!CheckUpdate(update)) break;
    applicable_.push_back(std::move(update));
  }
  // GDAL's driver looks for the updates of a base named .000 only, takes
  // them from .001 on and checks their numbers against the base's: a
  // re-issue's next update goes in as .001.
  memoryBasePath_ = AddMemoryFile(kApplyFolder + base.stem().string() + ".000", base_.bytes);
  for (size_t i = 0; i < applicable_.size(); ++i) {
    memoryUpdatePaths_.push_back(AddMemoryFile(
        kApplyFolder + base.stem().string() + Extension(static_cast<int32_t>(i + 1)), applicable_[i].bytes));
  }
  return true;
}

bool S57UpdateSet::StopBefore(const std::string& memoryPath, const std::string& reason) {
  size_t i = 0;
  while (i < memoryUpdatePaths_.size() && memoryUpdatePaths_[i] != memoryPath) ++i;
  if (i == memoryUpdatePaths_.size()) return false;
  problem_ = applicable_[i].path + " cannot be applied: " + reason;
  // GDAL's driver stops at the first number it does not find.
  for (size_t j = i; j < memoryUpdatePaths_.size(); ++j) VSIUnlink(memoryUpdatePaths_[j].c_str());
  memoryUpdatePaths_.resize(i);
  applicable_.resize(i);
  return true;
}

}  // namespace Velmar
