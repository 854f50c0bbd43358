// The embedding worker: a child process (this program in its `--embed-worker` mode) that
// embeds one text per request line and answers one JSON line per request. Bulk embedding
// (captures, documents, transcripts, the drain) runs there, never in the program itself.
//
// A worker belongs to one user and is used from one thread at a time, request then reply;
// only terminate() may come from another thread (to end a wait that ran past its limit).
// Logs to "vantlecor_desktop_lib::embedding::worker".
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "embedding/model.h"
#include "platform/child_process.h"
#include "platform/efficiency.h"

namespace vantlecor::embedding {

inline constexpr std::size_t kWorkerVectorLength = 384;
// The kind of an embed error the worker itself answered: the text was refused, the worker
// lives on. Every other embed error means the worker is broken.
inline constexpr std::string_view kWorkerRefusedText = "worker_refused_text";

struct WorkerOptions {
  // The program to start; empty: this program's own executable.
  std::filesystem::path program;
  // Applied to a worker started while on battery.
  platform::EfficiencyMode efficiency_mode = platform::apply_efficiency_mode;
};

class EmbeddingWorker {
 public:
  // Starts the child: the program, "--embed-worker", the model and the tokenizer path, with
  // standard input and output on pipes and standard error shared. It is not ready before
  // wait_ready() says so. Errors "failed to get current executable path" and "failed to spawn
  // embedding worker subprocess", each with its cause.
  static base::Result<std::unique_ptr<EmbeddingWorker>> start(const std::filesystem::path& model_path,
                                                              const std::filesystem::path& tokenizer_path,
                                                              const WorkerOptions& options = {});
  // Ends a child still running, silently.
  ~EmbeddingWorker();
  EmbeddingWorker(const EmbeddingWorker&) = delete;
  EmbeddingWorker& operator=(const EmbeddingWorker&) = delete;

  // Reads the first line: ready, or "embedding worker failed to start (got: {line})" with the
  // child ended. Logs "embedding worker subprocess ready".
  base::Status wait_ready();
  // One request, one reply: the text's 384 values.
  base::Result<Vector> embed(std::string_view text);
  // Kills the child and makes a wait on another thread fail at once. Any thread.
  void terminate();
  // Ends the child, waits for it and logs "embedding worker subprocess killed".
  void kill();

  pid_t pid() const { return child_->pid(); }
  const std::filesystem::path& model_path() const { return model_path_; }
  const std::filesystem::path& tokenizer_path() const { return tokenizer_path_; }

 private:
  EmbeddingWorker(std::unique_ptr<platform::ChildProcess> child, std::filesystem::path model_path,
                  std::filesystem::path tokenizer_path)
      : child_(std::move(child)), model_path_(std::move(model_path)), tokenizer_path_(std::move(tokenizer_path)) {}
  // Kills the child, closes its input and reaps it.
  void end_child();

  std::unique_ptr<platform::ChildProcess> child_;
  const std::filesystem::path model_path_;
  const std::filesystem::path tokenizer_path_;
};

// A reply as the parent reads it; a member missing or null is absent.
struct EmbedResponse {
  std::optional<std::vector<float>> vector;
  std::optional<std::string> error;
};
// Unknown members are skipped; a member given twice, a non-number component or anything but
// one object is an error.
base::Result<EmbedResponse> parse_embed_response(std::string_view line);

// The three operations by their protocol names.
// Starts a worker and waits until it is ready.
base::Result<std::unique_ptr<EmbeddingWorker>> spawn_embedding_worker(const std::filesystem::path& model_path,
                                                                      const std::filesystem::path& tokenizer_path,
                                                                      const WorkerOptions& options = {});
inline base::Result<Vector> embed_via_worker(EmbeddingWorker& worker, std::string_view text) {
  return worker.embed(text);
}
void kill_embedding_worker(std::unique_ptr<EmbeddingWorker> worker);

}  // namespace vantlecor::embedding
