#pragma once

#include <cstdint>
#include <functional>

namespace Velmar {

class Chart;

// The active charts the render thread walks, chained through their prev and
// next fields in the order they were added. Add and Remove run only with the
// render thread paused (Chart::SetActive), so the thread walks the chain
// without a lock; ForEach runs on the UI thread.
class ChartRegistry {
 public:
  ChartRegistry() = default;
  ChartRegistry(const ChartRegistry&) = delete;
  ChartRegistry& operator=(const ChartRegistry&) = delete;

  // The one registry of the engine.
  static ChartRegistry& Instance();

  // Gives the chart the next id (the first is 10001) and appends it.
  // REQUIRES: the chart is not registered.
  void Add(Chart* chart);
  // Unlinks the chart, clears its id and, when the render thread was about to
  // visit it, the thread's cursor.
  // REQUIRES: the chart is registered here.
  void Remove(Chart* chart);
  // Calls fn for each chart from the head; nothing when fn is empty.
  void ForEach(const std::function<void(Chart*)>& fn) const;

  int32_t Count() const { return count_; }
  Chart* Head() const { return head_; }
  Chart* Tail() const { return tail_; }

 private:
  int32_t nextId_ = 10000;
  int32_t count_ = 0;
  Chart* head_ = nullptr;
  Chart* tail_ = nullptr;
};

}  // namespace Velmar
