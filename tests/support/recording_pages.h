// The headless shell's pages as a record: every event pushed to a window, in order.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shell/headless_shell.h"

namespace vantlecor::test {

struct RecordingPages final : shell::PageHost {
  std::string open_page(std::string_view, std::string_view path) override { return std::string(path); }
  void close_page(std::string_view) override {}
  void push_event(std::string_view label, std::string_view event, const std::string& payload) override {
    pushed.emplace_back(std::string(label), std::string(event), payload);
  }
  std::vector<std::tuple<std::string, std::string, std::string>> pushed;  // label, event, payload
};

}  // namespace vantlecor::test
