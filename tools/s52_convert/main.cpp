// s52_convert: rebuilds resources/velmar.pslb and resources/velmar.dict (with
// their JSON forms, meta files and report) from the S-52 presentation library
// and S-57 catalogue sources. Run through the build target
// regenerate_s52_resources, or by hand (see --help).
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/arg_parser.h"
#include "tools/s52_convert/s52_converter.h"

namespace {

constexpr const char kHelp[] = R"(usage: s52_convert --input <source folder> --output <resources folder>

Rebuilds velmar.pslb and velmar.dict (with their JSON forms, meta files and
report) in the resources folder from the source folder, which must hold:
  chartsymbols.xml       the S-52 presentation library (colours, symbols,
                         line styles, patterns)
  s57objectclasses.csv   the S-57 object classes
  s57attributes.csv      the S-57 attributes
)";

constexpr const char* kSourceFiles[] = {"chartsymbols.xml", "s57objectclasses.csv", "s57attributes.csv"};

// Returns the first source file missing from the folder, or null.
const char* MissingSource(const std::string& folder) {
  for (const char* name : kSourceFiles) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(folder) / name, ec)) return name;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output;
  Velmar::ArgParser args("s52_convert", kHelp);
  args.AddText("--input", &input);
  args.AddText("--output", &output);
  if (const auto status = args.ParseOrExit(argc, argv)) return *status;
  if (input.empty() || output.empty()) {
    std::fprintf(stderr, "s52_convert: %s is needed (see --help)\n", input.empty() ? "--input" : "--output");
    return 2;
  }
  if (const char* missing = MissingSource(input)) {
    std::fprintf(stderr,
                 "s52_convert: %s holds no %s; the source folder must hold chartsymbols.xml, s57objectclasses.csv"
                 " and s57attributes.csv\n",
                 input.c_str(), missing);
    return 1;
  }
  std::string summary, error;
  if (!Velmar::S52Converter::Run(input, output, summary, error)) {
    std::fprintf(stderr, "s52_convert: %s\n", error.c_str());
    return 1;
  }
  std::fputs(summary.c_str(), stdout);
  return 0;
}
