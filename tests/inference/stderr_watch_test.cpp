#include "inference/stderr_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/text.h"
#include "inference/log_target.h"
#include "inference/sidecar_error.h"
#include "support/log_capture.h"

namespace vantlecor::inference {
namespace {

using Kind = SidecarErrorKind;

TEST(SidecarExitClassifier, RowsAlternativesAndOrder) {
  struct Case {
    std::string text;  // as the server wrote it; lower-cased as the health wait does
    std::optional<Kind> kind;
  };
  const Case cases[] = {
      {"ggml_backend_cpu_buffer_type_alloc_buffer: failed to allocate buffer of size 4096", Kind::OutOfMemory},
      {"memory allocation failed", std::nullopt},  // "allocation" does not contain "allocate"
      {"CUDA error: out of memory\nllama_load_model: failed to load model", Kind::OutOfMemory},
      {"ggml_cuda_compute_forward: MUL_MAT failed", Kind::OutOfMemory},
      {"cudaErrorMemoryAllocation", Kind::OutOfMemory},
      {"VK_ERROR_OUT_OF_DEVICE_MEMORY", Kind::OutOfMemory},
      {"vk_error_device_lost", Kind::VulkanInit},
      {"VK_ERROR_INCOMPATIBLE_DRIVER", Kind::VulkanInit},
      {"vulkan: instance\nfailed to initialize the device\naddress already in use", Kind::VulkanInit},
      {"ERROR: ADDRESS ALREADY IN USE", Kind::PortInUse},
      {"bind(): socket\nport 8080 already in use", Kind::PortInUse},
      {"couldn't bind HTTP server socket", Kind::PortInUse},
      {"listen: EADDRINUSE", Kind::PortInUse},
      {"gguf_init: invalid gguf magic", Kind::ModelFileBad},
      {"llama_model_load: error loading model: unknown model architecture: 'xyz'", Kind::ModelFileBad},
      {"magic mismatch", Kind::ModelFileBad},
      {"main: server is listening\nsegmentation fault", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_sidecar_exit(base::to_lower(c.text)), c.kind) << c.text;
  }
}

TEST(SidecarError, UserAndDebugTexts) {
  auto make = [](Kind kind) {
    SidecarError e;
    e.kind = kind;
    e.stderr_lines = {"a \"b\"", "c"};
    return e;
  };
  SidecarError bad = make(Kind::ModelFileBad);
  bad.detail = "Failed To Load Model";
  SidecarError hijacked = make(Kind::PortHijacked);
  hijacked.port = 8080;
  hijacked.status = 404;
  SidecarError early = make(Kind::EarlyExit);
  early.exit_status = 1;
  SidecarError negative = make(Kind::EarlyExit);
  negative.exit_status = -5;
  SidecarError signalled = make(Kind::EarlyExit);
  SidecarError timeout = make(Kind::Timeout);
  timeout.secs = 120;
  SidecarError spawn =
      SidecarError::spawn(base::Error::wrap("create job object for llama-server", base::Error("no room")));

  const std::pair<SidecarError, std::string> texts[] = {
      {make(Kind::OutOfMemory), "out of memory loading the model \u2014 try a smaller tier"},
      {make(Kind::VulkanInit), "Vulkan GPU initialization failed \u2014 falling back to CPU may help"},
      {bad, "model file appears corrupted: Failed To Load Model"},
      {make(Kind::PortInUse),
       "another program is using the port the AI engine tried to open \u2014 retrying on a different one"},
      {hijacked,
       "another program answered on port 8080 (HTTP 404) where the AI engine was starting \u2014 retrying on a "
       "different port"},
      {early, "llama-server exited unexpectedly during startup (status: Some(1))"},
      {negative, "llama-server exited unexpectedly during startup (status: Some(-5))"},
      {signalled, "llama-server exited unexpectedly during startup (status: None)"},
      {timeout, "llama-server failed to become healthy within 120s"},
      {spawn, "failed to spawn llama-server: create job object for llama-server: no room"},
  };
  for (const auto& [error, text] : texts) EXPECT_EQ(error.user_text(), text);

  EXPECT_EQ(hijacked.debug_text(), R"(PortHijacked { port: 8080, status: 404, stderr: ["a \"b\"", "c"] })");
  EXPECT_EQ(early.debug_text(), R"(EarlyExit { status: Some(1), stderr: ["a \"b\"", "c"] })");
  EXPECT_EQ(spawn.debug_text(), "Spawn(create job object for llama-server: no room)");
  EXPECT_EQ(port_reserve_error(base::Error("Address already in use")).user_text(),
            "failed to spawn llama-server: could not reserve a local port for llama-server: Address already in use");
  EXPECT_EQ(health_client_error(base::Error("boom")).user_text(),
            "failed to spawn llama-server: failed to create health-check HTTP client: boom");
}

TEST(StderrRing, KeepsTheLast32LinesInOrder) {
  StderrRing ring;
  for (int i = 1; i <= 40; ++i) ring.push("line " + std::to_string(i));
  auto lines = stderr_tail_snapshot(ring);
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines.front(), "line 9");
  EXPECT_EQ(lines.back(), "line 40");
}

// Feeds `bytes` through a pipe to the reader and returns what it kept.
struct WatchRun {
  std::vector<std::string> lines;
  bool fused = false;
};
WatchRun watch(const std::string& bytes) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  auto ring = std::make_shared<StderrRing>();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::thread reader([&] { watch_sidecar_stderr(platform::OwnedFd(fds[0]), ring, flag); });
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t n = ::write(fds[1], rest.data(), rest.size());
    EXPECT_GT(n, 0);
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fds[1]);
  reader.join();
  return {stderr_tail_snapshot(*ring), flag->load()};
}

TEST(StderrWatch, SplitsLinesAndKeepsReadingPastInvalidText) {
  const std::string long_line(20000, 'x');
  auto run = watch("first\r\nsecond\n\xff\xfe bad \xe2\x82\nafter the bad line\n" + long_line + "\nno newline at end");
  EXPECT_EQ(run.lines, (std::vector<std::string>{"first", "second", "\uFFFD\uFFFD bad \uFFFD", "after the bad line",
                                                 long_line, "no newline at end"}));
  EXPECT_FALSE(run.fused);
}

TEST(StderrWatch, LogLevelsAndTheFusedKernelFlag) {
  struct Case {
    std::string line;
    bool info;
    bool fused;
  };
  const Case cases[] = {
      {"sched_reserve: GATED DELTA NET fused kernel not supported on Vulkan0", true, true},
      {"sched_reserve: gated delta net: device missing support", true, true},
      {"sched_reserve: graph nodes = 1000", true, false},
      {"gated delta net not supported", false, false},  // no sched_reserve
      {"system_info: n_threads = 8", true, false},
      {"load_tensors: Warning: slow disk", true, false},
      {"Error opening file", true, false},
      {"llm_load_print_meta: n_ctx = 4096", false, false},
  };
  for (const Case& c : cases) {
    test::LogCapture logs;
    auto run = watch(c.line + "\n");
    EXPECT_EQ(run.fused, c.fused) << c.line;
    auto event = logs.find("llama-server");
    ASSERT_EQ(event.has_value(), c.info) << c.line;
    if (event) {
      EXPECT_EQ(event->level, log::Level::Info);
      EXPECT_EQ(event->target, kSidecarTarget);
      EXPECT_EQ(event->fields["llama"], c.line);
    }
  }
}

}  // namespace
}  // namespace vantlecor::inference
