#include "base/log.h"

#include <atomic>

namespace vantlecor::log {
namespace {
std::atomic<Sink*> g_sink{nullptr};
}

Sink* install(Sink* sink) { return g_sink.exchange(sink, std::memory_order_acq_rel); }

// Until a pipeline is installed, events are discarded.
void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  emit(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) {
  if (Sink* sink = g_sink.load(std::memory_order_acquire)) sink->consume(Event{level, target, message, fields});
}

}  // namespace vantlecor::log
