#pragma once

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace Velmar {

// A fixed table of fifteen listener slots (15, not 16). An observer of the
// cloud client keeps each of its subscriptions here: slot k holds the callable
// for event table k (each table has its own signature) and the subscription id
// it was registered under. A free slot holds no callable and id 0. Filling and
// clearing the slots is the owner's business; one thread at a time uses it.
class CallbackTable {
 public:
  static constexpr int kSlotCount = 15;

  CallbackTable() = default;

  // Stores fn and id in the slot. Returns false when the slot is out of range.
  template <typename Fn>
  bool Set(int slot, Fn fn, int32_t id) {
    if (!InRange(slot)) return false;
    slots_[static_cast<std::size_t>(slot)].callable = std::move(fn);
    slots_[static_cast<std::size_t>(slot)].id = id;
    return true;
  }

  // Returns the slot's callable when it holds one of type Fn, else null.
  template <typename Fn>
  const Fn* Get(int slot) const {
    return InRange(slot) ? std::any_cast<Fn>(&slots_[static_cast<std::size_t>(slot)].callable) : nullptr;
  }

  // Returns the slot's subscription id; 0 for a free slot or one out of range.
  int32_t Id(int slot) const;
  // Returns true when the slot holds no callable (or is out of range).
  bool IsFree(int slot) const;
  // Empties the slot: no callable, id 0.
  void Clear(int slot);

 private:
  struct Slot {
    std::any callable;
    int32_t id = 0;
  };

  static bool InRange(int slot) { return slot >= 0 && slot < kSlotCount; }

  std::array<Slot, kSlotCount> slots_{};
};

}  // namespace Velmar
