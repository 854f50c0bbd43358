// The agent's vault read tools, each figure against its floor measured in the same run:
// - tool overhead: a typical call of each of the twelve tools on a seeded vault (50,000
//   messages, 2,000 people with aliases, 5,000 notes, 10,000 calendar events, 20,000 focus
//   sessions, 3,000 memories, all written through the store's writers) against the same call
//   of its storage operation alone. Aim: at most 1.3x (argument decoding, JSON, local times).
// - sign-in gate: one check over 256 KiB of OCR text against a single scan of the URL pattern
//   over the same text. Aim: at most 1.2x.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/read_tools.h"
#include "base/json.h"
#include "base/local_time.h"
#include "base/time.h"
#include "capture/privacy/address.h"
#include "capture/privacy/auth_domain.h"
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
#include "support/tool_vault.h"
#include "tool_floor.h"

namespace {

using namespace vantlecor;
using namespace std::chrono_literals;

constexpr int kRounds = 31;

void tool_overhead() {
  const auto dir = std::filesystem::temp_directory_path() / "vantlecor-tools-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto vault = test::open_tool_vault(dir / "vault.db");
  must(vault, "open vault");
  storage::Storage& store = **vault;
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
  context.storage = *vault;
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

}  // namespace

// "tools_bench gate" measures the sign-in gate alone.
int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != "gate") tool_overhead();
  sign_in_gate();
  return 0;
}
