// Converts an S-57 cell (base file and its updates beside it) into a ".vec"
// chart cell portrayed with the S-52 look-up tables; or rebuilds the compact
// look-up tables from the library's XML source.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/arg_parser.h"
#include "core/file_util.h"
#include "core/home.h"
#include "core/log.h"
#include "core/text_util.h"
#include "core/module_resource.h"
#include "core/reader.h"
#include "s52/pres_lib.h"
#include "s52/s57_dictionary.h"
#include "tools/enc_convert/chart_home.h"
#include "tools/enc_convert/enc_converter.h"
#include "tools/enc_convert/s52_lookup_table.h"
#include "tools/enc_convert/s57_cell.h"

namespace {

constexpr char kUsage[] =
    "usage: enc_convert <cell.000> (--output <cell.vec> | --data <folder> | --home <folder>)\n"
    "                   [--scamin-list <file>] [--mask-list <file>] [--lookups <file>] [--explain]\n"
    "                   [--stop-at-last-good-update]\n"
    "       enc_convert <chartsymbols.xml> --write-lookups <file>\n"
    "Converts the S-57 cell, its updates (.001 ...) applied, into a chart cell,\n"
    "and prints the edition and the update the cell is at. An update beside the\n"
    "base that is missing from the sequence, unreadable, cut short, of another\n"
    "cell or edition, numbered out of turn or that GDAL cannot apply refuses the\n"
    "conversion (status 1, naming it): the cell would look up to date without\n"
    "it. --stop-at-last-good-update converts the cell with the updates before\n"
    "that one and prints where it stopped. Damage that GDAL reports while\n"
    "reading, and a position at 0 degrees latitude or longitude away from all\n"
    "the others (a coordinate GDAL could not read), refuse the cell too. GDAL's\n"
    "S-57 driver reads with the converter's own options: OGR_S57_OPTIONS in the\n"
    "environment changes nothing.\n"
    "--output writes the cell alone; --data writes <name>.vec with \"cells.cat\",\n"
    "\"global.smc\" and \"global.ftb\" into the folder, the cell added to the\n"
    "cells and entries they hold (converted again, it replaces its own entry);\n"
    "--home does that into the\n"
    "chart data of the program's data folder (<folder>/Velmar.Pilot/data, where\n"
    "pelorin and chart_render --home <folder> read it) and lists the files there\n"
    "as the user's own in its stored storage-space list, which no storage sync\n"
    "replaces or deletes; a pelorin running on the folder keeps them and takes\n"
    "them up, and so does another enc_convert on the folder. Each file written is named on\n"
    "the output (\"wrote <path>\"). The SCAMIN list holds lines\n"
    "\"<class> <primitive 1-3> <scamin>\", the mask list lines\n"
    "\"point|line|area|sounding <FIDN> <AGEN> <FIDS> [x y ...]\"; both are empty\n"
    "by default. --explain prints per feature its class, record id and the\n"
    "record ids of the two chosen look-up entries. The second form rebuilds the\n"
    "look-up tables the converter uses (compiled in; --lookups reads another copy).\n";

template <typename T>
bool LoadResource(const char16_t* name, T& target) {
  Velmar::ResourceView view;
  if (!Velmar::LoadModuleResource(u"", name, u"VELMAR_RES", view)) return false;
  Velmar::MemReader reader(view.data, view.size);
  return target.Read(&reader);
}

// The library's XML source (2.2 MB as published), a look-up text or a
// SCAMIN or mask list: a few times the largest real one.
constexpr uint64_t kMaxSourceBytes = uint64_t{64} << 20;

// Reads a whole source file, opened the program's one way (a pipe or a
// device refused by name, the size checked first); false with why.
bool ReadText(const std::string& path, std::string& out, std::string& why) {
  std::vector<uint8_t> bytes;
  if (Velmar::ReadFileBytes(path, kMaxSourceBytes, bytes, why) != Velmar::FileReadResult::kRead) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

// Writes a whole file the program's one way (a pipe in its place fails at
// once instead of holding the tool); false with why.
bool WriteWhole(const std::string& path, const void* data, size_t size, std::string& why) {
  const int fd = Velmar::OpenFileForWriting(path, false, why);
  if (fd < 0) return false;
  const bool written = Velmar::WriteAllBytes(fd, data, size);
  const int error = errno;
  if (::close(fd) != 0 || !written) {
    why = std::strerror(written ? errno : error);
    return false;
  }
  return true;
}

bool LoadLookups(const std::string& path, Velmar::S52LookupTable& table, std::string& why) {
  std::string text;
  if (path.empty()) {
    Velmar::ResourceView view;
    if (!Velmar::LoadModuleResource(u"", u"IDR_S52_LOOKUPS", u"VELMAR_RES", view)) {
      why = "the compiled-in look-up tables are missing";
      return false;
    }
    text.assign(reinterpret_cast<const char*>(view.data), size_t(view.size));
  } else if (!ReadText(path, text, why)) {
    why = "cannot read " + Velmar::QuoteControls(path) + ": " + why;
    return false;
  }
  return table.ReadText(text, why);
}

int WriteLookups(const std::string& xmlPath, const std::string& outPath) {
  std::string xml, why;
  Velmar::S52LookupTable table;
  if (!ReadText(xmlPath, xml, why)) {
    std::fprintf(stderr, "enc_convert: cannot read %s: %s\n", Velmar::QuoteControls(xmlPath).c_str(), why.c_str());
    return 1;
  }
  if (!table.ReadXml(xml, why)) {
    std::fprintf(stderr, "enc_convert: %s: %s\n", xmlPath.c_str(), why.c_str());
    return 1;
  }
  const std::string text = table.ToText();
  if (!WriteWhole(outPath, text.data(), text.size(), why)) {
    std::fprintf(stderr, "enc_convert: cannot write %s: %s\n", Velmar::QuoteControls(outPath).c_str(), why.c_str());
    return 1;
  }
  return 0;
}

struct Request {
  std::string input, output, data, home, lookups, scaminList, maskList;
  bool explain = false;
  bool stopAtLastGoodUpdate = false;
};

// Says which update the converted cell is at, and why it stops there when
// an update beside it was left out.
void PrintUpdateState(const Velmar::S57Cell& cell) {
  std::printf("%s: edition %d at update %d", cell.name.c_str(), static_cast<int>(cell.edition),
              static_cast<int>(cell.update));
  if (!cell.stoppedBefore.empty()) std::printf(" (stopped at the last good update: %s)", cell.stoppedBefore.c_str());
  std::printf("\n");
}

// Writes the cell and its index files into the data folder (of the engine
// folder with --home, which then lists them as present).
int WriteFolder(const Request& r, const Velmar::S57Cell& cell, const Velmar::S57Dictionary& dict,
                const std::vector<uint8_t>& bytes) {
  std::string why, text;
  std::vector<Velmar::ChartIndexWriter::ScaminEntry> scamins;
  Velmar::FeatureMask mask;
  if (!r.scaminList.empty() &&
      (!ReadText(r.scaminList, text, why) || !Velmar::ChartHome::ReadScaminList(text, dict, scamins, why))) {
    std::fprintf(stderr, "enc_convert: %s: %s\n", r.scaminList.c_str(), why.empty() ? "cannot read" : why.c_str());
    return 1;
  }
  text.clear();
  if (!r.maskList.empty() && (!ReadText(r.maskList, text, why) || !Velmar::ChartHome::ReadMaskList(text, mask, why))) {
    std::fprintf(stderr, "enc_convert: %s: %s\n", r.maskList.c_str(), why.empty() ? "cannot read" : why.c_str());
    return 1;
  }
  // --home names the data folder the program and the other tools take; the
  // chart data lies in its application folder.
  std::string appFolder;
  if (!r.home.empty()) {
    const std::optional<Velmar::Home> home = Velmar::ToolHome("enc_convert", r.home);
    if (!home) return 1;
    appFolder = *home->Path();
  }
  const std::string folder = r.home.empty() ? r.data : appFolder + "data";
  // A new engine folder is made whole, as the engine would make it; a home's
  // folder is made its owner's alone, as the engine makes it.
  std::error_code made;
  if (!r.home.empty()) {
    errno = 0;
    if (!Velmar::EnsureDirectory(folder, true))
      made = std::error_code(errno != 0 ? errno : ENOTDIR, std::generic_category());
  } else {
    std::filesystem::create_directories(folder, made);
  }
  if (made) {
    std::fprintf(stderr, "enc_convert: cannot create %s: %s\n", Velmar::QuoteControls(folder).c_str(),
                 made.message().c_str());
    return 1;
  }
  std::vector<std::string> written;
  const Velmar::CellEntry entry = Velmar::ChartHome::EntryOf(cell);
  // Into a program's folder, which the program may be running on, the files
  // are placed and listed as the user's own under its settings store's lock.
  const bool done = r.home.empty()
                        ? Velmar::ChartHome::WriteDataFolder(folder, entry, bytes, scamins, mask, written, why)
                        : Velmar::ChartHome::PlaceInHome(appFolder, entry, bytes, scamins, mask, written, why);
  if (!done) {
    for (const std::string& name : written) {
      std::printf("wrote %s\n", Velmar::QuoteControls(Velmar::WithTrailingBackslash(folder) + name).c_str());
    }
    std::fprintf(stderr, "enc_convert: %s\n", Velmar::QuoteControls(why).c_str());
    return 1;
  }
  for (const std::string& name : written) {
    std::printf("wrote %s\n", Velmar::QuoteControls(Velmar::WithTrailingBackslash(folder) + name).c_str());
  }
  if (!r.home.empty()) std::printf("wrote %s.velmar.cfg\n", Velmar::QuoteControls(appFolder).c_str());
  return 0;
}

int Convert(const Request& r) {
  const std::string& input = r.input;
  const std::string& lookupsPath = r.lookups;
  const bool explain = r.explain;
  Velmar::PresLib lib;
  Velmar::S57Dictionary dict;
  if (!LoadResource(u"IDR_VELMAR_PSLB", lib) || !LoadResource(u"IDR_VELMAR_DICT", dict)) {
    std::fprintf(stderr, "enc_convert: the compiled-in presentation library or dictionary does not load\n");
    return 1;
  }
  std::string why;
  Velmar::S52LookupTable lookups;
  if (!LoadLookups(lookupsPath, lookups, why)) {
    std::fprintf(stderr, "enc_convert: %s\n", why.c_str());
    return 1;
  }
  Velmar::S57Cell cell;
  const Velmar::S57UpdateGap gap =
      r.stopAtLastGoodUpdate ? Velmar::S57UpdateGap::kStopAtLastGoodUpdate : Velmar::S57UpdateGap::kRefuse;
  if (!Velmar::ReadS57Cell(input, cell, why, gap)) {
    if (cell.stoppedBefore.empty()) {
      std::fprintf(stderr, "enc_convert: %s; not converted\n", why.c_str());
    } else {
      std::fprintf(stderr,
                   "enc_convert: %s; not converted, as the cell would look up to date at update %d"
                   " (--stop-at-last-good-update converts it at that update)\n",
                   why.c_str(), static_cast<int>(cell.update));
    }
    return 1;
  }
  std::vector<uint8_t> bytes;
  std::string explanation;
  const Velmar::EncConverter converter(dict, lib, lookups);
  if (!converter.Convert(cell, bytes, why, explain ? &explanation : nullptr)) {
    std::fprintf(stderr, "enc_convert: %s: %s\n", input.c_str(), why.c_str());
    return 1;
  }
  std::fwrite(explanation.data(), 1, explanation.size(), stdout);
  PrintUpdateState(cell);
  if (!r.output.empty() && !WriteWhole(r.output, bytes.data(), bytes.size(), why)) {
    std::fprintf(stderr, "enc_convert: cannot write %s: %s\n", Velmar::QuoteControls(r.output).c_str(), why.c_str());
    return 1;
  }
  if (!r.output.empty()) std::printf("wrote %s\n", Velmar::QuoteControls(r.output).c_str());
  if ((!r.data.empty() || !r.home.empty()) && WriteFolder(r, cell, dict, bytes) != 0) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Request r;
  std::string writeLookups;
  Velmar::ArgParser args("enc_convert", kUsage);
  args.AddPositional("input", &r.input);
  args.AddText("--output", &r.output);
  args.AddText("--data", &r.data);
  args.AddText("--home", &r.home);
  args.AddText("--scamin-list", &r.scaminList);
  args.AddText("--mask-list", &r.maskList);
  args.AddText("--lookups", &r.lookups);
  args.AddText("--write-lookups", &writeLookups);
  args.AddFlag("--explain", &r.explain);
  args.AddFlag("--stop-at-last-good-update", &r.stopAtLastGoodUpdate);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  if (!writeLookups.empty()) return WriteLookups(r.input, writeLookups);
  if (r.output.empty() && r.data.empty() && r.home.empty()) {
    std::fprintf(stderr, "enc_convert: name where to write: --output, --data or --home\n");
    return 2;
  }
  return Convert(r);
}
