// The capture loop's bookkeeping, each figure beside a floor measured in the same run: a plain
// SHA-256 of the same text.
//   (a) change detection (clock times masked, hashed, dedup) of 4 KiB and 32 KiB capture texts
//       full of clock times                                             — aim <= 3x floor
//   (b) one tick's guard operations and tracker calls with 1,000 applications and 5,000
//       titles in the maps                                              — aim <= 1x floor of 4 KiB
//   (c) a simulated day (10 s ticks, 2,000 titles, 300 applications): resident size of the
//       guard and the tracker every simulated hour, flat after the first 10 minutes, and the
//       capture channel never above 100 items
// Usage: capture_loop_bench
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/hash.h"
#include "capture_loop/circuit_breaker.h"
#include "capture_loop/focus.h"
#include "median_time.h"
#include "storage/clock_times.h"
#include "storage_sink/captured_item.h"

namespace {

using vantlecor::capture::CaptureDepth;
using vantlecor::capture_loop::CaptureGuard;
using vantlecor::capture_loop::FocusTracker;
using vantlecor::capture_loop::Now;
using vantlecor::storage::ContentItem;
using Clock = std::chrono::steady_clock;

// Chat or mail rows, each with a time or two, as a window's text shows them.
std::string bench_capture_text(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const char* const words[] = {"meeting", "review", "budget", "draft", "shipped", "notes", "update", "status"};
  std::string out;
  while (out.size() < size) {
    out += std::to_string(rng() % 24) + ":" + std::to_string(10 + rng() % 50) + (rng() % 3 == 0 ? " PM" : "") + "  " +
           words[rng() % 8] + " " + words[rng() % 8] + " sent at " + std::to_string(rng() % 12 + 1) + ":" +
           std::to_string(10 + rng() % 50) + ":" + std::to_string(10 + rng() % 50) + " #" +
           std::to_string(rng() % 100000) + "\n";
  }
  out.resize(size);
  return out;
}

std::size_t bench_resident_kib() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

double bench_floor_us(const std::string& text, int rounds) {
  std::size_t sink = 0;
  const double us = bench_median_us(rounds, [&] { sink += vantlecor::base::sha256(text)[0]; });
  if (sink == 42) std::printf(" ");
  return us;
}

// (a): the loop's change detection of one item; the title is new each time, so every call
// records (the dearer path).
double bench_change_detection(const char* label, std::size_t size, int rounds) {
  const std::string text = bench_capture_text(size, 7);
  const double floor = bench_floor_us(text, rounds);
  CaptureGuard guard;
  ContentItem item;
  item.text_content = text;
  int n = 0;
  const auto now = Clock::now();
  std::size_t sink = 0;
  const double us = bench_median_us(rounds, [&] {
    item.title = "window " + std::to_string(++n % 64);
    sink += guard.dedup(item, false, now);
  });
  const double mask_us = bench_median_us(rounds, [&] { sink += vantlecor::storage::mask_clock_times(text).size(); });
  std::printf("(a) %-28s detect %8.1f us (masking alone %8.1f us)  floor %8.1f us  ratio %5.2fx  (aim <= 3x)\n", label,
              us, mask_us, floor, us / floor);
  if (sink == 424242) std::printf(" ");
  return us / floor;
}

// (b): maps filled as a long run fills them, then one tick's calls.
double bench_tick_bookkeeping(int rounds) {
  const double floor = bench_floor_us(bench_capture_text(4096, 3), rounds);
  CaptureGuard guard;
  FocusTracker tracker;
  const auto t0 = Clock::now() + std::chrono::hours(1);
  std::vector<std::string> apps;
  for (int i = 0; i < 1000; ++i) apps.push_back("app" + std::to_string(i) + ".exe");
  ContentItem item;
  item.text_content = "short text of a window at 10:41";
  for (int i = 0; i < 5000; ++i) {
    item.title = "title " + std::to_string(i);
    (void)guard.dedup(item, false, t0);
  }
  for (int i = 0; i < 1000; ++i) {
    guard.note_attempt(apps[i], t0);
    guard.record_outcome(apps[i], CaptureDepth::Full, false, 100 + i, false, t0);
  }
  std::mt19937 rng(5);
  auto now = t0;
  std::size_t sink = 0;
  const double us = bench_median_us(rounds, [&] {
    now += std::chrono::milliseconds(10);
    const std::string& app = apps[rng() % apps.size()];
    guard.prune_suppressions(now);
    sink += guard.skeleton_hopeless(app);
    sink += guard.circuit_breaker_remaining(app, now).has_value();
    sink += guard.cooldown_remaining(app, now).has_value();
    guard.note_attempt(app, now);
    guard.record_outcome(app, CaptureDepth::Full, false, 300, false, now);
    item.title = "title " + std::to_string(rng() % 5000);
    sink += vantlecor::capture_loop::redaction_clean(item);
    sink += guard.dedup(item, false, now);
    guard.dedup_expire(now);
    const Now both{std::chrono::system_clock::now(), now};
    sink += tracker.note_foreground(app, *item.title, both, 0).has_value();
    sink += tracker.heartbeat(now, 0).has_value();
    sink += tracker.note_domain(app, "example.com", both, 0).has_value();
  });
  std::printf(
      "(b) one tick, 1000 apps / 5000 titles bookkeeping %8.2f us  floor(4 KiB) %8.2f us  ratio %5.2fx  "
      "(aim <= 1x)\n",
      us, floor, us / floor);
  if (sink == 424242) std::printf(" ");
  return us / floor;
}

// (c): a day of 10 s ticks on a virtual clock.
bool bench_simulated_day() {
  CaptureGuard guard;
  FocusTracker tracker;
  vantlecor::storage_sink::CaptureChannel channel(vantlecor::storage_sink::kCaptureChannelCapacity);
  std::mt19937 rng(11);
  const auto start = Clock::now();
  const auto wall = std::chrono::system_clock::now();
  std::vector<std::string> apps;
  std::vector<std::string> titles;
  for (int i = 0; i < 300; ++i) apps.push_back("app" + std::to_string(i));
  for (int i = 0; i < 2000; ++i) titles.push_back("document " + std::to_string(i) + " — editor");
  std::size_t max_channel = 0;
  std::size_t at_ten_minutes = 0;
  std::size_t peak_after = 0;
  std::printf("(c) hour  resident KiB\n");
  for (int tick = 0; tick <= 24 * 360; ++tick) {
    const auto now = start + std::chrono::seconds(10 * tick);
    const Now both{wall + std::chrono::seconds(10 * tick), now};
    const std::string& app = apps[rng() % apps.size()];
    const std::string& title = titles[rng() % titles.size()];
    guard.prune_suppressions(now);
    if (!guard.skeleton_hopeless(app) && !guard.cooldown_remaining(app, now)) {
      guard.note_attempt(app, now);
      guard.record_outcome(app, CaptureDepth::Full, rng() % 500 == 0, 200 + rng() % 2000, rng() % 2 == 0, now);
      ContentItem item;
      item.title = title;
      item.app_name = app;
      item.text_content =
          "body of " + title + " at " + std::to_string(tick % 24) + ":" + std::to_string(10 + tick % 50);
      if (!guard.dedup(item, false, now)) (void)channel.try_send({std::move(item), "user"});
    }
    guard.dedup_expire(now);
    if (tick % 2 == 0) (void)tracker.note_foreground(app, title, both, 0);
    if (tick % 3 == 0) (void)tracker.heartbeat(now, 0);
    max_channel = std::max(max_channel, channel.size());
    while (channel.size() > static_cast<std::size_t>(rng() % 8))
      (void)channel.try_recv();  // the sink, keeping up unevenly
    if (tick == 60) at_ten_minutes = bench_resident_kib();
    if (tick > 60) peak_after = std::max(peak_after, bench_resident_kib());
    if (tick % 360 == 0) std::printf("    %4d  %8zu\n", tick / 360, bench_resident_kib());
  }
  const bool flat = peak_after <= at_ten_minutes + 512;  // within half a MiB of the 10-minute size
  std::printf(
      "(c) resident at 10 min %zu KiB, peak after %zu KiB: %s; dedup records %zu, channel max %zu (aim <= 100)\n",
      at_ten_minutes, peak_after, flat ? "flat" : "GROWING", guard.dedup_size(), max_channel);
  return flat && max_channel <= 100;
}

}  // namespace

int main() {
  const double a4 = bench_change_detection("4 KiB capture text", 4096, 2000);
  const double a32 = bench_change_detection("32 KiB capture text", 32 * 1024, 400);
  const double b = bench_tick_bookkeeping(20000);
  const bool c = bench_simulated_day();
  const bool ok = a4 <= 3 && a32 <= 3 && b <= 1 && c;
  std::printf("%s\n", ok ? "all aims met" : "an aim was missed");
  return 0;
}
