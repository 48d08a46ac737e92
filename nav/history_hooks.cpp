#include "nav/history_hooks.h"

#include <atomic>

#include "core/time_util.h"

namespace Velmar::History {

namespace {

std::atomic<RecorderSink*> g_sink{nullptr};

}  // namespace

int64_t Now() { return NowSeconds(); }

void SetRecorderSink(RecorderSink* sink) { g_sink.store(sink, std::memory_order_release); }

void OnTargetPosition(uint32_t mmsi) {
  if (RecorderSink* s = g_sink.load(std::memory_order_acquire)) s->OnTargetPosition(mmsi);
}

void OnOwnPosition() {
  if (RecorderSink* s = g_sink.load(std::memory_order_acquire)) s->OnOwnPosition();
}

void OnTargetStatic(uint32_t mmsi) {
  if (RecorderSink* s = g_sink.load(std::memory_order_acquire)) s->OnTargetStatic(mmsi);
}

void OnOwnStatic() {
  if (RecorderSink* s = g_sink.load(std::memory_order_acquire)) s->OnOwnStatic();
}

}  // namespace Velmar::History
