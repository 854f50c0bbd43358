// The bridge's command line: help and version requests, the three options, usage errors.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantlecor::bridge {

struct BridgeOptions {
  std::string endpoint = "http://127.0.0.1:52780/mcp";
  std::string service = "VantlecorDesktop";
  std::optional<std::string> client;
};

extern const char* const kHelpText;     // 17 lines, no line end after the last
extern const char* const kVersionText;  // "vantlecor-mcp 0.1.0"

// What the command line asks for. A usage error carries its message.
struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
  std::string message;
};
using CommandLine = std::variant<BridgeOptions, ShowHelp, ShowVersion, UsageError>;

// `args` excludes the program name.
CommandLine read_command_line(const std::vector<std::string>& args);

// The options alone (no help or version scan): the options or the usage-error message.
std::variant<BridgeOptions, UsageError> parse_bridge_options(const std::vector<std::string>& args);

}  // namespace vantlecor::bridge
