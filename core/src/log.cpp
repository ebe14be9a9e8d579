/*
 * Keeps one process-wide sink and passes events to it. A flag read without the lock lets
 * listener() return at once when no sink is set; otherwise it copies the pointer under the mutex
 * and questions the sink after unlocking.
 */
#include "core/src/log.hpp"

#include <mutex>

namespace vorn_core::log {

namespace {

std::atomic<bool> has_sink{false};

struct Slot {
  std::mutex mutex;
  std::shared_ptr<Sink> sink;
};

Slot& slot() {
  static Slot* s = new Slot();  // never destroyed: events may come from static destructors
  return *s;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink) {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  has_sink.store(sink != nullptr, std::memory_order_release);
  std::swap(s.sink, sink);
  return sink;
}

std::shared_ptr<Sink> listener(Level level, std::string_view target) {
  if (!has_sink.load(std::memory_order_acquire)) return nullptr;
  std::shared_ptr<Sink> sink;
  {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    // This copy keeps the sink alive if set_sink replaces it meanwhile.
    sink = s.sink;
  }
  // Null is possible here: the sink may be removed after the flag was read.
  if (!sink || !sink->enabled(level, target)) return nullptr;
  return sink;
}

void emit(Level level, std::string_view target, std::string_view message) {
  if (auto sink = listener(level, target)) sink->event(level, target, message);
}

}  // namespace vorn_core::log
