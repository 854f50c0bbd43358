// Restarting the program into a new image: the request is kept while the program goes
// through its normal exit (exit hook, log flush, the single-instance socket released); then
// the image starts with the original arguments, without a shell, and the process ends with 0.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace vantlecor::platform {

// The arguments the process was started with, program path first; kept once at entry.
void remember_process_arguments(std::span<const std::string> args);
// Those arguments without the program path.
std::vector<std::string> process_arguments();

// Asks for `image` to be started with `arguments` once the program has exited normally. A
// later request replaces an earlier one. Any thread.
void request_restart(std::filesystem::path image, std::vector<std::string> arguments);

// Starts the image asked for, if any (argv[0] is the image's path; the environment is kept).
// False when no restart was asked for.
base::Result<bool> run_pending_restart();

}  // namespace vantlecor::platform
