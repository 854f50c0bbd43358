// The bridge from start to end: command line, token, HTTP client, tools cache, then one
// forwarding per input line until standard input ends. Returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace vantlecor::bridge {

int bridge_run(const std::vector<std::string>& args);

}  // namespace vantlecor::bridge
