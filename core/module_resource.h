#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Velmar {

// The executable's own resources: files from resources/ compiled into the
// program at build time (cmake/PelorinResources.cmake) and found by type and
// name. The generated code registers each one before main runs; the bytes live
// in the program image, stay valid until it ends and are never freed.

// A read-only window onto one resource's bytes; null and 0 after a failure.
struct ResourceView {
  const uint8_t* data = nullptr;
  int32_t size = 0;
};

// Looks up the resource of the given name and type in a module; an empty module
// name means the executable's own resources, and no other module has any.
// Returns false with an empty view when the resource is missing or empty.
// Names and types match without regard to ASCII case.
bool LoadModuleResource(std::u16string_view module, std::u16string_view name, std::u16string_view type,
                        ResourceView& view);

// Records a compiled-in resource. Called by the generated registration code
// during static initialisation. A second registration of the same type and
// name is refused: it returns false and says on standard error which two
// collided (which one would win would depend on the link order).
bool RegisterModuleResource(std::string_view type, std::string_view name, const uint8_t* data, size_t size);

// For tests: makes the type and name load these bytes (null or empty: the
// resource is missing) over any registration, until removed or overridden
// again. The bytes must outlive the override.
void OverrideModuleResource(std::string_view type, std::string_view name, const uint8_t* data, size_t size);
void RemoveModuleResourceOverride(std::string_view type, std::string_view name);

}  // namespace Velmar
