// Collects the log events emitted while it is alive (installed as the process's log sink),
// so tests can assert on exact messages, levels and fields.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"

namespace vantlecor::test {

struct CapturedEvent {
  log::Level level;
  std::string target;
  std::string message;
  std::map<std::string, std::string> fields;
};

class LogCapture final : public log::Sink {
 public:
  LogCapture() { previous_ = log::install(this); }
  ~LogCapture() override { log::install(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void consume(const log::Event& e) override {
    CapturedEvent c{e.level, std::string(e.target), std::string(e.message), {}};
    for (const auto& f : e.fields) c.fields[f.name] = f.value;
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(c));
  }

  std::vector<CapturedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.message);
    return out;
  }
  // Messages of one target only, in order.
  std::vector<std::string> messages(std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      if (e.target == target) out.push_back(e.message);
    }
    return out;
  }
  int count(std::string_view message) const {
    int n = 0;
    for (const auto& e : events()) n += e.message == message;
    return n;
  }
  std::optional<CapturedEvent> find(std::string_view message) const {
    for (const auto& e : events()) {
      if (e.message == message) return e;
    }
    return std::nullopt;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedEvent> events_;
  log::Sink* previous_ = nullptr;
};

}  // namespace vantlecor::test
