#include "retrieval/personal_facts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include <unicode/utf8.h>

#include "base/text.h"
#include "retrieval/note_ranking.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::array<std::string_view, 3> kAlwaysKeptSources = {"user_assertion", "UserStated", "AccountDerived"};

bool ascii_alphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower_byte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `run` with its ASCII letters lower-cased, into `out` (whose storage is reused).
void lower_into(std::string& out, std::string_view run) {
  out.assign(run);
  for (char& c : out) c = ascii_lower_byte(c);
}

// One of 64 bits chosen by a word's length and its lower-cased first and last bytes: a note
// word whose bit is not among the question's cannot be one of its words and is not hashed.
std::uint64_t word_bit(std::string_view run) {
  const auto first = static_cast<unsigned char>(ascii_lower_byte(run.front()));
  const auto last = static_cast<unsigned char>(ascii_lower_byte(run.back()));
  return std::uint64_t{1} << ((run.size() * 7 + first * 3 + last) & 63);
}

// Calls `fn` with each run of letters and digits of at least 3 bytes, as it stands in `text`.
// ASCII text is classified without a Unicode look-up: this runs over every note of the vault
// for each question.
template <class Fn>
void for_each_run(std::string_view text, Fn&& fn) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = -1;
  auto close = [&](std::int32_t end) {
    if (start >= 0 && static_cast<std::size_t>(end - start) >= kMinFactWordBytes)
      fn(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    start = -1;
  };
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t at = i;
    bool inside = false;
    if (s[i] < 0x80) {
      inside = ascii_alphanumeric(s[i]);
      ++i;
    } else {
      UChar32 c;
      U8_NEXT(s, i, length, c);
      inside = c >= 0 && base::is_alphanumeric(static_cast<char32_t>(c));
    }
    if (inside && start < 0) start = at;
    if (!inside) close(at);
  }
  close(length);
}

}  // namespace

bool always_kept_note(std::string_view source) {
  return std::ranges::find(kAlwaysKeptSources, source) != kAlwaysKeptSources.end();
}

std::unordered_set<std::string> word_set(std::string_view text) {
  std::unordered_set<std::string> words;
  std::string word;
  for_each_run(text, [&](std::string_view run) {
    lower_into(word, run);
    words.insert(word);
  });
  return words;
}

std::size_t shared_word_count(std::string_view text, const std::unordered_set<std::string>& words) {
  if (words.empty()) return 0;
  std::uint64_t bits = 0;
  for (const auto& w : words) bits |= word_bit(w);
  std::vector<const std::string*> seen;  // the question's words met so far, each once
  std::string word;
  for_each_run(text, [&](std::string_view run) {
    if ((bits & word_bit(run)) == 0) return;
    lower_into(word, run);
    const auto it = words.find(word);
    if (it != words.end() && std::ranges::find(seen, &*it) == seen.end()) seen.push_back(&*it);
  });
  return seen.size();
}

ContextSource personal_fact(const storage::AssistantNote& note, float similarity) {
  return {.content_item_id = "assistant_note:" + std::to_string(note.id),
          .source_type = "PersonalFact",
          .source_id = {},
          .title = "personal fact",
          .app_name = {},
          .timestamp = note.created_at,
          .chunk_text = note.content,
          .similarity = similarity};
}

std::vector<storage::AssistantNote> notes_by_shared_words(const std::unordered_set<std::string>& question_words,
                                                          std::vector<storage::AssistantNote> notes) {
  struct Kept {
    std::size_t overlap;
    storage::AssistantNote note;
  };
  std::vector<Kept> kept;
  for (auto& note : notes) {
    const std::size_t overlap = shared_word_count(note.content, question_words);
    if (overlap >= 1 || always_kept_note(note.source)) kept.push_back({overlap, std::move(note)});
  }
  // A confidence that is not a number ties with any other; the later reinforcement then decides.
  std::ranges::stable_sort(kept, [](const Kept& a, const Kept& b) {
    if (a.overlap != b.overlap) return a.overlap > b.overlap;
    const float ca = a.note.confidence;
    const float cb = b.note.confidence;
    if (!std::isnan(ca) && !std::isnan(cb) && ca != cb) return ca > cb;
    return a.note.last_reinforced_at > b.note.last_reinforced_at;
  });
  if (kept.size() > kMaxWordPathFacts) kept.resize(kMaxWordPathFacts);
  std::vector<storage::AssistantNote> out;
  out.reserve(kept.size());
  for (auto& k : kept) out.push_back(std::move(k.note));
  return out;
}

std::vector<ContextSource> personal_facts_for(std::string_view question, const RetrievalSources& sources) {
  const std::unordered_set<std::string> question_words = word_set(question);
  using Rows = std::vector<storage::AssistantNoteWithEmbedding>;
  auto rows = run_storage_step<Rows>(*sources.steps,
                                     [&] { return storage::list_active_notes_with_embeddings(*sources.storage); }, {});
  if (!rows || rows->empty()) return {};

  std::vector<storage::AssistantNote> notes;
  notes.reserve(rows->size());
  const bool by_meaning = sources.embedder && sources.embedder->embedding_files_ready();
  for (auto& row : *rows) notes.push_back(by_meaning ? row.note : std::move(row.note));

  if (by_meaning) {
    using Ranked = std::optional<std::vector<RankedNote>>;
    const auto ranked = run_storage_step<Ranked>(
        *sources.steps,
        [&] {
          return base::Result<Ranked>(
              rank_notes_by_embedding(question, question_words, std::move(*rows), *sources.storage, *sources.embedder));
        },
        {});
    if (ranked && *ranked) {
      std::vector<ContextSource> facts;
      facts.reserve((*ranked)->size());
      for (const auto& r : **ranked) facts.push_back(personal_fact(r.note, r.similarity > 0.0f ? r.similarity : 0.0f));
      return facts;
    }
  }

  std::vector<ContextSource> facts;
  for (const auto& note : notes_by_shared_words(question_words, std::move(notes)))
    facts.push_back(personal_fact(note, 1.0f));
  return facts;
}

}  // namespace vantlecor::retrieval
