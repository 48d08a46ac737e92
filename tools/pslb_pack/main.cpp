// pslb_pack: converts the presentation library ("velmar.pslb") and the object
// dictionary ("velmar.dict") between their JSON authoring forms and the binary
// files the program loads. The conversion itself is s52/pslb_packer.h; this is
// only the command line around it.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/arg_parser.h"
#include "core/file_util.h"
#include "s52/pslb_packer.h"

namespace {

// Converts a presentation library or an object dictionary between JSON and binary, with the
// command word choosing kind and direction. main checks the command and the two paths, reads the
// input whole into memory, converts it there and writes the result last. Because the output is not
// opened until the conversion has succeeded, a refused input leaves an existing output file as it
// was. Exit status 2 means a wrong command or output path, 1 a failure to read, convert or write.
const char kHelp[] = R"(usage: pslb_pack <command> <input> <output>

commands:
  pack         library JSON      -> binary library (velmar.pslb)
  unpack       binary library    -> library JSON
  pack-dict    dictionary JSON   -> binary dictionary (velmar.dict)
  unpack-dict  binary dictionary -> dictionary JSON

A library or dictionary that does not load is refused with the place of the
fault; nothing is written then. So is a library whose pen or brush names a
colour that is not in "colors", or whose symbol call names no point symbol or
calls back into itself. The output must not be the input. Colours pass unchanged in both directions (the
dusk and night brightening happens when the program loads the library).

Library JSON:
  {
    "version": 20170405,
    "colors": {
      "names": ["NODTA", "CHBLK", ...],          colour index = position
      "tables": [{"palette": 0, "colors": ["171,192,177", "7,7,7", ...]}, ...]
    },                                            one "r,g,b" per name; palettes
                                                  0 day, 1 dusk, 2 night, each once
    "symbols":    [symbol, ...],                  point symbols
    "linestyles": [symbol, ...],                  complex line-style units
    "patterns":   [pattern, ...]                  area pattern units
  }
  symbol:  {"name": "BOYLAT13", "pivot": "x,y", "strokes": [stroke, ...]}
  pattern: a symbol with "fillType" (1 grid, else staggered), "spaceType" (0
           fixed, else by area), "horzMin", "horzMax", "vertMin", "vertMax"
  stroke:  a path  {"pen": "alpha,COLOUR,width[,cap,join]", "brush": "alpha,COLOUR",
                    "path": "M10,20;L30,20,30,40;Z"}   (pen and/or brush)
           or a call of a point symbol {"at": "x,y", "symbolName": "NAME"}
  Units: hundredths of a millimetre, x right, y down; pen width in 0.2 mm;
  cap 1 flat, 2 square, else round; join 1 miter, 2 bevel, else round.
  Path commands, separated by ";", values by ",":
    Mx,y  move          Lx,y,...   lines         Ax,y,r,large,ccw  arc
    Cx1,y1,x2,y2,x3,y3  cubic      Qx1,y1,x2,y2  quadratic
    Ex1,y1,x2,y2        ellipse in the box         Z  close

Dictionary JSON:
  {
    "version": 20170405,
    "classes":    [{"code": 42, "prop1": 0, "prop2": 1, "acronym": "DEPARE",
                    "name": "Depth area", "translations": {"zh_CN": "..."}}, ...],
    "attributes": [{"code": 87, "prop1": 0, "prop2": 2, "prop3": 1,
                    "acronym": "DRVAL1", "name": "...", "translations": {...}}, ...]
  }
)";

// Loads the whole file, up to 256 << 20 = 268435456 bytes. Every result but a complete read counts
// as failure; the reason stays here, and main names just the path.
bool ReadFile(const char* path, std::vector<uint8_t>& bytes) {
  // Read the way the program reads its files: a pipe in its place is
  // refused, never waited on, and the size is bounded.
  constexpr uint64_t kMaxInputBytes = uint64_t{256} << 20;
  std::string why;
  return Velmar::ReadFileBytes(path, kMaxInputBytes, bytes, why) == Velmar::FileReadResult::kRead;
}

// Returns true only when opening, writing and closing all succeeded, so main does not report
// success for a file that may be incomplete.
bool WriteFile(const char* path, const void* data, size_t size) {
  // Opened the way the program's writers open a file: a pipe in its place
  // fails at once instead of holding the tool.
  std::string why;
  const int fd = Velmar::OpenFileForWriting(path, false, why);
  if (fd < 0) return false;
  const bool ok = Velmar::WriteAllBytes(fd, data, size);
  // close stands first so that it runs after a failed write too; with the operands swapped, the
  // descriptor would stay open then. Its own result counts because some file systems report a
  // write error only on closing.
  return ::close(fd) == 0 && ok;
}

// True when both paths name the same existing file (also through links).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Device and inode together identify a file, so "a.json" and "./a.json" or a link to it compare
  // equal. When either path does not exist, stat fails and the answer is false, which lets a new
  // output file through.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command, inputPath, outputPath;
  Velmar::ArgParser args("pslb_pack", kHelp);
  args.AddPositional("<command>", &command);
  args.AddPositional("<input>", &inputPath);
  args.AddPositional("<output>", &outputPath);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  // The two flags together select one of the four conversions: "unpack-dict" gives pack false and
  // dictionary true, so UnpackDictionary runs.
  const bool pack = command == "pack" || command == "pack-dict";
  const bool dictionary = command == "pack-dict" || command == "unpack-dict";
  // Any other word leaves pack false as well, so it must be turned away here or it would be
  // treated as "unpack".
  if (!pack && command != "unpack" && command != "unpack-dict") {
    std::fprintf(stderr, "pslb_pack: unknown command \"%s\" (see --help)\n", command.c_str());
    return 2;
  }
  // Tested before anything is read or written, as writing over the input would destroy the source
  // of the conversion. The text comparison also catches equal paths to a file that does not exist,
  // which SameFile cannot.
  if (inputPath == outputPath || SameFile(inputPath, outputPath)) {
    std::fprintf(stderr, "pslb_pack: the output %s is the input; write to another file\n", outputPath.c_str());
    return 2;
  }
  std::vector<uint8_t> input;
  if (!ReadFile(inputPath.c_str(), input)) {
    std::fprintf(stderr, "pslb_pack: cannot read %s\n", inputPath.c_str());
    return 1;
  }
  std::string error;
  bool ok = false;
  std::vector<uint8_t> out;
  std::string text;
  if (pack) {
    // A view of the input bytes, not a copy, with the size given because the data has no closing
    // NUL. The input vector must stay unchanged while packing.
    const std::string_view json(reinterpret_cast<const char*>(input.data()), input.size());
    ok = dictionary ? Velmar::PackDictionary(json, out, error) : Velmar::PackPresLibChecked(json, out, error);
  } else {
    ok = dictionary ? Velmar::UnpackDictionary(input, text, error) : Velmar::UnpackPresLib(input, text, error);
    // Unpacking yields text; copying it into the byte vector lets both directions share the one
    // write below. After a failure the copy goes unused, as the next check returns first.
    out.assign(text.begin(), text.end());
  }
  if (!ok) {
    std::fprintf(stderr, "pslb_pack: %s: %s\n", inputPath.c_str(), error.c_str());
    return 1;
  }
  if (!WriteFile(outputPath.c_str(), out.data(), out.size())) {
    std::fprintf(stderr, "pslb_pack: cannot write %s\n", outputPath.c_str());
    return 1;
  }
  return 0;
}
