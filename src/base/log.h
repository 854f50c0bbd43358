// The process-wide logging calls. Every module logs through these; the pipeline behind them
// (filter, console and daily file outputs) is installed once by lib::logging_init. Before
// that, events are discarded (worker processes never install it).
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vantlecor::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// A named value written after the message: text values are quoted and escaped
// (name="value"), display values are written as they stand (name=value).
struct Field {
  std::string name;
  std::string value;
  bool quoted = true;
};
inline Field text(std::string name, std::string value) { return {std::move(name), std::move(value), true}; }
template <class T>
Field display(std::string name, const T& value) {
  return {std::move(name), fmt::format("{}", value), false};
}

// One event as it reaches the installed pipeline.
struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
};

// What events are handed to once installed. Called on the emitting thread.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void consume(const Event& event) = 0;
};

// Makes `sink` the process-wide pipeline (nullptr: discard events again) and returns the one
// it replaces. The caller keeps `sink` alive while it is installed.
Sink* install(Sink* sink);

// Module targets are written in full ("vantlecor_desktop_lib::storage"); a feature may
// use a short target of its own ("local_fetch").
void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});
// The same with fields gathered at run time (some present only when there is a value).
void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields);

inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Error, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Warn, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Info, target, message, fields);
}
// The build's ceiling is info: debug and trace statements compile to nothing.
inline void debug(std::string_view, std::string_view, std::initializer_list<Field> = {}) {}
inline void trace(std::string_view, std::string_view, std::initializer_list<Field> = {}) {}

}  // namespace vantlecor::log
