/*
 * Keeps a process-wide table from a type and name to a byte range, with a second table of
 * overrides that lookups consult first. Registering, overriding and loading all build their keys
 * through the same ASCII upper-casing and work on the tables under one mutex. Only pointers and
 * sizes are stored, so the bytes must outlive their entries.
 */
#include "core/module_resource.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "core/mutex.h"
#include "core/text_util.h"

namespace Velmar {

namespace {

struct Entry {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Constructed on first use, so registrations from other translation units'
// static initialisers find it ready whatever the initialisation order.
struct Registry {
  Mutex mutex;
  // The key is (type, name) in that order, both upper-cased; a lookup built the other way round
  // would miss.
  std::map<std::pair<std::string, std::string>, Entry> entries GUARDED_BY(mutex);
  std::map<std::pair<std::string, std::string>, Entry> overrides GUARDED_BY(mutex);
};

Registry& GetRegistry() {
  static Registry* registry = new Registry();  // never destroyed: used until exit
  return *registry;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  // Where char is signed, the inner cast keeps bytes from 0x80 up from being passed as negative
  // values.
  for (char& c : out) c = static_cast<char>(ToUpperAscii(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool RegisterModuleResource(std::string_view type, std::string_view name, const uint8_t* data, size_t size) {
  Registry& registry = GetRegistry();
  MutexLock lock(registry.mutex);
  // On a duplicate key emplace changes nothing and returns the earlier entry, which the message
  // below reports as kept.
  const auto [it, added] =
      registry.entries.emplace(std::make_pair(UpperAscii(type), UpperAscii(name)), Entry{data, size});
  if (!added) {
    std::fprintf(stderr, "resource %s %s registered twice: %zu bytes at %p kept, %zu bytes at %p refused\n",
                 it->first.first.c_str(), it->first.second.c_str(), it->second.size,
                 static_cast<const void*>(it->second.data), size, static_cast<const void*>(data));
  }
  return added;
}

void OverrideModuleResource(std::string_view type, std::string_view name, const uint8_t* data, size_t size) {
  Registry& registry = GetRegistry();
  MutexLock lock(registry.mutex);
  // Replaces an earlier override but leaves entries alone, so removing the override brings the
  // registered bytes back.
  registry.overrides[{UpperAscii(type), UpperAscii(name)}] = Entry{data, size};
}

void RemoveModuleResourceOverride(std::string_view type, std::string_view name) {
  Registry& registry = GetRegistry();
  MutexLock lock(registry.mutex);
  registry.overrides.erase({UpperAscii(type), UpperAscii(name)});
}

bool LoadModuleResource(std::u16string_view module, std::u16string_view name, std::u16string_view type,
                        ResourceView& view) {
  view = ResourceView{};
  if (!module.empty()) return false;
  const std::string narrowName = ToNarrow(name);
  const std::string narrowType = ToNarrow(type);
  if (narrowName.empty() || narrowType.empty()) return false;
  Entry entry;
  {
    Registry& registry = GetRegistry();
    MutexLock lock(registry.mutex);
    const std::pair<std::string, std::string> key{UpperAscii(narrowType), UpperAscii(narrowName)};
    // An override with null or empty bytes still matches here, so it hides the registration and
    // fails the check below.
    if (const auto over = registry.overrides.find(key); over != registry.overrides.end()) {
      entry = over->second;
    } else if (const auto it = registry.entries.find(key); it != registry.entries.end()) {
      entry = it->second;
    } else {
      return false;
    }
  }
  // The view's size is an int32_t: 2147483647 bytes still fit, one more is refused.
  if (entry.data == nullptr || entry.size == 0 || entry.size > INT32_MAX) return false;
  view.data = entry.data;
  view.size = static_cast<int32_t>(entry.size);
  return true;
}

}  // namespace Velmar
