// Feeds bytes to the presentation-library converter's readers: as an XML source
// through the drawing translation into the library's JSON form, which must then
// pack; as a drawing on its own; and as the two catalogue tables.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "s52/pslb_packer.h"
#include "tools/s52_convert/catalogue_builder.h"
#include "tools/s52_convert/hpgl_translator.h"
#include "tools/s52_convert/library_builder.h"
#include "tools/s52_convert/xml_element.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;

  Velmar::XmlElement root;
  if (Velmar::ParseXml(text, root, error)) {
    std::string json;
    Velmar::LibraryInventory inventory;
    if (Velmar::LibraryBuilder::Build(root, json, inventory, error)) {
      std::vector<uint8_t> packed;
      // Whatever the builder accepts, the packer must carry.
      if (!Velmar::PackPresLib(json, packed, error)) std::abort();
    }
  } else if (!root.name.empty() || !root.children.empty()) {
    std::abort();
  }

  std::vector<Velmar::DrawingStroke> strokes;
  const Velmar::ColourRefs refs = {{'A', "CHBLK"}, {'B', "CHMGD"}};
  if (!Velmar::HpglTranslator::Translate(text, refs, strokes, error) && !strokes.empty()) std::abort();

  const size_t half = text.find('\f');
  std::string json;
  Velmar::CatalogueInventory inventory;
  if (half != std::string_view::npos &&
      Velmar::CatalogueBuilder::Build(text.substr(0, half), text.substr(half + 1), json, inventory, error)) {
    std::vector<uint8_t> packed;
    if (!Velmar::PackDictionary(json, packed, error)) std::abort();
  }
  return 0;
}
