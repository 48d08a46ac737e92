/*
 * Reads and empties listener slots; each method tests InRange before indexing slots_, so a bad
 * index gives id 0, counts as free or clears nothing.
 */
#include "core/callback_table.h"

namespace Velmar {

int32_t CallbackTable::Id(int slot) const { return InRange(slot) ? slots_[static_cast<std::size_t>(slot)].id : 0; }

bool CallbackTable::IsFree(int slot) const {
  return !InRange(slot) || !slots_[static_cast<std::size_t>(slot)].callable.has_value();
}

void CallbackTable::Clear(int slot) {
  if (!InRange(slot)) return;
  slots_[static_cast<std::size_t>(slot)].callable.reset();
  slots_[static_cast<std::size_t>(slot)].id = 0;
}

}  // namespace Velmar
