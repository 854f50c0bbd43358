// Scriptable autostart entry for tests: holds the command text in memory, records the calls
// and can be told to fail each operation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/autostart.h"

namespace vantlecor::test {

class FakeAutostart final : public platform::Autostart {
 public:
  std::optional<std::string> command;  // the stored entry
  std::optional<std::filesystem::path> exe = "/opt/vantlecor/vantlecor_desktop";
  bool enable_writes_quoted = false;  // the launch manager may write the path bare
  std::optional<std::string> is_enabled_error, enable_error, disable_error;
  bool write_open_fails = false;
  std::optional<std::string> write_error;
  std::vector<std::string> calls;  // "is_enabled", "enable", "disable", "write:<text>"

  base::Result<bool> is_enabled() override {
    calls.push_back("is_enabled");
    if (is_enabled_error) return base::fail(*is_enabled_error);
    return command.has_value();
  }
  base::Status enable() override {
    calls.push_back("enable");
    if (enable_error) return base::fail(*enable_error);
    if (!exe) return base::fail("no executable path");
    command = enable_writes_quoted ? "\"" + exe->string() + "\"" : exe->string();
    return {};
  }
  base::Status disable() override {
    calls.push_back("disable");
    if (disable_error) return base::fail(*disable_error);
    command.reset();
    return {};
  }
  std::optional<std::string> read_command() override { return command; }
  base::Status write_command(const std::string& text) override {
    calls.push_back("write:" + text);
    if (write_open_fails) return base::fail("access denied", kOpenFailed);
    if (write_error) return base::fail(*write_error);
    command = text;
    return {};
  }
  std::optional<std::filesystem::path> executable_path() override { return exe; }
};

}  // namespace vantlecor::test
