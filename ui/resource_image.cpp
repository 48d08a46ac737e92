/*
 * Hands out decoded pictures as raw pointers that stay owned by one process-wide map. A lookup
 * tries the map first; a miss loads and decodes the resource and stores it after success, so a
 * failure leaves no entry behind.
 */
#include "ui/resource_image.h"

#include <string>
#include <unordered_map>

#include "core/module_resource.h"
#include "s52/image.h"

namespace Velmar {

namespace {

// Freed only at shutdown: views hold the pointers while the window lives.
std::unordered_map<uint32_t, Image*>* Cache() {
  static auto* cache = new std::unordered_map<uint32_t, Image*>();
  return cache;
}

}  // namespace

Image* ImageFromResource(uint32_t id, std::u16string_view type) {
  auto* cache = Cache();
  if (const auto it = cache->find(id); it != cache->end()) return it->second;

  // Id 0x10005 loads the resource named "5" but is cached under the full 0x10005.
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

void ReleaseResourceImages() {
  for (auto& [id, image] : *Cache()) delete image;
  Cache()->clear();
}

}  // namespace Velmar
