// The voice gate of dictated drafting: does a dictated instruction need the user's own facts
// (grounding) or only the screen? The instruction's embedding is compared with two fixed sets
// of example instructions by dot product; the drafting path decides from the two best
// similarities. Also the word rule that recognises a request to look something up in a
// document, and the background warm-up of the in-process model. Logs to
// "vantlecor_desktop_lib::voice_gate".
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/poison_lock.h"
#include "base/thread_pool.h"
#include "embedding/lazy.h"

namespace vantlecor::voice_gate {

inline constexpr std::string_view kTarget = "vantlecor_desktop_lib::voice_gate";
// What the scoring may take before the gate gives no answer.
inline constexpr std::chrono::milliseconds kGateBudget{40};

// Instructions that need the user's personal facts or documents.
inline constexpr std::array<std::string_view, 27> kGroundExemplars = {
    "insert my bio",
    "insert my professional bio",
    "add my mailing address",
    "put in my phone number",
    "add my home address",
    "insert my banking details",
    "include my work history",
    "write my professional bio",
    "write a paragraph about the truck that I sold last year",
    "write about the vehicle I sold",
    "draft a note about where I grew up",
    "describe the project I worked on last month",
    "write a summary of my tax situation",
    "add the dates I was in mexico",
    "insert what I paid for the car",
    "write about my trip to calgary",
    "put in the name of my dentist",
    "add my kids' school schedule",
    "write up what my consulting business does",
    "insert the address of my rental property",
    "look up the summary from the quarterly report document",
    "reply with the numbers from the sales report",
    "pull the totals from the invoice and reply",
    "find the figures in the budget spreadsheet",
    "get the delivery dates from the contract",
    "answer him using the notes from the planning document",
    "check the report and summarize the findings for her",
};

// Instructions the screen alone answers.
inline constexpr std::array<std::string_view, 20> kNoGroundExemplars = {
    "reply to this email",
    "tell him I'll be late",
    "tell her congratulations",
    "make this more formal",
    "make it friendlier",
    "shorten this",
    "fix the grammar",
    "summarize this thread",
    "summarize this page",
    "translate this to french",
    "write me a poem about frogs",
    "draft us a haiku about spring",
    "write a limerick about mondays",
    "say thanks and confirm the meeting",
    "answer yes politely",
    "decline the invitation politely",
    "ask them to reschedule",
    "tell them sounds good",
    "reply that I agree",
    "make this sound more professional",
};

// The exemplars' query vectors, each list in its phrases' order. Immutable once built.
struct ExemplarEmbeddings {
  std::vector<embedding::Vector> ground;
  std::vector<embedding::Vector> no_ground;
};

// The gate's answer: the best similarity with each set.
struct VoiceGateScores {
  float ground = 0.0f;
  float no_ground = 0.0f;
};

// Holds the built exemplar vectors. Empty until the first successful build, then filled for
// good. `slot_` is held only to read or replace the pointer, never while embedding; two
// callers that find it empty may both build, and the later store wins.
class ExemplarCache {
 public:
  // The cache, building it when the slot is empty (47 query embeddings, loading the model on
  // first use); none when any embedding fails. Blocking.
  std::shared_ptr<const ExemplarEmbeddings> get(embedding::TextEmbedder& model);
  // True when the slot holds a built cache. Does not build.
  bool ready();

 private:
  base::Poisonable<std::shared_ptr<const ExemplarEmbeddings>> slot_;
};

// The process's cache.
ExemplarCache& exemplar_cache();

// The process's cache, built on demand (see ExemplarCache::get).
std::shared_ptr<const ExemplarEmbeddings> exemplar_embedding_cache(embedding::TextEmbedder& model);
bool exemplar_cache_ready();

// Builds the cache as a task on `pool` and drops the result; returns at once.
void prewarm_exemplar_cache(std::shared_ptr<embedding::TextEmbedder> model, ExemplarCache& cache = exemplar_cache(),
                            base::ThreadPool& pool = base::blocking_pool());

// True for an instruction that asks to look something up in a document: "look up" or "pull
// up" anywhere, or a listed verb and a listed document noun among its words (lower-cased,
// split at every character that is not a letter or digit).
bool is_document_lookup_request(std::string_view instruction);

// The scoring step: the instruction as a query against both exemplar sets; none without the
// cache or when the embedding fails. Blocking.
std::optional<VoiceGateScores> voice_gate_score(embedding::TextEmbedder& model, ExemplarCache& cache,
                                                std::string_view instruction);

// The scoring step on `pool`, waited for at most kGateBudget on `clock`. After that the step
// runs on to its end and its result is dropped; the answer is none, as on any failure.
std::optional<VoiceGateScores> voice_gate_check(std::shared_ptr<embedding::TextEmbedder> model, std::string instruction,
                                                base::Clock& clock = base::real_clock(),
                                                ExemplarCache& cache = exemplar_cache(),
                                                base::ThreadPool& pool = base::blocking_pool());

// Embeds "warm" as a query, loading the model when it is not loaded yet; the outcome is
// dropped and nothing is logged here. Blocking.
void embedding_warm_up(embedding::TextEmbedder& model);
// embedding_warm_up as a task on `pool`; nobody waits for it.
void start_embedding_warm_up(std::shared_ptr<embedding::TextEmbedder> model,
                             base::ThreadPool& pool = base::blocking_pool());

}  // namespace vantlecor::voice_gate
