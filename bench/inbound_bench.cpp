// The inline cost of one capture in the inbound pipeline, beside a floor measured in the same
// run, and the history's memory under many large windows.
//   (a) one capture of a 32 KiB window whose text changes by a small tail each time: category,
//       delta, history update, a two-pattern prefilter and de-duplication — aim <= 3x floor, the
//       floor being a memcmp of the previous and current text plus one SHA-256 of the new part
//   (b) 1,024 windows of 1 MiB each: the history's text stays within its byte cap; the peak
//       resident memory is reported
// Usage: inbound_bench
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/hash.h"
#include "base/regex.h"
#include "inbound/pipeline.h"
#include "median_time.h"

namespace {

using namespace vantlecor;

struct TwoPatternPrefilter final : inbound::DetectorPrefilter {
  base::Regex todo{"bench todo", R"((?i)\b(?:todo|due|deadline|remind me)\b)"};
  base::Regex fact{"bench fact", R"((?i)\b(?:married|works at|sister|brother)\b)"};
  std::vector<inbound::DetectorHit> prefilter_match(const inbound::DetectorContext&, std::string_view text) override {
    std::vector<inbound::DetectorHit> hits;
    if (todo.search(text)) hits.push_back({"actionable_item", "k", "t"});
    if (fact.search(text)) hits.push_back({"relationship_fact", "k", "t"});
    return hits;
  }
};

std::string bench_window_text(std::size_t size) {
  std::mt19937 rng(7);
  const char* const words[] = {"status", "review", "customer", "planning", "budget", "notes", "weekly", "draft"};
  std::string out;
  while (out.size() < size) {
    out += words[rng() % std::size(words)];
    out += rng() % 9 == 0 ? "\n" : " ";
  }
  out.resize(size);
  return out;
}

// A small tail that differs every round, with a detector word in it.
std::string bench_tail(int round) { return "\n" + std::to_string(round) + " todo: send the deck by Friday"; }

std::size_t bench_status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stoul(line.substr(std::strlen(key)));
  }
  return 0;
}

}  // namespace

int main() {
  constexpr int kRounds = 4001;
  const std::string base_text = bench_window_text(32 * 1024);

  inbound::InboundPipeline pipeline;
  pipeline.handles.detectors = std::make_shared<TwoPatternPrefilter>();
  inbound::CaptureForIngest capture;
  capture.app_name = "thunderbird.exe";
  capture.window_title = "Inbox";
  std::vector<std::string> texts;
  for (int i = 0; i < kRounds + 1; ++i) texts.push_back(base_text + bench_tail(i));
  capture.text = texts[0];
  inbound::inbound_ingest_capture(pipeline, capture);
  int round = 0;
  const double capture_us = bench_median_us(kRounds, [&] {
    capture.text = texts[static_cast<std::size_t>(++round)];  // a view: the harness copies nothing
    inbound::inbound_ingest_capture(pipeline, capture);
  });

  std::size_t sink = 0;
  int floor_round = 0;
  const double floor_us = bench_median_us(kRounds, [&] {
    const std::string& previous = texts[static_cast<std::size_t>(floor_round)];
    const std::string& current = texts[static_cast<std::size_t>(++floor_round)];
    sink += static_cast<std::size_t>(std::memcmp(previous.data(), current.data(), previous.size()) != 0);
    sink += base::sha256(std::string_view(current).substr(base_text.size()))[0];
  });
  if (sink == 42) std::printf(" ");
  std::printf("(a) one capture, 32 KiB window, small tail: %.2f us (floor %.2f us, ratio %.2fx, aim <= 3x)\n",
              capture_us, floor_us, capture_us / floor_us);
  texts.clear();
  texts.shrink_to_fit();
  const std::size_t resident_before_kib = bench_status_kib("VmRSS:");

  // (b) 1,024 windows of 1 MiB: everything past 64 MiB is evicted.
  inbound::InboundPipeline many;
  std::string text = bench_window_text(1024 * 1024);
  inbound::CaptureForIngest big;
  big.app_name = "code";
  for (int i = 0; i < 1024; ++i) {
    const std::string title = "window " + std::to_string(i);
    text.back() = static_cast<char>('a' + i % 26);
    big.window_title = title;
    big.text = text;
    inbound::inbound_ingest_capture(many, big);
  }
  const auto history = many.history.lock();
  std::printf(
      "(b) 1,024 windows of 1 MiB: history %zu entries, %.1f MiB of text (cap %zu MiB); resident %zu MiB before, "
      "%zu MiB after; peak resident of the run %zu MiB\n",
      history->size(), static_cast<double>(history->text_bytes()) / (1024.0 * 1024.0),
      inbound::TextDeltaHistory::kMaxBytes >> 20, resident_before_kib / 1024, bench_status_kib("VmRSS:") / 1024,
      bench_status_kib("VmHWM:") / 1024);
  return 0;
}
