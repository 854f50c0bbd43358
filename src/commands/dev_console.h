// A development-only way to call commands from outside the program: with
// VANTLECOR_DEV_COMMANDS=1 the application reads one JSON request per line on standard input,
// {"cmd": name, "args": {...}} (optionally "id"), and prints one JSON answer per line,
// {"id": ..., "ok": value} or {"id": ..., "error": text}. Off in normal runs.
#pragma once

#include <ostream>
#include <stop_token>
#include <string_view>

#include "commands/dispatch.h"

namespace vantlecor::commands {

// True when the environment asks for the development console.
bool dev_console_requested();

// One request line to its answer line (without the newline). Waits for the command's answer.
std::string dev_console_answer(const Dispatcher& dispatcher, std::string_view line);

// Answers request lines read from `in_fd` on `out` until the input ends or a stop is requested.
void run_dev_console(const Dispatcher& dispatcher, int in_fd, std::ostream& out, std::stop_token stop);

}  // namespace vantlecor::commands
