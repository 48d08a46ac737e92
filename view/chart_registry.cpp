/*
 * Links the active charts through their own prev and next fields, so joining at the tail and
 * leaving from any place take constant time and no allocation. Ids count upwards and are not
 * handed out again when a chart leaves.
 */
#include "view/chart_registry.h"

#include "view/chart.h"
#include "view/render_thread.h"

namespace Velmar {

ChartRegistry& ChartRegistry::Instance() {
  static ChartRegistry registry;
  return registry;
}

void ChartRegistry::Add(Chart* chart) {
  chart->registryId = ++nextId_;
  chart->prev = tail_;
  chart->next = nullptr;
  if (tail_) {
    tail_->next = chart;
  } else {
    head_ = chart;
  }
  tail_ = chart;
  ++count_;
}

void ChartRegistry::Remove(Chart* chart) {
  // Done before the links are cleared, so the render thread's cursor is not left on a chart
  // outside the chain.
  RenderThread::ForgetChart(chart);
  if (chart->prev) {
    chart->prev->next = chart->next;
  } else if (head_ == chart) {
    head_ = chart->next;
  }
  if (chart->next) {
    chart->next->prev = chart->prev;
  } else if (tail_ == chart) {
    tail_ = chart->prev;
  }
  chart->prev = nullptr;
  chart->next = nullptr;
  chart->registryId = 0;
  --count_;
}

void ChartRegistry::ForEach(const std::function<void(Chart*)>& fn) const {
  if (!fn) return;
  for (Chart* c = head_; c;) {
    Chart* following = c->next;  // fn may take c out of the chain
    fn(c);
    c = following;
  }
}

}  // namespace Velmar
