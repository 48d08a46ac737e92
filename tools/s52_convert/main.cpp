// s52_convert: rebuilds resources/velmar.pslb and resources/velmar.dict (with
// their JSON forms, meta files and report) from the S-52 presentation library
// and S-57 catalogue sources. Run through the build target
// regenerate_s52_resources, or by hand:
//   s52_convert --input <folder with chartsymbols.xml and the CSV files>
//               --output <resources folder>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/s52_convert/s52_converter.h"

int main(int argc, char** argv) {
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--input") == 0 && i + 1 < argc) {
      input = argv[++i];
    } else if (std::strcmp(argv[i], "--output") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else {
      input.clear();
      break;
    }
  }
  if (input.empty() || output.empty()) {
    std::fprintf(stderr, "usage: s52_convert --input <source folder> --output <resources folder>\n");
    return 2;
  }
  std::string summary, error;
  if (!Velmar::S52Converter::Run(input, output, summary, error)) {
    std::fprintf(stderr, "s52_convert: %s\n", error.c_str());
    return 1;
  }
  std::fputs(summary.c_str(), stdout);
  return 0;
}
