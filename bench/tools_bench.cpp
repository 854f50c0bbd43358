// The agent's vault read tools, each figure against its floor measured in the same run:
// - tool overhead: a typical call of each of the twelve tools on a seeded vault (50,000
//   messages, 2,000 people with aliases, 5,000 notes, 10,000 calendar events, 20,000 focus
//   sessions, 3,000 memories, all written through the store's writers) against the same call
//   of its storage operation alone. Aim: at most 1.3x (argument decoding, JSON, local times).
// - sign-in gate: one check over 256 KiB of OCR text against a single scan of the URL pattern
//   over the same text. Aim: at most 1.2x.
// - document search: search_documents on a vault of 2,000 indexed documents (5 to 60 KiB of
//   text each, chunked and embedded by the tests' concept model) against retrieve_local_hybrid
//   alone with the same filter and limit, for two keyword queries and a synonym the vector side
//   alone finds. Aim: at most 1.5x (the one text-loading job and the excerpts).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/read_tools.h"
#include "agent/tools/search_documents.h"
#include "base/json.h"
#include "base/local_time.h"
#include "base/time.h"
#include "capture/privacy/address.h"
#include "capture/privacy/auth_domain.h"
#include "retrieval/hybrid.h"
#include "storage/activity_records.h"
#include "storage/assistant_notes.h"
#include "storage/briefs.h"
#include "storage/calendar_events.h"
#include "storage/channel_messages.h"
#include "storage/commitments.h"
#include "storage/contact_lookups.h"
#include "storage/contact_recall.h"
#include "storage/content_items.h"
#include "storage/database.h"
#include "storage/memory_search.h"
#include "storage/stats.h"
#include "support/concept_embedder.h"
#include "support/tool_vault.h"
#include "tool_floor.h"

namespace {

using namespace vantlecor;
using namespace std::chrono_literals;

constexpr int kRounds = 31;

// A fresh vault in the temporary folder `dir`, removed first if a former run left it.
std::shared_ptr<storage::Storage> fresh_vault(const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto vault = test::open_tool_vault(dir / "vault.db");
  must(vault, "open vault");
  return *vault;
}

void tool_overhead() {
  const auto dir = std::filesystem::temp_directory_path() / "vantlecor-tools-bench";
  const auto vault = fresh_vault(dir);
  storage::Storage& store = *vault;
  const base::SystemTime now = base::real_clock().now();
  const auto seed_start = std::chrono::steady_clock::now();
  must(test::seed_bulk_tool_vault(store, {}, now), "seed vault");
  for (int i = 0; i < 6; ++i)
    must(test::seed_brief(store, fmt::format("Brief {}", i), std::string(3000, 'b'), i == 0, true,
                          "2026-05-01T00:00:00Z"),
         "seed brief");
  std::printf("seeded in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - seed_start).count());

  base::ManualClock clock(now);
  agent::ToolContext context;
  context.storage = vault;
  context.clock = &clock;
  const auto utc = [](base::SystemTime t) { return base::format_rfc3339(t, base::Fraction::Auto, base::Zone::Colon); };
  const std::string moment = utc(now - 36h);
  const std::string person_id = "1";

  struct Pair {
    const char* tool;
    std::string arguments;
    std::function<void()> floor;
  };
  const std::vector<Pair> pairs = {
      {"search_messages", R"({"query":"budget"})",
       [&] { must(storage::search_channel_messages(store, "budget", {}, {}, {}, {}, 12), "floor"); }},
      {"search_contacts", R"({"query":"person 01"})",
       [&] { must(storage::search_contacts_by_name(store, "person 01", 8, clock), "floor"); }},
      {"search_episodic_summaries", R"({"query":"budget launch"})",
       [&] {
         must(storage::keyword_search_channel_memories(store, {"budget", "launch"}, false, {}, {}, 10), "floor");
       }},
      {"read_briefs", "{}", [&] { must(storage::enabled_briefs(store), "floor"); }},
      {"recall_about_contact", R"({"identity_id":)" + person_id + "}",
       [&] { must(storage::gather_contact_recall(store, 1, {}, 8, clock), "floor"); }},
      {"recall_about_user", R"({"topic_hint":"budget"})",
       [&] { must(storage::query_active_assistant_notes(store, std::string("budget"), 10), "floor"); }},
      {"list_open_commitments", "{}", [&] { must(storage::query_open_commitments(store, {}, 15), "floor"); }},
      {"activity_at", R"({"instant":")" + moment + "\"}",
       [&] { must(storage::activity_at_instant_lookup(store, moment, clock), "floor"); }},
      {"list_calendar", "{}",
       [&] { must(storage::query_calendar_events(store, utc(now - 12h), utc(now + 24h * 7), {}, 20), "floor"); }},
      {"recent_focus", "{}", [&] { must(storage::focus_time_by_app(store, utc(now - 24h), utc(now)), "floor"); }},
      {"list_recent_meetings", "{}",
       [&] { must(storage::list_recent_content_items(store, "MeetingTranscript", utc(now - 24h * 30), 10), "floor"); }},
      {"list_recent_documents", "{}",
       [&] { must(storage::list_recent_content_items(store, "Document", utc(now - 24h * 7), 15), "floor"); }},
  };
  std::map<std::string, std::shared_ptr<const agent::AgentTool>, std::less<>> tools;
  for (auto& tool : agent::tools::vault_read_tools()) tools.emplace(std::string(tool->name()), tool);
  std::printf("tool overhead (median of %d)\n", kRounds);
  for (const Pair& pair : pairs) {
    const auto& tool = *tools.at(pair.tool);
    const base::Json arguments = base::Json::parse(pair.arguments);
    const auto call = [&] {
      auto result = tool.run(arguments, context);
      if (!result) {
        std::fprintf(stderr, "%s: %s\n", pair.tool, result.error().text().c_str());
        std::exit(1);
      }
    };
    call();
    pair.floor();  // both warm
    const auto [tool_us, floor_us] = interleaved_medians_us(kRounds, call, pair.floor);
    report(pair.tool, tool_us, floor_us, 1.3);
  }
  std::filesystem::remove_all(dir);
}

// 256 KiB of screen text with an address every `spacing` bytes or so, none of them a sign-in page.
std::string ocr_text(std::size_t spacing) {
  std::string text;
  for (int i = 0; text.size() < 256 * 1024; ++i) {
    text += fmt::format("see https://intranet.example/page/{} ", i);
    if (i % 7 == 0) text += "and http://files.example/share?id=42 ";
    while (text.size() % spacing > 40) text += "more words of the remote screen to read ";
  }
  return text;
}

void sign_in_gate() {
  capture::privacy::SignInPageGate gate(capture::privacy::sign_in_rules());
  for (std::size_t spacing : {90u, 2048u}) {
    const std::string text = ocr_text(spacing);
    const capture::CaptureGateContext context{
        .page_text = text, .url = {}, .app_name = "remmina", .window_title = "Remote desktop", .text_from_ocr = true};
    std::size_t found = 0;
    const auto [gate_us, floor_us] = interleaved_medians_us(
        kRounds,
        [&] {
          if (gate.check(context)) std::exit(2);
        },
        [&] { found += capture::privacy::find_urls(text).size(); });
    std::printf("sign-in gate over %zu KiB of OCR text, %zu addresses\n", text.size() / 1024, found / kRounds);
    report("sign-in gate", gate_us, floor_us, 1.2);
  }
}

void document_search() {
  const auto dir = std::filesystem::temp_directory_path() / "vantlecor-tools-bench-documents";
  const auto vault = fresh_vault(dir);
  const auto seed_start = std::chrono::steady_clock::now();
  must(test::seed_bulk_documents(*vault, 2000, base::real_clock().now()), "seed documents");
  std::printf("seeded 2,000 documents in %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - seed_start).count());

  agent::ToolContext context;
  context.storage = vault;
  context.embedder = std::make_shared<test::ConceptEmbedder>();
  const retrieval::HybridSources sources{.storage = context.storage, .embedder = context.embedder};
  const auto tool = agent::tools::search_documents_tool();
  std::printf("document search (median of %d, limit 8)\n", kRounds);
  for (const char* query : {"budget invoice", "harbour contract review", "receipt"}) {
    const base::Json arguments{{"query", query}};
    const storage::SearchFilter filter{.source_types = std::vector<std::string>{"Document", "Brief"},
                                       .min_timestamp = std::nullopt,
                                       .max_timestamp = std::nullopt,
                                       .min_similarity = std::nullopt};
    const auto call = [&] {
      auto result = tool->run(arguments, context);
      if (!result || result->at("count") != 8) {
        std::fprintf(stderr, "search_documents: %s\n", result ? base::compact(*result).c_str() : result.error().text().c_str());
        std::exit(1);
      }
    };
    const auto floor = [&] {
      if (retrieval::retrieve_local_hybrid(sources, query, std::nullopt, &filter, 8, 8).size() != 8) std::exit(3);
    };
    call();
    floor();
    const auto [tool_us, floor_us] = interleaved_medians_us(kRounds, call, floor);
    report(fmt::format("search_documents '{}'", query).c_str(), tool_us, floor_us, 1.5);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

// "tools_bench gate" measures the sign-in gate alone, "tools_bench documents" the document
// search alone.
int main(int argc, char** argv) {
  const std::string_view only = argc < 2 ? std::string_view() : std::string_view(argv[1]);
  if (only.empty()) tool_overhead();
  if (only.empty() || only == "documents") document_search();
  if (only.empty() || only == "gate") sign_in_gate();
  return 0;
}
