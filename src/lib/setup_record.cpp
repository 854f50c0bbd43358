#include "lib/setup_record.h"

#include <nlohmann/json.hpp>

namespace vantlecor::lib {

namespace {

void setup_record_add(std::mutex& mutex, std::vector<SetupRecordEntry>& entries,
                      std::vector<std::string> SetupRecordEntry::*list, std::string_view what) {
  std::lock_guard lock(mutex);
  if (entries.empty()) entries.push_back({});
  (entries.back().*list).emplace_back(what);
}

}  // namespace

void SetupRecord::begin(int step, std::string_view name, bool filled) {
  std::lock_guard lock(mutex_);
  entries_.push_back({.step = step, .name = std::string(name), .filled = filled});
}

void SetupRecord::registered(std::string_view what) {
  setup_record_add(mutex_, entries_, &SetupRecordEntry::registered, what);
}
void SetupRecord::spawned(std::string_view what) {
  setup_record_add(mutex_, entries_, &SetupRecordEntry::spawned, what);
}
void SetupRecord::started(std::string_view what) {
  setup_record_add(mutex_, entries_, &SetupRecordEntry::started, what);
}

std::vector<SetupRecordEntry> SetupRecord::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

nlohmann::json SetupRecord::to_json() const {
  nlohmann::json out = nlohmann::json::array();
  for (const SetupRecordEntry& e : entries()) {
    out.push_back({{"step", e.step},
                   {"name", e.name},
                   {"filled", e.filled},
                   {"registered", e.registered},
                   {"spawned", e.spawned},
                   {"started", e.started}});
  }
  return out;
}

}  // namespace vantlecor::lib
