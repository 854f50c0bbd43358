// A stand-in for the local model server, for tests: it takes the server's command line, binds
// --host:--port and answers GET /health. Its "model" file holds the scenario as JSON; the fake
// counts its starts and plays starts[n] (the last one again once they run out), or the whole
// object when it has no "starts":
//   "listen": false            stay alive without ever listening
//   "health": [phase...]       answers in request order: {"status": 503, "count": 3} answers
//                              503 three times (no count: for ever); status 0 drops the
//                              connection unanswered; {"refuse_ms": 300} stops listening that
//                              long (connections are refused) and then listens again
//   "stderr": [line...]        written at once; a line {"hex": "61ff62"} is written as raw bytes
//   "flood": {"lines": n, "line": "text"}   written after "stderr", before listening
//   "exit": {"after_ms": n, "code": c} or {"after_ms": n, "signal": s}; without after_ms the
//                              fake ends before it listens
//   "grandchild": true         forks a process that sleeps in the fake's group
// Each start writes "<model>.run<n>.json" with its arguments, pid and grandchild's pid.
//
// The model's answers are scripts of tests/support/scripted_http_server.h, read from the
// scenario file again at each request (so a test may change them while the server runs):
//   "completion": script       POST /completion with "stream": true
//   "grammar": script          POST /completion without it
//   "tokenize": script         POST /tokenize
// Each of them may also be a list of scripts, played in request order (the last one again once
// they run out), or a list of rules {"when": text, "script": script}: the first rule whose text
// is part of the request body answers (none: the default answer).
// Every request is appended to "<model>.requests.jsonl" ({"path", "body"}), and every
// connection the client closed before its answer was complete to "<model>.closes.jsonl".
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scripted_http_server.h"

namespace {

using nlohmann::json;

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string arg_after(const std::vector<std::string>& args, const std::string& flag) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == flag) return args[i + 1];
  }
  return {};
}

// Claims the next start number by creating its record file exclusively.
int claim_start(const std::string& model, std::string& record) {
  for (int n = 1;; ++n) {
    record = model + ".run" + std::to_string(n) + ".json";
    int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return n;
    }
  }
}

// The health answers in request order; `mutex` guards the position.
struct HealthScript {
  std::mutex mutex;
  json phases = json::array({json{{"status", 200}}});
  std::size_t phase = 0;
  long used = 0;      // answers given in the current phase
  int refuse_ms = 0;  // set when the phase just finished is followed by a refusal

  // The status of the next answer (0: drop the connection).
  int next() {
    std::lock_guard lock(mutex);
    const json& p = phases[std::min(phase, phases.size() - 1)];
    const int status = p.value("status", 200);
    ++used;
    if (p.contains("count") && used >= p["count"].get<long>() && phase + 1 < phases.size()) {
      ++phase;
      used = 0;
      if (phases[phase].contains("refuse_ms")) {
        refuse_ms = phases[phase]["refuse_ms"].get<int>();
        ++phase;
      }
    }
    return status;
  }
  int take_refusal() {
    std::lock_guard lock(mutex);
    return std::exchange(refuse_ms, 0);
  }
};

// The scenario of start `start` as the file now holds it.
json load_scenario(const std::string& model, int start) {
  std::ifstream in(model);
  std::stringstream text;
  text << in.rdbuf();
  json scenario = json::parse(text.str(), nullptr, false);
  if (scenario.is_discarded() || !scenario.is_object()) return json::object();
  if (scenario.contains("starts")) {
    const json& starts = scenario["starts"];
    return starts[std::min<std::size_t>(static_cast<std::size_t>(start - 1), starts.size() - 1)];
  }
  return scenario;
}

void append_line(const std::string& path, const json& record) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::ofstream(path, std::ios::app) << record.dump() << "\n";
}

// The script that answers this request: the one script, the next of a list, or the first rule
// whose "when" is part of the body.
json pick_script(const json& answers, const std::string& key, const vantlecor::test::ScriptedRequest& request,
                 const json& fallback) {
  if (!answers.is_array() || answers.empty()) return answers;
  if (answers.front().contains("when")) {
    for (const json& rule : answers) {
      if (request.body.find(rule.value("when", "")) != std::string::npos) return rule.value("script", fallback);
    }
    return fallback;
  }
  static std::mutex mutex;
  static std::map<std::string, std::size_t> served;  // requests answered so far, per key
  std::lock_guard lock(mutex);
  const std::size_t n = served[key]++;
  return answers[std::min(n, answers.size() - 1)];
}

vantlecor::test::ScriptedResponse model_answer(const std::string& model, int start,
                                               const vantlecor::test::ScriptedRequest& request) {
  const json scenario = load_scenario(model, start);
  std::string key;
  json fallback;
  if (request.target == "/tokenize") {
    key = "tokenize";
    fallback = {{"status", 200}, {"pieces", {{{"text", R"({"tokens":[1,2,3]})"}}}}};
  } else if (request.target == "/completion") {
    const json body = json::parse(request.body, nullptr, false);
    const bool streamed = body.is_object() && body.value("stream", false);
    key = streamed ? "completion" : "grammar";
    fallback = {
        {"status", 200},
        {"pieces", {{{"text", streamed ? "data: {\"content\":\"ok\",\"stop\":true}\n\n" : R"({"content":"ok"})"}}}}};
  } else {
    return vantlecor::test::ScriptedResponse::from_json({{"status", 404}, {"pieces", {{{"text", "not found"}}}}});
  }
  return vantlecor::test::ScriptedResponse::from_json(pick_script(scenario.value(key, fallback), key, request, fallback));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string model = arg_after(args, "--model");
  const std::string host = arg_after(args, "--host");
  const int port = std::atoi(arg_after(args, "--port").c_str());

  json scenario = json::object();
  {
    std::ifstream in(model);
    std::stringstream text;
    text << in.rdbuf();
    if (!text.str().empty()) scenario = json::parse(text.str(), nullptr, false);
    if (scenario.is_null()) scenario = json::object();
    if (scenario.is_discarded()) {
      write_all(2, "error: failed to load model: invalid gguf magic\n");
      return 1;
    }
  }
  std::string record;
  const int start = claim_start(model, record);
  if (scenario.contains("starts")) {
    const json& starts = scenario["starts"];
    scenario = starts[std::min<std::size_t>(static_cast<std::size_t>(start - 1), starts.size() - 1)];
  }

  pid_t grandchild = 0;
  if (scenario.value("grandchild", false)) {
    grandchild = ::fork();
    if (grandchild == 0) {
      for (;;) ::pause();
    }
  }
  {
    std::ofstream out(record);
    out << json{{"args", args}, {"pid", ::getpid()}, {"grandchild", grandchild}}.dump();
  }

  for (const json& line : scenario.value("stderr", json::array())) {
    write_all(2, (line.is_string() ? line.get<std::string>() : from_hex(line.value("hex", ""))) + "\n");
  }
  if (scenario.contains("flood")) {
    const std::string line = scenario["flood"].value("line", "flood") + "\n";
    const long lines = scenario["flood"].value("lines", 0L);
    for (long i = 0; i < lines; ++i) write_all(2, line);
  }
  if (scenario.contains("exit")) {
    // Without a delay the fake dies before it ever listens, as a server failing its start does.
    const json exit = scenario["exit"];
    auto end = [exit] {
      std::this_thread::sleep_for(std::chrono::milliseconds(exit.value("after_ms", 0)));
      if (exit.contains("signal")) {
        ::signal(exit["signal"].get<int>(), SIG_DFL);
        ::kill(::getpid(), exit["signal"].get<int>());
      }
      std::_Exit(exit.value("code", 0));
    };
    if (exit.value("after_ms", 0) == 0) end();
    std::thread(end).detach();
  }
  if (!scenario.value("listen", true)) {
    for (;;) ::pause();
  }

  HealthScript health;
  if (scenario.contains("health")) health.phases = scenario["health"];
  std::atomic<vantlecor::test::ScriptedHttpServer*> server_ref{nullptr};
  vantlecor::test::ScriptedHttpServer::Hooks hooks;
  hooks.on_request = [&](const vantlecor::test::ScriptedRequest& request) {
    if (request.target != "/health")
      append_line(model + ".requests.jsonl", {{"path", request.target}, {"body", request.body}});
  };
  hooks.on_early_close = [&](const vantlecor::test::ScriptedRequest& request) {
    append_line(model + ".closes.jsonl", {{"path", request.target}});
  };
  vantlecor::test::ScriptedHttpServer server(
      [&](const vantlecor::test::ScriptedRequest& request) {
        if (request.method == "GET" && request.target == "/health") {
          const int status = health.next();
          vantlecor::test::ScriptedResponse answer;
          if (status == 0) {
            // Headers promise a body that never comes: the client sees the exchange fail.
            answer.length = 64;
            answer.abort = true;
          } else {
            answer.status = status;
            answer.headers = {{"Content-Type", "application/json"}};
            const std::string body = status == 200 ? R"({"status":"ok"})" : R"({"error":"loading"})";
            answer.length = body.size();
            answer.pieces = {{body, std::chrono::milliseconds(0)}};
          }
          if (const int pause_ms = health.take_refusal(); pause_ms > 0) {
            if (auto* s = server_ref.load()) s->refuse_for(std::chrono::milliseconds(pause_ms));
          }
          return answer;
        }
        return model_answer(model, start, request);
      },
      port, hooks);
  if (!server.listening()) {
    write_all(2, "error: couldn't bind HTTP server socket, hostname: " + host + ", port: " + std::to_string(port) +
                     ": address already in use\n");
    return 1;
  }
  server_ref = &server;
  for (;;) ::pause();
}
