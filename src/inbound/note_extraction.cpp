#include "inbound/note_extraction.h"

#include <array>
#include <utility>

#include "base/json.h"
#include "base/text.h"

namespace vantlecor::inbound {
namespace {

constexpr std::string_view kNoteRules =
    "You extract durable facts about the user from short pieces of content (messages, captured text, transcripts, "
    "documents).\n"
    "\n"
    "Rules:\n"
    "- Only emit facts that are stable for weeks or longer (people, projects, beliefs, preferences, routines, "
    "milestone events, health).\n"
    "- IGNORE ephemeral mentions (\"running 5 min late\", \"on the train now\", \"will call back\"). These are not "
    "durable facts.\n"
    "- IGNORE chit-chat, greetings, signoffs, marketing copy, OTPs, and notifications.\n"
    "- The fact must be ABOUT THE USER (their relationships, their work, their health, their preferences). Facts "
    "about third parties unrelated to the user do not qualify.\n"
    "- Phrase each fact in plain past or present tense, in the third person referring to the user as \"User\" — "
    "e.g. \"User's wife is named Selka\", \"User is allergic to penicillin\", \"User uses Postgres for the Vantlecor "
    "project\".\n"
    "- Categories: Person, Project, Health, Belief, Preference, Routine, Event, Other (possessions and durable facts "
    "that fit no other bucket, e.g. \"User drives a 2016 VW Tiguan\").\n"
    "- Confidence: 0.0-1.0 — how certain you are this is a durable fact stated about the user. Use ≥0.85 for "
    "explicit statements (\"My wife Selka...\"), 0.60-0.85 for clear inference, <0.60 don't emit at all.\n"
    "- Return STRICT JSON only: {\"notes\": [{\"content\": \"...\", \"category\": \"...\", \"confidence\": 0.0}]}. "
    "If nothing qualifies, return {\"notes\": []}.\n"
    "\n";

constexpr std::string_view kNoteSystemPrompt = "You are a precise fact extractor. Respond with strict JSON only.";

// The words the model may use for each canonical category.
constexpr std::array<std::pair<std::string_view, std::string_view>, 32> kCategoryWords = {{
    {"person", "Person"},
    {"people", "Person"},
    {"family", "Person"},
    {"relationship", "Person"},
    {"project", "Project"},
    {"work", "Project"},
    {"task", "Project"},
    {"health", "Health"},
    {"medical", "Health"},
    {"belief", "Belief"},
    {"values", "Belief"},
    {"value", "Belief"},
    {"opinion", "Belief"},
    {"preference", "Preference"},
    {"preferences", "Preference"},
    {"like", "Preference"},
    {"dislike", "Preference"},
    {"routine", "Routine"},
    {"habit", "Routine"},
    {"schedule", "Routine"},
    {"event", "Event"},
    {"events", "Event"},
    {"milestone", "Event"},
    {"occurrence", "Event"},
    {"other", "Other"},
    {"fact", "Other"},
    {"misc", "Other"},
    {"asset", "Other"},
    {"object", "Other"},
    {"vehicle", "Other"},
    {"possession", "Other"},
    {"possessions", "Other"},
}};

std::optional<ExtractedCandidate> read_candidate(const base::Json& record) {
  const base::Json* content = nullptr;
  const base::Json* category = nullptr;
  const base::Json* confidence = nullptr;
  if (record.is_object()) {
    const auto c = record.find("content");
    const auto k = record.find("category");
    const auto f = record.find("confidence");
    if (c == record.end() || k == record.end() || f == record.end()) return std::nullopt;
    content = &*c;
    category = &*k;
    confidence = &*f;
  } else if (record.is_array() && record.size() == 3) {
    content = &record[0];
    category = &record[1];
    confidence = &record[2];
  } else {
    return std::nullopt;
  }
  if (!content->is_string() || !category->is_string() || !confidence->is_number()) return std::nullopt;
  return ExtractedCandidate{content->get<std::string>(), category->get<std::string>(),
                            static_cast<float>(confidence->get<double>())};
}

}  // namespace

std::string note_extraction_rules(std::span<const note_extractor::BufferedNote> items,
                                  std::span<const storage::AssistantNote> known) {
  std::string prompt(kNoteRules);
  if (!known.empty()) {
    prompt += "Facts already known about the user (do NOT restate these — they exist already):\n";
    for (std::size_t i = 0; i < known.size() && i < kPromptKnownNotes; ++i) {
      prompt += "- ";
      prompt += base::trim_unicode(known[i].content);
      prompt += '\n';
    }
    prompt += '\n';
  }
  prompt += "New content to analyze:\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    prompt += "[" + std::to_string(i + 1) + "] source=" + items[i].source + "\n";
    prompt += base::trim_unicode(items[i].text);
    prompt += "\n---\n";
  }
  return prompt;
}

base::Result<std::string> note_extractor_cloud_call(std::string_view base_url, std::string_view session_token,
                                                    std::string_view prompt, const inference::CloudCallOptions& options,
                                                    std::stop_token stop) {
  inference::CloudChatInputs inputs;
  inputs.messages = {{"system", std::string(kNoteSystemPrompt)}, {"user", std::string(prompt)}};
  inputs.base_url = std::string(base_url);
  inputs.session_token = std::string(session_token);
  inputs.max_tokens = 1024;
  inputs.temperature = 0.2f;
  inputs.prompt_key = "note-extractor";
  auto stream = inference::cloud_chat(std::move(inputs), options);
  if (!stream) {
    return base::fail(
        base::Error::wrap("note extractor: stream_cloud_chat failed to start", std::move(stream).error()));
  }
  auto reply = inference::collect_cloud_reply(**stream, stop);
  if (!reply) return base::fail(base::Error::wrap("note extractor: stream error", std::move(reply).error()));
  return reply;
}

std::optional<std::vector<ExtractedCandidate>> read_extraction_response(std::string_view reply) {
  const auto open = reply.find('{');
  const auto close = reply.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  const auto parsed = base::parse_json_strict(reply.substr(open, close - open + 1));
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto notes = parsed->find("notes");
  if (notes == parsed->end() || !notes->is_array()) return std::nullopt;
  std::vector<ExtractedCandidate> out;
  for (const auto& record : *notes) {
    auto candidate = read_candidate(record);
    if (!candidate) return std::nullopt;
    out.push_back(std::move(*candidate));
  }
  return out;
}

std::optional<std::string_view> note_category_parse(std::string_view word) {
  const std::string folded = base::ascii_lower(base::trim_unicode(word));
  for (const auto& [accepted, canonical] : kCategoryWords) {
    if (folded == accepted) return canonical;
  }
  return std::nullopt;
}

std::string truncate_chars_4000(std::string_view text) { return base::truncate_with_ellipsis(text, 4000); }

}  // namespace vantlecor::inbound
