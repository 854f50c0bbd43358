// What set-up did, step by step: the handles each step registered, the tasks it spawned and
// the threads and loops it started, by name and in order. Tests compare it with the set-up
// table; the development console reads it as JSON.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vantlecor::lib {

// The development console's request for the record: {"cmd": "dev_setup_record"}.
inline constexpr std::string_view kSetupRecordQuery = "dev_setup_record";

struct SetupRecordEntry {
  int step = 0;  // 0: the program's own handles, before the first numbered step
  std::string name;
  bool filled = false;  // false while the subsystem that fills the step is not built
  std::vector<std::string> registered;
  std::vector<std::string> spawned;
  std::vector<std::string> started;
  bool operator==(const SetupRecordEntry&) const = default;
};

// Written by set-up on the shell's loop, read from any thread: `mutex_` guards `entries_`.
class SetupRecord {
 public:
  void begin(int step, std::string_view name, bool filled);
  // Each adds to the step begun last.
  void registered(std::string_view what);
  void spawned(std::string_view what);
  void started(std::string_view what);

  std::vector<SetupRecordEntry> entries() const;
  // [{"step", "name", "filled", "registered", "spawned", "started"}, ...]
  nlohmann::json to_json() const;

 private:
  mutable std::mutex mutex_;
  std::vector<SetupRecordEntry> entries_;
};

}  // namespace vantlecor::lib
