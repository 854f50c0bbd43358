// A page host for shell tests that need no real pages: a window's page address is its label,
// and events go nowhere.
#pragma once

#include <string>
#include <string_view>

#include "shell/headless_shell.h"

namespace vantlecor::test {

struct LabelPages final : shell::PageHost {
  std::string open_page(std::string_view label, std::string_view) override { return std::string(label); }
  void close_page(std::string_view) override {}
  void push_event(std::string_view, std::string_view, const std::string&) override {}
};

}  // namespace vantlecor::test
