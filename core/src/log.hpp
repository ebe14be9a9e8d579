#pragma once
// Log levels and the process-wide event sink.
//
// Nothing listens by default (inside the compiler no one does): with no sink
// installed, enabled() is false and emitters build no text at all. A host that
// wants the events (a test, a tool) installs a Sink with set_sink; it is asked
// enabled(level, target) before an event is built, and then receives the event.
//
//   LevelFilter  Off < Error < Warn < Info < Debug < Trace (rising verbosity)
//   Level        Error, Warn, Info, Debug, Trace
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace vorn_core::logger {
struct QueryEvent;
}

namespace vorn_core::log {

enum class LevelFilter : std::uint8_t { Off, Error, Warn, Info, Debug, Trace };
enum class Level : std::uint8_t { Error = 1, Warn, Info, Debug, Trace };

std::string_view level_name(Level level);  // "ERROR", "WARN", ...

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void query_event(const logger::QueryEvent& event) = 0;
  // A plain event: a message at a level for a target (the connection phase's
  // notes). Ignored unless a sink wants it.
  virtual void event(Level level, std::string_view target, std::string_view message) {
    (void)level, (void)target, (void)message;
  }
};

// Installs `sink` for the whole process (null removes it); returns the previous one.
std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink);

// The installed sink when it enables `level` for `target`, else null. Without a
// sink this is one relaxed atomic load.
std::shared_ptr<Sink> listener(Level level, std::string_view target);

// Hands a plain event to the listener of `level` and `target`, if any.
void emit(Level level, std::string_view target, std::string_view message);

}  // namespace vorn_core::log
