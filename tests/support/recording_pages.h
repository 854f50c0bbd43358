// A page host that records every event a window receives, in order: as (label, event, payload)
// in `pushed`, and as "<label> <event> <payload>" lines through take() and count().
// Thread-safe for take() and count(): `mutex` guards `pushed` and `events`; read `pushed`
// directly only once nothing pushes any more.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "shell/headless_shell.h"

namespace vantlecor::test {

struct RecordingPages final : shell::PageHost {
  std::string open_page(std::string_view label, std::string_view) override { return std::string(label); }
  void close_page(std::string_view) override {}
  void push_event(std::string_view label, std::string_view event, const std::string& payload) override {
    std::lock_guard lock(mutex);
    pushed.emplace_back(std::string(label), std::string(event), payload);
    events.push_back(std::string(label) + " " + std::string(event) + " " + payload);
  }
  // The lines pushed since the last take.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
  std::mutex mutex;
  std::vector<std::tuple<std::string, std::string, std::string>> pushed;  // label, event, payload
  std::vector<std::string> events;
};

}  // namespace vantlecor::test
