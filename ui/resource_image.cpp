#include "ui/resource_image.h"

#include <string>
#include <unordered_map>

#include "core/module_resource.h"
#include "s52/image.h"

namespace Velmar {

Image* ImageFromResource(uint32_t id, std::u16string_view type) {
  // Never freed: views hold the pointers for as long as the program runs.
  static auto* cache = new std::unordered_map<uint32_t, Image*>();
  if (const auto it = cache->find(id); it != cache->end()) return it->second;

  const std::string digits = std::to_string(id & 0xFFFF);
  const std::u16string name(digits.begin(), digits.end());
  ResourceView bytes;
  if (!LoadModuleResource(u"", name, type, bytes) || !bytes.data || bytes.size <= 0) return nullptr;
  auto* image = new Image();
  if (!image->Decode(bytes.data, size_t(bytes.size))) {
    delete image;
    return nullptr;
  }
  (*cache)[id] = image;
  return image;
}

}  // namespace Velmar
