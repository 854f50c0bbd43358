#include "platform/restart.h"

#include <spawn.h>
#include <sys/types.h>

#include <cstring>
#include <mutex>
#include <optional>

#include <fmt/format.h>

extern char** environ;

namespace vantlecor::platform {

namespace {

struct PendingRestart {
  std::filesystem::path image;
  std::vector<std::string> arguments;
};

struct RestartRegistry {
  std::mutex mu;  // guards both fields
  std::vector<std::string> process_args;
  std::optional<PendingRestart> pending;
};

RestartRegistry& restart_registry() {
  static RestartRegistry registry;
  return registry;
}

}  // namespace

void remember_process_arguments(std::span<const std::string> args) {
  auto& r = restart_registry();
  std::lock_guard lock(r.mu);
  r.process_args.assign(args.begin(), args.end());
}

std::vector<std::string> process_arguments() {
  auto& r = restart_registry();
  std::lock_guard lock(r.mu);
  if (r.process_args.empty()) return {};
  return {r.process_args.begin() + 1, r.process_args.end()};
}

void request_restart(std::filesystem::path image, std::vector<std::string> arguments) {
  auto& r = restart_registry();
  std::lock_guard lock(r.mu);
  r.pending = PendingRestart{std::move(image), std::move(arguments)};
}

base::Result<bool> run_pending_restart() {
  std::optional<PendingRestart> pending;
  {
    auto& r = restart_registry();
    std::lock_guard lock(r.mu);
    pending.swap(r.pending);
  }
  if (!pending) return false;
  std::vector<std::string> argv_text;
  argv_text.push_back(pending->image.string());
  argv_text.insert(argv_text.end(), pending->arguments.begin(), pending->arguments.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv_text.front().c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return base::fail(fmt::format("cannot start {}: {}", argv_text.front(), std::strerror(rc)));
  return true;
}

}  // namespace vantlecor::platform
