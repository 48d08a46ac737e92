// Search result lines from arbitrary bytes: every kept row has a name and
// reads back as its own line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "screens/info/search_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(char(data[i]));
    }
  }
  lines.push_back(line);
  for (const UI::SearchItem& item : UI::ParseSearchResults(lines)) {
    if (item.name.empty()) std::abort();
    const std::vector<UI::SearchItem> again =
        UI::ParseSearchResults({std::to_string(uint32_t(item.mmsi)) + ";" + item.name});
    if (again.size() != 1 || !(again[0] == item)) std::abort();
  }
  return 0;
}
