#include "embedding/worker.h"

#include <fmt/format.h>

#include "base/fs.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/power.h"

namespace vantlecor::embedding {

namespace {

constexpr std::string_view kWorkerTarget = "vantlecor_desktop_lib::embedding::worker";
// A reply of 384 numbers is about 8 KB; a line far beyond that is no reply of ours.
constexpr std::size_t kMaxReplyBytes = 1 << 20;

// "exit code: N", a child ended by a signal reading 128 plus the signal.
std::string worker_exit_text(const platform::ExitStatus& status) {
  return fmt::format("exit code: {}", status.shell_code());
}

base::Error worker_error(std::string message, base::Error cause) {
  return base::Error::wrap(std::move(message), cause);
}

}  // namespace

base::Result<EmbedResponse> parse_embed_response(std::string_view line) {
  // A member given twice is refused, not silently replaced.
  auto parsed = base::parse_json_strict(line);
  if (!parsed) return base::fail(parsed.error());
  const base::Json& reply = *parsed;
  if (!reply.is_object()) return base::fail("not a JSON object");

  EmbedResponse response;
  if (auto it = reply.find("vector"); it != reply.end() && !it->is_null()) {
    if (!it->is_array()) return base::fail("`vector` is not an array");
    std::vector<float> values;
    values.reserve(it->size());
    for (const auto& v : *it) {
      if (!v.is_number()) return base::fail("`vector` holds a value that is not a number");
      values.push_back(v.get<float>());
    }
    response.vector = std::move(values);
  }
  if (auto it = reply.find("error"); it != reply.end() && !it->is_null()) {
    if (!it->is_string()) return base::fail("`error` is not a string");
    response.error = it->get<std::string>();
  }
  return response;
}

base::Result<std::unique_ptr<EmbeddingWorker>> EmbeddingWorker::start(const std::filesystem::path& model_path,
                                                                      const std::filesystem::path& tokenizer_path,
                                                                      const WorkerOptions& options) {
  std::filesystem::path program = options.program;
  if (program.empty()) {
    auto own = platform::current_exe();
    if (!own) return base::fail(worker_error("failed to get current executable path", own.error()));
    program = std::move(*own);
  }
  log::info(kWorkerTarget, "spawning embedding worker subprocess");
  platform::SpawnRequest request{program, {"--embed-worker", model_path.string(), tokenizer_path.string()}};
  request.stdin_pipe = true;
  request.inherit_stderr = true;
  request.die_with_program = true;
  auto child = platform::ChildProcess::spawn(request);
  if (!child) return base::fail(worker_error("failed to spawn embedding worker subprocess", child.error()));
  // Read once: a worker started on mains keeps its weight when the machine goes on battery.
  if (platform::is_on_battery()) platform::throttle_sidecar_on_battery((*child)->pid(), options.efficiency_mode);
  return std::unique_ptr<EmbeddingWorker>(new EmbeddingWorker(std::move(*child), model_path, tokenizer_path));
}

EmbeddingWorker::~EmbeddingWorker() { end_child(); }

void EmbeddingWorker::end_child() {
  child_->terminate();
  child_->close_stdin();
  (void)child_->wait();  // a child that cannot be waited for has nothing more to release; a second call finds it reaped
}

base::Status EmbeddingWorker::wait_ready() {
  auto line = child_->read_stdout_line(kMaxReplyBytes);
  if (!line) return base::fail(worker_error("failed to read ready line from embedding worker", line.error()));
  const std::string_view trimmed = base::trim_unicode(*line);
  if (!trimmed.starts_with(R"({"ready")")) {
    child_->terminate();
    return base::fail(fmt::format("embedding worker failed to start (got: {})", trimmed));
  }
  log::info(kWorkerTarget, "embedding worker subprocess ready", {log::display("pid", pid())});
  return {};
}

base::Result<Vector> EmbeddingWorker::embed(std::string_view text) {
  // A failed question counts as a running child: the write or read below then says more.
  if (auto ended = child_->peek_exit(); ended && *ended) {
    return base::fail(fmt::format("embedding worker exited unexpectedly (status: {})", worker_exit_text(**ended)));
  }
  std::string request;
  request.reserve(128);
  try {
    request = base::Json{{"text", text}}.dump();
  } catch (const base::Json::exception& e) {
    return base::fail(worker_error("failed to serialize embed request", base::Error(e.what())));
  }
  request += '\n';
  if (auto written = child_->write_stdin(request); !written) {
    return base::fail(worker_error("failed to write to embedding worker stdin", written.error()));
  }
  auto line = child_->read_stdout_line(kMaxReplyBytes);
  if (!line) return base::fail(worker_error("failed to read from embedding worker stdout", line.error()));
  if (line->empty()) return base::fail("embedding worker closed stdout unexpectedly");
  auto response = parse_embed_response(*line);
  if (!response) {
    return base::fail(
        worker_error(fmt::format("failed to parse worker response: {}", base::trim_unicode(*line)), response.error()));
  }
  if (response->error) {
    return base::fail(fmt::format("embedding worker error: {}", *response->error), kWorkerRefusedText);
  }
  if (!response->vector) return base::fail("embedding worker returned no vector and no error");
  if (response->vector->size() != kWorkerVectorLength) {
    return base::fail(
        fmt::format("embedding worker returned {} values; expected {}", response->vector->size(), kWorkerVectorLength));
  }
  return std::move(*response->vector);
}

void EmbeddingWorker::terminate() { child_->terminate(); }

void EmbeddingWorker::kill() {
  const pid_t id = pid();
  end_child();
  log::info(kWorkerTarget, "embedding worker subprocess killed", {log::display("pid", id)});
}

base::Result<std::unique_ptr<EmbeddingWorker>> spawn_embedding_worker(const std::filesystem::path& model_path,
                                                                      const std::filesystem::path& tokenizer_path,
                                                                      const WorkerOptions& options) {
  auto worker = VTRY(EmbeddingWorker::start(model_path, tokenizer_path, options));
  VTRY(worker->wait_ready());
  return worker;
}

void kill_embedding_worker(std::unique_ptr<EmbeddingWorker> worker) {
  if (worker) worker->kill();
}

}  // namespace vantlecor::embedding
