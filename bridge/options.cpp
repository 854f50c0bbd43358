#include "options.h"

namespace vantlecor::bridge {

const char* const kHelpText =
    "vantlecor-mcp \u2014 bridges an MCP client's stdio to Vantlecor's local vault endpoint\n"
    "\n"
    "USAGE:\n"
    "    vantlecor-mcp [--client <id>] [--endpoint <url>] [--service <name>]\n"
    "\n"
    "OPTIONS:\n"
    "    --client <id>     Read this connection's token from the system credential\n"
    "                      store (entry `mcp-token-<id>`). Written by Vantlecor's\n"
    "                      Settings \u2192 Connections. Without it, the token is read\n"
    "                      from the VANTLECOR_MCP_TOKEN environment variable.\n"
    "    --endpoint <url>  Vault MCP endpoint. Default: http://127.0.0.1:52780/mcp\n"
    "    --service <name>  Credential store service override (dev/prod testing).\n"
    "    -h, --help        Print this help.\n"
    "    -V, --version     Print the version.\n"
    "\n"
    "This program is launched by an MCP client, not by hand. It speaks JSON-RPC on\n"
    "stdin/stdout and writes diagnostics to stderr.";

const char* const kVersionText = "vantlecor-mcp 0.1.0";

namespace {

std::variant<std::string, UsageError> flag_value(const std::vector<std::string>& args, std::size_t pos,
                                                 const std::string& flag) {
  if (pos < args.size()) return args[pos];
  return UsageError{flag + " needs a value"};
}

}  // namespace

std::variant<BridgeOptions, UsageError> parse_bridge_options(const std::vector<std::string>& args) {
  BridgeOptions options;
  for (std::size_t k = 0; k < args.size(); k += 2) {
    const std::string& flag = args[k];
    std::string* target = nullptr;
    std::string client;
    if (flag == "--client")
      target = &client;
    else if (flag == "--endpoint")
      target = &options.endpoint;
    else if (flag == "--service")
      target = &options.service;
    else
      return UsageError{"unknown option: " + flag};
    auto value = flag_value(args, k + 1, flag);
    if (auto* error = std::get_if<UsageError>(&value)) return *error;
    *target = std::get<std::string>(std::move(value));
    if (target == &client) options.client = std::move(client);
  }
  return options;
}

CommandLine read_command_line(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "-h" || a == "--help") return ShowHelp{};
  for (const auto& a : args)
    if (a == "-V" || a == "--version") return ShowVersion{};
  auto parsed = parse_bridge_options(args);
  if (auto* error = std::get_if<UsageError>(&parsed)) return *error;
  return std::get<BridgeOptions>(std::move(parsed));
}

}  // namespace vantlecor::bridge
