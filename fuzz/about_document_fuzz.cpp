// Feeds arbitrary bytes to the about page's document reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "screens/info/about_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)UI::AboutForm::ReadDocument(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
