// A scriptable MCP server slot: ports can be marked taken (bind_serve then fails the way a
// held port does), and every bind is recorded. Thread-safe: `mutex_` guards everything.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "lib/mcp_server_start.h"

namespace vantlecor::test {

class FakeMcpServer final : public lib::McpServerHandle {
 public:
  std::optional<std::uint16_t> running_port() override {
    std::lock_guard lock(mutex_);
    return running_;
  }
  base::Result<std::uint16_t> bind_serve(std::uint16_t port) override {
    std::lock_guard lock(mutex_);
    binds_.push_back(port);
    if (taken_.contains(port)) return base::fail(fmt::format("failed to bind 127.0.0.1:{}: address in use", port));
    running_ = port;
    return port;
  }

  void take(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    taken_.insert(port);
  }
  void free(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    taken_.erase(port);
  }
  // As if a command had started a server.
  void set_running(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    running_ = port;
  }
  std::vector<std::uint16_t> binds() const {
    std::lock_guard lock(mutex_);
    return binds_;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::uint16_t> taken_;
  std::optional<std::uint16_t> running_;
  std::vector<std::uint16_t> binds_;
};

}  // namespace vantlecor::test
