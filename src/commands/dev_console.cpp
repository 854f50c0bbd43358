#include "commands/dev_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/json.h"

namespace vantlecor::commands {

bool dev_console_requested() {
  const char* v = std::getenv("VANTLECOR_DEV_COMMANDS");
  return v != nullptr && std::string_view(v) == "1";
}

std::string dev_console_answer(const Dispatcher& dispatcher, std::string_view line, const ConsoleExtras& extras) {
  Json out = Json::object();
  const Json request = base::parse_json(line).value_or(nullptr);
  if (!request.is_object()) {
    out["error"] = "request must be a JSON object {\"cmd\": name, \"args\": {...}}";
    return base::compact(out);
  }
  if (auto id = request.find("id"); id != request.end()) out["id"] = *id;
  if (request.contains("shell")) {
    base::Result<Json> answer =
        extras.shell ? extras.shell(request) : base::Result<Json>(base::fail("shell requests are not available"));
    if (answer) {
      out["ok"] = std::move(*answer);
    } else {
      out["error"] = answer.error().chain();
    }
    return base::compact(out);
  }
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    out["error"] = "request has no \"cmd\" text";
    return base::compact(out);
  }
  if (auto query = extras.queries.find(cmd->get<std::string>()); query != extras.queries.end()) {
    out["ok"] = query->second();
    return base::compact(out);
  }
  Json args = request.contains("args") ? request["args"] : Json::object();
  Answer answer = dispatcher.call(cmd->get<std::string>(), std::move(args));
  if (answer) {
    out["ok"] = std::move(*answer);
  } else {
    out["error"] = answer_error_text(answer.error());
  }
  return base::compact(out);
}

void run_dev_console(const Dispatcher& dispatcher, int in_fd, std::ostream& out, std::stop_token stop,
                     const ConsoleExtras& extras) {
  std::string pending;
  char buf[4096];
  while (!stop.stop_requested()) {
    // Wake up now and then to notice a stop request; reads never block past it.
    pollfd p{in_fd, POLLIN, 0};
    int ready = ::poll(&p, 1, 200);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    if (ready == 0) continue;
    ssize_t n = ::read(in_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      out << dev_console_answer(dispatcher, line, extras) << '\n' << std::flush;
    }
  }
  if (!stop.stop_requested() && pending.find_first_not_of(" \t\r\n") != std::string::npos) {
    out << dev_console_answer(dispatcher, pending, extras) << '\n' << std::flush;
  }
}

}  // namespace vantlecor::commands
