// The search and backlog tools of the agent, each against its floor measured in the same run:
// - search_screen_captures with limit 25 over 20,000 embedded screen captures, against
//   retrieve_local_hybrid and inference_run_blocking alone on the same query and filter.
//   Aim: at most 1.3x (the application filter, the excerpts and the JSON).
// - list_unresolved_threads with limit 50 over 10,000 threads, against the store's query alone.
//   Aim: at most 1.2x.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "agent/tools/list_unresolved_threads.h"
#include "agent/tools/search_screen_captures.h"
#include "base/json.h"
#include "base/time.h"
#include "retrieval/hybrid.h"
#include "retrieval/source_texts.h"
#include "storage/attention.h"
#include "storage/database.h"
#include "support/concept_embedder.h"
#include "support/tool_vault.h"
#include "tool_floor.h"

namespace {

using namespace vantlecor;
using namespace std::chrono_literals;

constexpr int kRounds = 31;
constexpr int kCaptures = 20'000;
constexpr int kThreads = 10'000;

// 20,000 captures of 40 to 300 words over the last 60 days, each in 1 or 2 embedded chunks.
void seed_captures(storage::Storage& store, test::ConceptEmbedder& embedder, base::SystemTime now) {
  std::mt19937 rng(79);
  constexpr const char* kWords[] = {"budget", "invoice", "roadmap", "hiring", "flight", "hotel", "contract",
                                    "review", "design",  "meeting", "launch", "salary", "laptop", "doctor",
                                    "plan",   "notes",   "draft",   "team",   "client", "report"};
  constexpr const char* kApps[] = {"Code", "firefox-esr", "Slack", "thunderbird", "libreoffice", "VSCode"};
  for (int i = 0; i < kCaptures; ++i) {
    std::string text;
    const int words = 40 + static_cast<int>(rng() % 260);
    for (int w = 0; w < words; ++w) {
      text += kWords[rng() % std::size(kWords)];
      text += w % 12 == 11 ? ". " : " ";
    }
    const std::size_t half = text.size() / 2;
    std::vector<std::string> chunks = {text.substr(0, half + 40)};
    if (rng() % 2 == 0) chunks.push_back(text.substr(half));
    must(test::seed_item(store,
                         {.source_type = "ScreenCapture",
                          .source_id = fmt::format("cap-{:05}", i),
                          .timestamp = base::format_rfc3339(now - std::chrono::seconds(rng() % (60u * 86'400u)),
                                                            base::Fraction::None, base::Zone::Colon),
                          .app_name = i % 9 == 0 ? std::nullopt : std::optional<std::string>(kApps[rng() % 6]),
                          .title = fmt::format("Window {}", i),
                          .text = std::move(text),
                          .chunks = std::move(chunks)},
                         &embedder),
         "seed capture");
  }
}

void seed_threads(storage::Storage& store, base::SystemTime now) {
  std::mt19937 rng(80);
  for (int i = 0; i < kThreads; ++i) {
    const bool timed = i % 10 != 0;
    must(test::seed_thread(
             store, {.server_thread_id = fmt::format("th-{:05}", i),
                     .channel_type = i % 3 == 0 ? "slack" : "email",
                     .subject = fmt::format("Thread {}", i),
                     .last_message_at = timed ? std::optional<std::string>(base::format_rfc3339(
                                                    now - std::chrono::seconds(rng() % (90u * 86'400u)),
                                                    base::Fraction::None, base::Zone::Colon))
                                              : std::nullopt,
                     .participant_emails_json = R"(["a@x.org","b@y.org"])",
                     .waiting_on_user = i % 4 != 0,
                     .resolved = i % 7 == 0}),
         "seed thread");
  }
}

void run(const agent::AgentTool& tool, const base::Json& arguments, const agent::ToolContext& context) {
  auto result = tool.run(arguments, context);
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", std::string(tool.name()).c_str(), result.error().text().c_str());
    std::exit(1);
  }
}

// Screen capture search against the retrieval and the one text load alone.
void search_bench(const agent::ToolContext& context) {
  const std::string query = "budget review";
  const auto search = agent::tools::search_screen_captures_tool();
  const base::Json search_arguments{{"query", query}, {"limit", 25}};
  storage::SearchFilter filter;
  filter.source_types = std::vector<std::string>{"ScreenCapture"};
  const retrieval::HybridSources sources{.storage = context.storage, .embedder = context.embedder};
  std::size_t hits = 0;
  const auto search_floor = [&] {
    const auto found = retrieval::retrieve_local_hybrid(sources, query, query, &filter, 25, 25);
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const auto& hit : found) {
      if (seen.insert(hit.id).second) ids.push_back(hit.id);
    }
    hits = retrieval::inference_run_blocking(ids, context.storage).size();
  };
  run(*search, search_arguments, context);
  search_floor();
  std::printf("search_screen_captures: %zu hits with texts\n", hits);
  const auto [tool_us, floor_us] =
      interleaved_medians_us(kRounds, [&] { run(*search, search_arguments, context); }, search_floor);
  report("search_screen_captures", tool_us, floor_us, 1.3);
}

}  // namespace

// "agent_tools_bench threads" measures the thread list alone.
int main(int argc, char** argv) {
  const bool threads_only = argc > 1 && std::string_view(argv[1]) == "threads";
  const auto dir = std::filesystem::temp_directory_path() / "vantlecor-agent-tools-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto vault = test::open_tool_vault(dir / "vault.db");
  must(vault, "open vault");
  storage::Storage& store = **vault;
  auto embedder = std::make_shared<test::ConceptEmbedder>();
  const base::SystemTime now = base::real_clock().now();
  const auto seed_start = std::chrono::steady_clock::now();
  if (!threads_only) seed_captures(store, *embedder, now);
  seed_threads(store, now);
  std::printf("seeded %d captures and %d threads in %.1f s\n", threads_only ? 0 : kCaptures, kThreads,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - seed_start).count());

  agent::ToolContext context;
  context.storage = *vault;
  context.embedder = embedder;

  if (!threads_only) search_bench(context);

  // The unresolved threads against the store's query alone.
  const auto threads = agent::tools::list_unresolved_threads_tool();
  const base::Json thread_arguments{{"limit", 50}};
  const auto threads_floor = [&] { must(storage::list_unresolved_threads(store, 50), "floor"); };
  run(*threads, thread_arguments, context);
  threads_floor();
  {
    const auto [tool_us, floor_us] =
        interleaved_medians_us(kRounds, [&] { run(*threads, thread_arguments, context); }, threads_floor);
    report("list_unresolved_threads", tool_us, floor_us, 1.2);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
