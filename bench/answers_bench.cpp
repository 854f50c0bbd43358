// Two figures of the local answers, each against its floor measured in the same run:
// - the no-record check of a 600-character answer (two quotes, three amounts) against 64 KiB
//   of evidence, against normalising that evidence alone (aim: at most 1.5x);
// - the time from a cancel to the final empty piece of a streamed local chat answer, with the
//   stand-in server sending one piece every 5 ms and the cancel after 50 pieces, over 200 runs
//   (aim: p99 within 100 ms; the 5 ms interval is the baseline).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "answers/local_answers.h"
#include "answers/no_record.h"
#include "answers/question_words.h"
#include "base/allocator.h"
#include "inference/lazy.h"
#include "median_time.h"
#include "shell/headless_shell.h"

namespace {

using namespace vantlecor;
using Clock = std::chrono::steady_clock;

void no_record_figure() {
  std::string evidence;
  int n = 0;
  while (evidence.size() < 64 * 1024) {
    evidence += "Meeting note " + std::to_string(n) + ": the Q3 budget review with Dana from Finance covered travel, "
                "hardware and the offsite; invoice $" + std::to_string(100 + n) + ".50 was approved.\n";
    ++n;
  }
  evidence += "She wrote \"we ship the new planner on Friday\" and \"the budget stays flat next quarter\".\n";
  std::string answer =
      "Dana said \"we ship the new planner on Friday\" and added \"the budget stays flat next quarter\". The "
      "invoices were $100.50, $101.50 and $102.50. ";
  while (answer.size() < 600) answer += "The review covered travel and hardware. ";
  answer.resize(600);
  const std::vector<std::string_view> chunks{evidence};
  volatile std::size_t sink = 0;
  const double floor = bench_median_us(200, [&] { sink = sink + answers::normalize_match_text(evidence).size(); });
  const double check = bench_median_us(200, [&] {
    const auto reply = answers::no_record_check(answer, chunks, "What did Dana say about the budget?");
    sink = sink + (reply ? 1 : 0);
  });
  const double amounts = bench_median_us(200, [&] { sink = sink + answers::answer_dollar_amounts(evidence).size(); });
  const double names = bench_median_us(200, [&] { sink = sink + answers::extract_capitalized_entities("What did Dana say about the budget?").size(); });
  std::printf("  (parts: evidence amounts %.1f us, question names %.1f us)\n", amounts, names);
  if (answers::no_record_check(answer, chunks, "What did Dana say about the budget?"))
    std::fprintf(stderr, "warning: the bench answer did not pass the check\n");
  std::printf("no-record check, 600-char answer vs %zu bytes of evidence (median of 200):\n", evidence.size());
  std::printf("  normalize_match_text (floor)  %9.1f us\n", floor);
  std::printf("  no_record_check               %9.1f us  (%.2fx the floor)\n", check, check / floor);
}

// Counts the streamed pieces of one window and notes when the final one arrives.
struct Watch final : shell::PageHost {
  std::string open_page(std::string_view label, std::string_view) override { return std::string(label); }
  void close_page(std::string_view) override {}
  void push_event(std::string_view, std::string_view event, const std::string& payload) override {
    if (event != "inference:token") return;
    std::lock_guard lock(mutex);
    ++pieces;
    if (payload.find("\"done\":true") != std::string::npos) done_at = Clock::now();
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  int pieces = 0;
  std::optional<Clock::time_point> done_at;
};

int cancel_figure(const std::filesystem::path& server, const std::filesystem::path& dir) {
  nlohmann::json pieces = nlohmann::json::array();
  for (int i = 0; i < 400; ++i) {
    const nlohmann::json event = {{"content", "w" + std::to_string(i) + " "}, {"stop", false}};
    pieces.push_back({{"text", "data: " + event.dump() + "\n\n"}, {"delay_ms", 5}});
  }
  pieces.push_back({{"text", "data: {\"content\":\"\",\"stop\":true}\n\n"}});
  std::ofstream(dir / "model.gguf") << nlohmann::json{{"completion", {{"status", 200}, {"pieces", pieces}}}}.dump();

  config::InferenceConfig settings;
  settings.enabled = true;
  settings.binary_path = server;
  settings.model_path = dir / "model.gguf";
  inference::DevicePerfState perf;
  inference::LazyBackendOptions options;
  options.read_settings = [settings]() -> std::optional<config::InferenceConfig> { return settings; };
  options.perf = &perf;
  options.recommend = [](bool) { return hardware::ModelRecommendation{}; };
  options.health_monitor = false;
  auto slot = inference::LazyBackend::create(std::move(options));
  if (auto started = slot->get_or_start(); !started) {
    std::fprintf(stderr, "the stand-in server did not start: %s\n", started.error().message.c_str());
    return 1;
  }
  Watch watch;
  shell::HeadlessShell shell(watch);
  if (!shell.create_window({.label = "main", .url = "/"})) return 1;

  std::vector<double> ms;
  for (int run = 0; run < 200; ++run) {
    {
      std::lock_guard lock(watch.mutex);
      watch.pieces = 0;
      watch.done_at.reset();
    }
    std::thread answer([&] {
      if (!answers::ask_stream({{"user", "count"}}, *slot, shell)) std::abort();
    });
    Clock::time_point cancelled;
    {
      std::unique_lock lock(watch.mutex);
      watch.changed.wait(lock, [&] { return watch.pieces >= 50; });
      cancelled = Clock::now();
      inference::inference_cancel_requested().request();
      watch.changed.wait(lock, [&] { return watch.done_at.has_value(); });
      ms.push_back(std::chrono::duration<double, std::milli>(*watch.done_at - cancelled).count());
    }
    answer.join();
  }
  slot->shutdown();
  std::ranges::sort(ms);
  std::printf("cancel to final piece, one piece every 5 ms, cancel after 50 pieces (200 runs):\n");
  std::printf("  p50 %7.3f ms  p99 %7.3f ms  (baseline: the 5 ms interval)\n", ms[ms.size() / 2],
              ms[ms.size() * 99 / 100]);
  return 0;
}

}  // namespace

int main(int, char** argv) {
  base::release_large_buffers_to_system();  // as the program does at start
  no_record_figure();
  const std::filesystem::path self = std::filesystem::canonical(argv[0]);
  const auto dir = std::filesystem::temp_directory_path() / ("answers-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const int rc = cancel_figure(self.parent_path().parent_path() / "bin" / "fake_model_server", dir);
  std::filesystem::remove_all(dir);
  return rc;
}
