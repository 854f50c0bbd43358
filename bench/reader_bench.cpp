// The accessibility readers on the scripted fakes, without time budgets, each beside a floor
// measured in the same run on the same input:
//   (a) walk_elements + arrange_rows over 20,000 elements (text-bearing and container types,
//       rectangles on a 1920 x 1080 plane) — floor: a plain depth-first visit reading each
//       element's name through the same walker                                  — aim <= 4x
//   (b) arrange_rows of 5,000 items — floor: a stable sort of the same items     — aim <= 3x
//   (c) ia2_walk over 50,000 objects with repeated and contained labels — floor: a plain
//       visit of the same objects reading each one's text                        — aim <= 3x
// Prints the median time of each and the ratios. Usage: reader_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "capture/ia2/ia2_reader.h"
#include "capture/uia/arrange_rows.h"
#include "capture/uia/element_walk.h"
#include "capture/uia/walk_context.h"
#include "median_time.h"
#include "support/fake_accessibility.h"

namespace {

using vantlecor::test::FakeAccessibilityTree;
using vantlecor::test::FakeAccessibleSetup;
using vantlecor::test::FakeElementSetup;
namespace platform = vantlecor::platform;
namespace uia = vantlecor::capture::uia;
namespace ia2 = vantlecor::capture::ia2;

constexpr platform::WindowId kBenchWindow = 0x10;
constexpr vantlecor::capture::WalkLimits kBenchNoBudget{std::chrono::hours(1), 64, 4294967295u};

FakeElementSetup bench_element(std::mt19937& rng, int index) {
  // One element in four carries text; the others are containers.
  const platform::ControlType types[] = {platform::ControlType::Text, platform::ControlType::Group,
                                         platform::ControlType::Pane, platform::ControlType::Custom};
  FakeElementSetup setup;
  setup.properties[platform::Property::ControlType] = static_cast<std::int32_t>(types[index % 4]);
  const auto left = static_cast<std::int32_t>(rng() % 1800);
  const auto top = static_cast<std::int32_t>(rng() % 1060);
  setup.properties[platform::Property::BoundingRectangle] = platform::ScreenRect{left, top, left + 120, top + 20};
  setup.properties[platform::Property::Name] = std::string("w").append(std::to_string(index % 1000));
  return setup;
}

// 20,000 elements: a root, 20 panes, 50 groups in each, 19 leaves in each group.
void bench_build_tree(FakeAccessibilityTree& tree) {
  std::mt19937 rng(37);
  int index = 1;
  const auto root = tree.add_root(kBenchWindow, bench_element(rng, 1));
  for (int pane = 0; pane < 20; ++pane) {
    const auto p = tree.add_element(root, bench_element(rng, 2));
    for (int group = 0; group < 50; ++group) {
      const auto g = tree.add_element(p, bench_element(rng, 3));
      for (int leaf = 0; leaf < 19; ++leaf) tree.add_element(g, bench_element(rng, ++index));
    }
  }
}

std::size_t bench_plain_visit(platform::TreeWalker& walker, const platform::ElementRef& element,
                              const platform::CacheRequest& cache) {
  std::size_t bytes = 0;
  if (auto name = element->cached(platform::Property::Name)) {
    if (const auto* s = std::get_if<std::string>(&*name)) bytes += s->size();
  }
  auto child = walker.first_child(element, &cache);
  while (child && *child) {
    const platform::ElementRef current = **child;
    bytes += bench_plain_visit(walker, current, cache);
    child = walker.next_sibling(current, &cache);
  }
  return bytes;
}

std::vector<uia::WalkItem> bench_items(std::size_t count) {
  std::mt19937 rng(5000);
  std::vector<uia::WalkItem> items;
  for (std::size_t i = 0; i < count; ++i) {
    const auto left = static_cast<std::int32_t>(rng() % 1800);
    const auto top = static_cast<std::int32_t>(rng() % 1060);
    items.push_back({std::string("item ").append(std::to_string(i % 700)), left, top, left + 100, top + 18});
  }
  return items;
}

FakeAccessibleSetup bench_text(std::string text) {
  FakeAccessibleSetup setup;
  setup.text = std::move(text);
  return setup;
}

// 50,000 objects: 9,999 message rows whose text is the whole line, each with four children
// that repeat parts of it or the labels every row shows, and four more objects on the root.
void bench_build_page(FakeAccessibilityTree& tree) {
  const auto root = tree.add_accessible_root(kBenchWindow, {});
  for (int row = 0; row < 9999; ++row) {
    const std::string message = std::string("note ").append(std::to_string(row));
    const auto r = tree.add_accessible(root, bench_text(std::string("Ada wrote: ").append(message)));
    tree.add_accessible(r, bench_text(message));
    tree.add_accessible(r, bench_text("Ada"));
    tree.add_accessible(r, bench_text("Reply"));
    tree.add_accessible(r, bench_text("Like"));
  }
  for (int extra = 0; extra < 4; ++extra) tree.add_accessible(root, bench_text("footer"));
}

std::size_t bench_plain_objects(platform::AccessibleObject& object) {
  std::size_t bytes = 0;
  if (auto text = object.text()) {
    bytes += text->size();
  } else if (auto name = object.name()) {
    bytes += name->size();
  }
  const auto count = object.child_count();
  for (std::int32_t n = 1; count && n <= *count; ++n) {
    if (auto child = object.child(n); child && *child && **child) bytes += bench_plain_objects(***child);
  }
  return bytes;
}

}  // namespace

int main() {
  std::size_t sink = 0;

  vantlecor::base::ManualClock clock;  // never moves: no budget runs out
  FakeAccessibilityTree tree(&clock);
  bench_build_tree(tree);
  auto walker = *tree.content_view_walker();
  const auto cache = *uia::build_walk_cache_request(tree);
  const auto root = *tree.element_from_window(kBenchWindow);
  std::size_t walked_nodes = 0;
  const double walk_us = bench_median_us(9, [&] {
    auto result =
        uia::walk_elements(*walker, root, cache,
                           {vantlecor::capture::kWholePlane, clock.steady_now(), kBenchNoBudget, std::nullopt}, clock);
    walked_nodes = result.nodes;
    sink += uia::arrange_rows(std::move(result.items)).size();
  });
  const double visit_us = bench_median_us(9, [&] { sink += bench_plain_visit(*walker, root, cache); });
  std::printf("(a) walk + arrange of %zu elements: %.0f us; plain visit %.0f us; %.2fx (aim <= 4x): %s\n", walked_nodes,
              walk_us, visit_us, walk_us / visit_us, walk_us <= 4 * visit_us ? "met" : "MISSED");

  const auto items = bench_items(5000);
  const double arrange_us = bench_median_us(51, [&] { sink += uia::arrange_rows(items).size(); });
  const double sort_us = bench_median_us(51, [&] {
    auto copy = items;
    std::ranges::stable_sort(copy, [](const uia::WalkItem& a, const uia::WalkItem& b) {
      return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    sink += copy.front().text.size();
  });
  std::printf("(b) arrange_rows of 5000 items: %.0f us; stable sort %.0f us; %.2fx (aim <= 3x): %s\n", arrange_us,
              sort_us, arrange_us / sort_us, arrange_us <= 3 * sort_us ? "met" : "MISSED");

  FakeAccessibilityTree page(&clock);
  bench_build_page(page);
  const auto client = *page.accessible_object_from_window(kBenchWindow);
  std::uint32_t objects = 0;
  const double ia2_us = bench_median_us(9, [&] {
    ia2::Ia2WalkState state;
    state.start = clock.steady_now();
    ia2::ia2_walk(*client, state, 0, clock);
    objects = state.nodes;
    sink += state.text.size();
  });
  const double objects_us = bench_median_us(9, [&] { sink += bench_plain_objects(*client); });
  std::printf("(c) ia2_walk over %u objects: %.0f us; plain visit %.0f us; %.2fx (aim <= 3x): %s\n", objects, ia2_us,
              objects_us, ia2_us / objects_us, ia2_us <= 3 * objects_us ? "met" : "MISSED");
  if (sink == 42) std::printf(" ");
  return 0;
}
