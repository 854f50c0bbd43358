// Entry point of vantlecor_mcp, the console bridge between an MCP client's standard
// streams and the desktop program's loopback MCP endpoint.
#include <csignal>
#include <string>
#include <vector>

#include "run.h"

int main(int argc, char** argv) {
  // A client that closes our output must surface as a failed write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return vantlecor::bridge::bridge_run(args);
}
