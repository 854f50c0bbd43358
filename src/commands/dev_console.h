// A development-only way to call commands from outside the program: with
// VANTLECOR_DEV_COMMANDS=1 the application reads one JSON request per line on standard input,
// {"cmd": name, "args": {...}} (optionally "id"), and prints one JSON answer per line,
// {"id": ..., "ok": value} or {"id": ..., "error": text}. Off in normal runs.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>

#include "commands/dispatch.h"

namespace vantlecor::commands {

// True when the environment asks for the development console.
bool dev_console_requested();

// Requests the console answers itself, by their "cmd" name, ahead of the command table: what
// the program can show of its own state (the set-up record), never a command of the UI.
using ConsoleQueries = std::map<std::string, std::function<Json()>, std::less<>>;

// Requests to the shell itself, {"shell": request, ...}, which tests use to read and drive the
// windows, the tray and the notifications; never a command of the UI. Answers the "ok" value.
using ShellRequests = std::function<base::Result<Json>(const Json& request)>;

// What the console answers beside the command table.
struct ConsoleExtras {
  ConsoleQueries queries;
  ShellRequests shell;  // none: shell requests are refused
};

// One request line to its answer line (without the newline). Waits for the command's answer.
std::string dev_console_answer(const Dispatcher& dispatcher, std::string_view line, const ConsoleExtras& extras = {});

// Answers request lines read from `in_fd` on `out` until the input ends or a stop is requested.
void run_dev_console(const Dispatcher& dispatcher, int in_fd, std::ostream& out, std::stop_token stop,
                     const ConsoleExtras& extras = {});

}  // namespace vantlecor::commands
