// A user mark's "Json" text from arbitrary bytes: reading must never throw or
// read past the text; a text that reads must give a mark whose own text reads
// back to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "nav/user_mark.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* text = new char[size];
  if (size > 0) std::memcpy(text, data, size);
  Velmar::UserMark mark;
  if (Velmar::ReadUserMarkJson(std::string_view(text, size), mark)) {
    Velmar::UserMark again;
    Check(Velmar::ReadUserMarkJson(Velmar::UserMarkJson(mark), again));
    Check(again.markType == mark.markType && again.minScale == mark.minScale && again.active == mark.active);
    Check(again.toDistance == mark.toDistance || (again.toDistance != again.toDistance));
  }
  delete[] text;
  return 0;
}
