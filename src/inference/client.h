// The client of the local model server: the InferenceBackend that speaks the server's own
// HTTP API on 127.0.0.1 (a streamed completion, a grammar-constrained completion and a token
// count), directly, never through a proxy.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "inference/lane.h"
#include "inference/mod.h"

namespace vantlecor::net {
class HttpClient;
}

namespace vantlecor::inference {

class Sidecar;

inline constexpr std::string_view kClientTarget = "vantlecor_desktop_lib::inference::client";

// The most recently measured prompt-processing speed of the local server, in hundredths of a
// token per second; 0 until the first measurement. Written only by the stream reader.
std::atomic<std::uint32_t>& last_prefill_speed();

// "llama-server did not respond within 90s — the local model may be stuck": a streamed
// completion whose response head did not come in time.
base::Error llama_no_response_error();

// The decode speed of a finished stream: the predicted tokens and tokens per second. The slot
// wires it to the device verdict. Called on the thread that reads the stream.
using DecodeSpeedCallback = std::function<void(std::uint32_t predicted_n, double predicted_per_second)>;

struct SidecarClientTimings {
  std::chrono::milliseconds request{60'000};      // each whole grammar or token-count request
  std::chrono::milliseconds stream_idle{60'000};  // each wait for data of a streamed completion
  std::chrono::milliseconds stream_head{90'000};  // the streamed completion's head, at most
};

struct SidecarBackendOptions {
  SidecarClientTimings timings;
  DecodeSpeedCallback on_decode_speed;
  InferenceLanes* lanes = nullptr;  // default: the process's lanes
  base::Clock* clock = nullptr;     // for the lane gate; default: the real clock
  base::Nanos defer_ceiling = kBackgroundDeferCeiling;
};

// Immutable once built; any number of calls may run on it at once from any threads. Each
// stream is read on its reader's thread, which also calls `on_decode_speed`.
class SidecarBackend final : public InferenceBackend {
 public:
  // A backend over the server `sidecar` runs (its port and context size; shutdown stops it).
  static base::Result<std::shared_ptr<SidecarBackend>> create(std::shared_ptr<Sidecar> sidecar,
                                                              SidecarBackendOptions options = {});
  // A backend over a server at `base_url` ("http://127.0.0.1:<port>") that nothing here
  // started, with a context of `ctx_size` tokens.
  static base::Result<std::shared_ptr<SidecarBackend>> connect(std::string base_url, std::uint32_t ctx_size,
                                                               SidecarBackendOptions options = {});

  base::Result<std::unique_ptr<TokenStream>> stream_prompt(std::string prompt, GenerationOptions options,
                                                           std::stop_token stop = {}) override;
  base::Result<std::string> complete_constrained(std::string prompt, std::string grammar, GenerationOptions options,
                                                 std::stop_token stop = {}) override;
  const ModelProfile& profile() const override { return profile_; }
  std::uint32_t context_tokens() const override { return ctx_size_; }
  std::optional<std::uint32_t> count_tokens(std::string_view text) override;
  base::Status shutdown() override;

  const std::string& base_url() const { return base_url_; }

 private:
  SidecarBackend(std::string base_url, std::uint32_t ctx_size, std::shared_ptr<Sidecar> sidecar,
                 std::shared_ptr<net::HttpClient> client, SidecarBackendOptions options);
  // Waits at the lane gate unless the request is interactive; false when `stop` came first.
  bool pass_lane_gate(const GenerationOptions& options, std::stop_token stop);

  const std::string base_url_;
  const std::uint32_t ctx_size_;
  const ModelProfile profile_ = default_model_profile();
  const std::shared_ptr<Sidecar> sidecar_;  // none for a server started elsewhere
  const std::shared_ptr<net::HttpClient> client_;
  const SidecarBackendOptions options_;
};

// The body of a streamed completion and of a grammar-constrained one, keys in their fixed
// order, floats in their shortest form.
std::string streamed_completion_body(std::string_view prompt, const GenerationOptions& options);
std::string grammar_completion_body(std::string_view prompt, std::string_view grammar,
                                    const GenerationOptions& options);

}  // namespace vantlecor::inference
