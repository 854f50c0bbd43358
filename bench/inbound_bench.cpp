// The inline cost of one capture in the inbound pipeline, beside a floor measured in the same
// run, and the history's memory under many large windows.
//   (a) one capture of a 32 KiB window whose text changes by a small tail each time: category,
//       delta, history update, the detector registry's prefilter and de-duplication — aim <= 3x
//       floor, the floor being a memcmp of the previous and current text plus one SHA-256 of the
//       new part
//   (b) 1,024 windows of 1 MiB each: the history's text stays within its byte cap; the peak
//       resident memory is reported
//   (c) the registry's prefilter over a 32 KiB text, once with no hit and once with hits of
//       both text detectors — aim <= 4x floor, the floor being one search of a single-word
//       pattern over the same text
//   (d) 1,000 focus contexts (meeting and ordinary titles and addresses) through the
//       registry's focus evaluation — aim <= 3x floor, the floor being the ASCII lower-casing of
//       the same titles and addresses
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
#include "base/text.h"
#include "detector/registry.h"
#include "inbound/pipeline.h"
#include "median_time.h"

namespace {

using namespace vantlecor;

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
  pipeline.handles.detectors = std::make_shared<detector::DetectorRegistry>();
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

  // (c) the prefilter over a full 32 KiB text, without and with hits (at its end).
  {
    detector::DetectorRegistry registry;
    const detector::FocusContext context{"notes", "Notes", std::nullopt, false, false};
    const base::Regex word("bench word", "harbour");
    std::string quiet = bench_window_text(32 * 1024);
    std::string hits = quiet;
    hits.replace(hits.size() - 64, 64, " my colleague works at the port; the invoice is due tomorrow.     ");
    for (std::string* text : {&quiet, &hits}) {
      int n = 0;
      const double match_us = bench_median_us(1001, [&] {
        // A fresh text each round, so the 1800-second window lets every hit through.
        std::snprintf(text->data(), 9, "%08d", n++);
        (*text)[8] = ' ';
        sink += registry.detector_prefilter_match(context, *text)->size();
      });
      const double word_us = bench_median_us(1001, [&] { sink += word.search(*text); });
      std::printf("(c) prefilter, 32 KiB, %s: %.2f us (floor %.2f us, ratio %.2fx, aim <= 4x)\n",
                  text == &quiet ? "no hit" : "hits of both detectors", match_us, word_us, match_us / word_us);
    }
  }

  // (d) 1,000 focus contexts, a quarter of them meetings.
  {
    detector::DetectorRegistry registry;
    std::vector<detector::FocusContext> contexts;
    for (int i = 0; i < 1000; ++i) {
      detector::FocusContext c;
      switch (i % 4) {
        case 0: c = {"zoom.exe", "Zoom Meeting " + std::to_string(i), std::nullopt, false, false}; break;
        case 1:
          c = {"chrome.exe", "Weekly planning - Docs", "https://docs.example.com/d/" + std::to_string(i), false, false};
          break;
        case 2:
          c = {"msedge.exe", "Meet", "https://meet.google.com/abc-defg-hi" + std::string(1, 'a' + i % 26), false,
               false};
          break;
        default: c = {"Code.exe", "main.cpp - project " + std::to_string(i), std::nullopt, false, false}; break;
      }
      contexts.push_back(std::move(c));
    }
    const double focus_us = bench_median_us(101, [&] {
      for (const auto& c : contexts) sink += registry.evaluate_focus(c)->size();
    });
    const double lower_us = bench_median_us(101, [&] {
      for (const auto& c : contexts) {
        sink += base::ascii_lower(c.title).size() + base::ascii_lower(c.app).size();
        if (c.url) sink += base::ascii_lower(*c.url).size();
      }
    });
    std::printf("(d) 1,000 focus contexts: %.2f us (floor %.2f us, ratio %.2fx, aim <= 3x)\n", focus_us, lower_us,
                focus_us / lower_us);
  }
  if (sink == 42) std::printf(" ");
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
