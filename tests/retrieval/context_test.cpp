// A planned question's sources on a real vault: arming (with and without the gate), the limit
// asked of retrieval, the recap backbone, the exact timeline answers and what blocks them,
// provenance notes, personal facts ahead of everything, the schedule source for an empty
// upcoming day, and the timing line of every call.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "base/json.h"
#include "retrieval/context.h"
#include "support/scoped_time_zone.h"
#include "support/scripted_embedder.h"
#include "window_vault.h"

namespace vantlecor::retrieval {
namespace {

using window_test::Step;
using window_test::WindowVault;

constexpr const char* kYesterday = "2026-03-09T00:00:00+00:00";
constexpr const char* kToday = "2026-03-10T00:00:00+00:00";
constexpr const char* kMoment = "2026-03-09T14:30:00+00:00";
constexpr const char* kArmingLine =
    "activity arming: per-arm provenance (narrow-plan retirement review, design §8 step 8)";
constexpr const char* kTimingLine = "execute_rag_retrieval: retrieval phase timing";

// What the rerank was handed on the last call.
struct RerankSeen {
  std::mutex mutex;  // the rerank runs on a worker
  int calls = 0;
  std::uint32_t limit = 0;
  bool activity_cards = false;
};

// The vault the questions ask about, now being noon on Tuesday 2026-03-10 in UTC. Yesterday
// holds two activity cards (09:00 budget, 14:00 lease), two focus sessions in the afternoon, a
// message received and one sent about the lease, and two notes; a dentist's appointment lies
// two days ahead.
class Context : public ::testing::Test {
 protected:
  Context()
      : embedder([](std::string_view) -> base::Result<embedding::Vector> {
          return embedding::Vector{1.0f, 0.0f};
        }) {
    embedder.set_files_ready(false);
  }

  void seed() {
    v.card({.start = "2026-03-09T09:00:00Z",
            .end = "2026-03-09T11:00:00Z",
            .title = "Budget review",
            .salience = 80,
            .active_seconds = 3600,
            .app = "Excel"});
    v.card({.start = "2026-03-09T14:00:00Z",
            .end = "2026-03-09T16:00:00Z",
            .title = "Lease renewal draft",
            .salience = 60,
            .active_seconds = 5400,
            .app = "Word"});
    v.focus("Code.exe", "2026-03-09T14:05:00Z", 1800);
    v.focus("Mail", "2026-03-09T15:00:00Z", 600);
    message("msg-in", "inbound", "Ana Lima", "NULL", "Ana sent the lease renewal terms");
    message("msg-out", "outbound", "me", "'[\"Bo\"]'", "I replied about the lease deposit");
    v.item({.id = "doc-lease",
            .source_type = "Document",
            .timestamp = "2026-03-05T10:00:00Z",
            .title = "Lease agreement",
            .text = "Lease agreement for the flat"});
    note("Ana Lima is the landlord of the flat lease", "extracted");
    note("The user prefers mornings", "UserStated");
    v.event({.id = "dentist", .title = "Dentist", .start = "2026-03-12T09:30:00+00:00"});
  }

  void message(const std::string& id, const std::string& direction, const std::string& sender,
               const std::string& recipients_sql, const std::string& text) {
    v.item({.id = id,
            .source_type = "ChannelEmail",
            .source_id = id,
            .timestamp = "2026-03-09T10:00:00Z",
            .title = "Lease",
            .text = text});
    v.exec(
        fmt::format("INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at, "
                    "direction, sender_raw, recipients_json) VALUES ('{0}', '{0}', 'email', "
                    "'2026-03-09T10:00:00Z', '{1}', '{2}', {3})",
                    id, direction, sender, recipients_sql));
  }
  void note(const std::string& content, const std::string& source) {
    v.exec(
        fmt::format("INSERT INTO assistant_notes (server_note_id, content, category, source, status, "
                    "last_reinforced_at, created_at, updated_at) VALUES ('n{0}', '{1}', 'fact', '{2}', 'Active', "
                    "'2026-03-0{0}T00:00:00Z', '2026-02-01T00:00:00Z', 'x')",
                    ++notes, content, source));
  }

  RetrievalSources sources() {
    RetrievalSources s{.storage = v.shared_storage(),
                       .embedder = std::shared_ptr<embedding::TextEmbedder>(std::shared_ptr<void>(), &embedder),
                       .vector_index_available = +[] { return false; },
                       .pool = &pool,
                       .clock = &v.clock,
                       .steps = &v.steps};
    s.rerank = [this](std::string q, std::vector<RetrievalCandidate> c, RerankContext ctx, std::uint32_t limit) {
      {
        std::lock_guard lock(seen.mutex);
        ++seen.calls;
        seen.limit = limit;
        seen.activity_cards = std::ranges::any_of(c, [](const RetrievalCandidate& x) {
          return std::ranges::any_of(x.hits, [](const CandidateHit& h) { return h.retriever == "activity-cards"; });
        });
      }
      v.clock.advance(std::chrono::milliseconds(30));
      return rerank_stage(std::move(q), std::move(c), std::move(ctx), limit);
    };
    return s;
  }

  std::vector<ContextSource> ask(const PlannedQuery& planned, bool disable_timeline = false) {
    log.clear();
    return execute_rag_retrieval(std::nullopt, planned, sources(), false, disable_timeline);
  }

  static PlannedQuery question(std::string text, std::optional<plan::ResolvedSpan> window = std::nullopt) {
    PlannedQuery p;
    p.queries = {text};
    p.question = std::move(text);
    p.window = std::move(window);
    p.plan = plan::StructuredPlan::empty();
    return p;
  }

  // "phrase narrow_plan focus anchor" of the arming line, or "none".
  std::string arming() const {
    const auto line = log.find(kArmingLine);
    if (!line) return "none";
    return line->fields.at("phrase") + " " + line->fields.at("narrow_plan") + " " + line->fields.at("focus") + " " +
           line->fields.at("anchor");
  }

  // The timing line: its milliseconds as given, the total their sum, and the count of sources.
  void expect_timing(std::size_t sources, long long multi, long long facts = 0) const {
    const auto line = log.find(kTimingLine);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, log::Level::Info);
    EXPECT_EQ(line->target, "vantlecor_desktop_lib::commands::inference");
    EXPECT_EQ(line->fields.at("multi_query_ms"), std::to_string(multi));
    EXPECT_EQ(line->fields.at("enrich_ms"), "0");
    EXPECT_EQ(line->fields.at("personal_facts_ms"), std::to_string(facts));
    EXPECT_EQ(line->fields.at("total_ms"), std::to_string(multi + facts));
    EXPECT_EQ(line->fields.at("source_count"), std::to_string(sources));
  }

  static std::vector<std::string> ids(const std::vector<ContextSource>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.content_item_id);
    return out;
  }
  static bool has(const std::vector<ContextSource>& list, std::string_view prefix) {
    return std::ranges::any_of(list, [&](const ContextSource& s) { return s.content_item_id.starts_with(prefix); });
  }
  static std::size_t facts_in(const std::vector<ContextSource>& list) {
    return static_cast<std::size_t>(
        std::ranges::count_if(list, [](const ContextSource& s) { return s.source_type == "PersonalFact"; }));
  }

  test::ScopedTimeZone zone{"UTC"};
  WindowVault v{"2026-03-10T12:00:00Z"};
  base::ThreadPool pool{2};
  test::ScriptedEmbedder embedder;
  RerankSeen seen;
  test::LogCapture log;
  int notes = 0;
};

TEST_F(Context, ARecapOfYesterdayIsArmedByItsPhraseAndLedByTheDaysCards) {
  seed();
  PlannedQuery p = question("What did I do yesterday?", plan::ResolvedSpan{kYesterday, kToday});
  p.recap = true;
  const auto result = ask(p);
  EXPECT_EQ(arming(), "true false false false");
  EXPECT_EQ(seen.limit, 40u);
  EXPECT_EQ(facts_in(result), 0u) << "a recap skips the personal facts";
  ASSERT_GE(result.size(), 2u);
  EXPECT_EQ(result[0].content_item_id, "activity-card:1");
  EXPECT_EQ(result[1].content_item_id, "activity-card:2");
  EXPECT_FALSE(has(result, "range:"));
  expect_timing(result.size(), 30);
}

TEST_F(Context, AWindowedTopicalQuestionLeavesArmingToTheGate) {
  seed();
  PlannedQuery p =
      question("emails about the lease in the past week", plan::ResolvedSpan{"2026-03-03T00:00:00+00:00", kToday});
  p.plan.data_types = {plan::DataType::Email};
  p.plan.focus = plan::PlanFocus::Topical;

  const auto result = ask(p);
  EXPECT_EQ(arming(), "false false false true") << "under 200 items the gate opens";
  EXPECT_TRUE(seen.activity_cards);
  EXPECT_EQ(seen.limit, 40u);
  // The facts come first: the note sharing "lease", then the stated one.
  ASSERT_GE(result.size(), 3u);
  EXPECT_EQ(ids(result)[0], "assistant_note:1");
  EXPECT_EQ(ids(result)[1], "assistant_note:2");
  const auto received = std::ranges::find(result, std::string("msg-in"), &ContextSource::content_item_id);
  ASSERT_NE(received, result.end());
  EXPECT_EQ(received->chunk_text,
            "(Provenance: a message the USER RECEIVED from Ana Lima — inbound, written by someone else.)\n"
            "Ana sent the lease renewal terms");
  const auto sent = std::ranges::find(result, std::string("msg-out"), &ContextSource::content_item_id);
  ASSERT_NE(sent, result.end());
  EXPECT_TRUE(sent->chunk_text.starts_with("(Provenance: a message the USER SENT to Bo — outbound"));
  expect_timing(result.size(), 30);

  // A gate that raises leaves the retrievers off, without a line.
  v.steps = test::ScriptedSteps({Step::Raise});
  const auto unarmed = ask(p);
  EXPECT_EQ(arming(), "none");
  EXPECT_FALSE(seen.activity_cards);
  expect_timing(unarmed.size(), 30);

  // Facts chosen by meaning are timed with the model's work.
  v.steps = test::ScriptedSteps();
  embedder.set_files_ready(true);
  embedder.take_time(&v.clock, std::chrono::milliseconds(7));
  const auto by_meaning = ask(p);
  EXPECT_EQ(facts_in(by_meaning), 2u);
  expect_timing(by_meaning.size(), 30, 7);
}

TEST_F(Context, TheTimelineAnswersComeOnlyForActivityQuestions) {
  seed();
  struct Case {
    std::string name;
    std::vector<plan::DataType> types;
    std::optional<plan::PlanFocus> focus;
    bool disable_timeline;
    std::string arming;
    bool moment_answer;
  };
  const std::vector<plan::DataType> nine = {
      plan::DataType::Email,      plan::DataType::ChannelMessage, plan::DataType::File,
      plan::DataType::Transcript, plan::DataType::Calendar,       plan::DataType::Contact,
      plan::DataType::Capture,    plan::DataType::Commitment,     plan::DataType::Fact};
  const Case cases[] = {
      {"capture among two kinds",
       {plan::DataType::Email, plan::DataType::Capture},
       {},
       false,
       "false true false false",
       true},
      {"all nine kinds", nine, {}, false, "false false false true", false},
      {"an activity-recap focus", {}, plan::PlanFocus::ActivityRecap, false, "false false true false", true},
      {"a mixed focus arms but allows no lookup", {}, plan::PlanFocus::Mixed, false, "false false true false", false},
      {"the timeline disabled", {plan::DataType::Capture}, {}, true, "false true false false", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlannedQuery p = question("zebra screen yesterday afternoon", plan::ResolvedSpan{kYesterday, kToday});
    p.moment = kMoment;
    p.plan.data_types = c.types;
    p.plan.focus = c.focus;
    const int reranks = seen.calls;
    const auto result = ask(p, c.disable_timeline);
    EXPECT_EQ(arming(), c.arming);
    EXPECT_EQ(seen.calls, reranks + 1) << "retrieval runs in every case";
    EXPECT_EQ(has(result, "moment:"), c.moment_answer);
    expect_timing(result.size(), 30);
    if (!c.moment_answer) continue;
    // After the one stated note, the moment's answer leads the evidence.
    ASSERT_GE(result.size(), 2u);
    const ContextSource& answer = result[1];
    EXPECT_EQ(answer.content_item_id, std::string("moment:") + kMoment);
    EXPECT_EQ(answer.source_type, "StructuredAnswer");
    EXPECT_EQ(answer.title, "What you were doing at that moment");
    EXPECT_EQ(answer.timestamp, kMoment);
    EXPECT_EQ(answer.source_id, "");
    EXPECT_EQ(answer.app_name, "");
    EXPECT_EQ(answer.similarity, 1.0f);
    EXPECT_NE(answer.chunk_text.find("Activity at the time: Lease renewal draft"), std::string::npos)
        << answer.chunk_text;
  }
}

TEST_F(Context, ADisabledTimelineKeepsTheRecapFromItsBackboneAndAnswers) {
  seed();
  PlannedQuery p = question("What did I do yesterday?", plan::ResolvedSpan{kYesterday, kToday});
  p.recap = true;
  p.moment = kMoment;
  const auto result = ask(p, true);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_FALSE(has(result, "activity-card:"));
  EXPECT_FALSE(has(result, "moment:"));
  EXPECT_EQ(facts_in(result), 0u);
  expect_timing(result.size(), 30);
}

TEST_F(Context, AClockRangeGetsTheRangeAnswerInsideAWindowWithBothBounds) {
  seed();
  const std::string range_id = "range:2026-03-09T14:00:00+00:00..2026-03-09T16:00:00+00:00";
  const std::string question_text = "what was I doing between 2 and 4pm yesterday";
  struct Case {
    std::string name;
    std::optional<std::string> moment;
    plan::ResolvedSpan window;
    bool range_answer;
  };
  const Case cases[] = {
      {"the afternoon window", std::nullopt, {"2026-03-09T14:00:00+00:00", "2026-03-09T16:00:00+00:00"}, true},
      {"a moment with nothing recorded blocks it",
       "2026-02-01T10:00:00+00:00",
       {"2026-03-09T14:00:00+00:00", "2026-03-09T16:00:00+00:00"},
       false},
      {"a lower bound only", std::nullopt, {"2026-03-09T14:00:00+00:00", std::nullopt}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlannedQuery p = question(question_text, c.window);
    p.moment = c.moment;
    const auto result = ask(p);
    EXPECT_FALSE(has(result, "moment:"));
    EXPECT_EQ(has(result, "range:"), c.range_answer);
    expect_timing(result.size(), 30);
    if (!c.range_answer) continue;
    // The stated note, then the range answer.
    ASSERT_GE(result.size(), 2u);
    EXPECT_EQ(result[0].source_type, "PersonalFact");
    EXPECT_EQ(result[1].content_item_id, range_id);
    EXPECT_EQ(result[1].title, "What you were doing across that time range");
    EXPECT_EQ(result[1].timestamp, "2026-03-09T14:00:00+00:00");
    EXPECT_TRUE(result[1].chunk_text.starts_with("Deterministic answer from the activity timeline"))
        << result[1].chunk_text;
    EXPECT_NE(result[1].chunk_text.find("Code"), std::string::npos);
  }
}

TEST_F(Context, NoPlanNoWindowAndAnEmptyUpcomingDay) {
  // An empty vault but for a far appointment.
  v.event({.id = "dentist", .title = "Dentist", .start = "2026-03-12T09:30:00+00:00"});
  const auto nothing = ask(question("zebra crossings"));
  EXPECT_TRUE(nothing.empty()) << "no window: no schedule check";
  EXPECT_EQ(arming(), "none");
  EXPECT_EQ(seen.limit, 25u);
  expect_timing(0, 30);

  const auto past = ask(question("zebra crossings", plan::ResolvedSpan{kYesterday, kToday}));
  EXPECT_TRUE(past.empty()) << "a past day: no schedule check";

  const auto tomorrow = ask(
      question("what is on tomorrow", plan::ResolvedSpan{"2026-03-11T00:00:00+00:00", "2026-03-12T00:00:00+00:00"}));
  ASSERT_EQ(ids(tomorrow), std::vector<std::string>{"synthetic:schedule-status"});
  EXPECT_EQ(tomorrow[0].chunk_text,
            "Schedule check for Wednesday, Mar 11, 2026: I looked at the user's calendar and connected channels — "
            "there are no events scheduled and nothing awaiting their reply in that window.\n\nThe user's next "
            "upcoming calendar events (these fall AFTER the window above, not within it) are:\n- Dentist — Thursday, "
            "Mar 12, 2026 09:30 AM");
  expect_timing(1, 30);

  // A stated note makes the result non-empty: facts count, and no schedule source follows.
  note("The user prefers mornings", "UserStated");
  const auto with_fact = ask(
      question("what is on tomorrow", plan::ResolvedSpan{"2026-03-11T00:00:00+00:00", "2026-03-12T00:00:00+00:00"}));
  EXPECT_EQ(ids(with_fact), std::vector<std::string>{"assistant_note:1"});
  expect_timing(1, 30);
}

TEST_F(Context, TheRequestCarriesThePlanAsTheRetrieversTakeIt) {
  PlannedQuery p = question("q", plan::ResolvedSpan{kYesterday, std::nullopt});
  p.current_app = "Code";
  p.day_window = plan::ResolvedSpan{kYesterday, kToday};
  p.cloud_base_url = "https://cloud.example";
  const std::vector<std::string> kinds = {"Document"};
  const RetrievalRequest r = context_request(kinds, p, true, true, false);
  EXPECT_EQ(r.rerank_context, "Code");
  ASSERT_TRUE(r.time_window);
  EXPECT_EQ(r.time_window->min_timestamp, kYesterday);
  EXPECT_FALSE(r.time_window->max_timestamp);
  ASSERT_TRUE(r.day_window);
  EXPECT_EQ(r.day_window->max_timestamp, kToday);
  EXPECT_EQ(r.cloud_base, "https://cloud.example");
  EXPECT_EQ(r.data_types, kinds);
  EXPECT_TRUE(r.segments_off);
  EXPECT_FALSE(r.activity_timeline);
  EXPECT_FALSE(r.exclude_high_sensitivity);
  EXPECT_FALSE(r.secondary);
  EXPECT_FALSE(context_request(std::nullopt, p, false, false, true).cloud_base) << "cloud not enabled";
  p.cloud_base_url.clear();
  EXPECT_FALSE(context_request(std::nullopt, p, true, false, true).cloud_base) << "no address";
  EXPECT_EQ(evidence_limit(p), 40u);
  p.window = plan::ResolvedSpan{};
  EXPECT_EQ(evidence_limit(p), 25u);
}

TEST(ContextSourceJson, FieldsInOrderWithTheFloatAsItReads) {
  const ContextSource s{.content_item_id = "a",
                        .source_type = "PersonalFact",
                        .source_id = "",
                        .title = "t",
                        .app_name = "Calendar",
                        .timestamp = "2026-03-10T00:00:00+00:00",
                        .chunk_text = "x",
                        .similarity = 0.3f};
  EXPECT_EQ(base::compact(nlohmann::ordered_json(s)),
            R"({"content_item_id":"a","source_type":"PersonalFact","source_id":"","title":"t","app_name":"Calendar",)"
            R"("timestamp":"2026-03-10T00:00:00+00:00","chunk_text":"x","similarity":0.3})");
}

}  // namespace
}  // namespace vantlecor::retrieval
