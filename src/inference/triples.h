// Relationship triples from one message: the interface both extractors implement (the cloud
// relay and the local model), the message they read, and the local extractor, which runs a
// fixed prompt under a grammar on the local model and keeps only grounded, distinct facts.
// Logs to "inference::triples".
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "inference/mod.h"
#include "intelligence/triples.h"

namespace vantlecor::inference {

inline constexpr std::string_view kTriplesTarget = "inference::triples";
inline constexpr std::chrono::seconds kLocalTripleTimeout{30};
inline constexpr std::size_t kTriplePromptBodyBytes = 4000;
inline constexpr std::size_t kMaxKeptTriples = 8;

// One message as an extractor reads it; the caller owns it.
struct ExtractionMessage {
  std::string message_id;
  std::string sender_name;
  std::string sender_email;
  std::string subject;
  std::string body_text;
  std::string received_at;  // RFC 3339
  std::string channel;
  std::optional<std::string> message_type;
};

// Built for one message and dropped after it. `extract` never fails: a failure is logged and
// yields no facts. `stop` abandons the work.
class TripleExtractor {
 public:
  virtual ~TripleExtractor() = default;
  virtual std::vector<intelligence::TripleInput> extract(const ExtractionMessage& message,
                                                         std::stop_token stop = {}) = 0;
  virtual bool is_local() const = 0;
};

// A subject or object that is only a pronoun ("Me!", "THEY."): trimmed, trailing ASCII
// punctuation dropped, trimmed again, lower-cased, one of 25 pronouns.
bool is_pronoun(std::string_view text);

// The extraction prompt for `message`, filled in one pass (text put in is never scanned for
// placeholders again) with outside text defused of chat-template markers; the body is cut to
// 4000 bytes first.
std::string triple_extraction_prompt(const ExtractionMessage& message);

// The grammar the model's answer must follow: {"triples": [...]} with rows in a fixed key
// order, a predicate from the vocabulary and a confidence from 0 to 1.
const std::string& triple_extraction_grammar();

// The local extractor over one backend. The whole extraction, waiting behind interactive turns
// included, is limited to 30 s on `clock` (a watcher thread of its own stops the completion).
// Used by one thread for one message; the backend does its own locking.
class LocalTripleExtractor final : public TripleExtractor {
 public:
  explicit LocalTripleExtractor(std::shared_ptr<InferenceBackend> backend, base::Clock& clock = base::real_clock());
  std::vector<intelligence::TripleInput> extract(const ExtractionMessage& message, std::stop_token stop = {}) override;
  bool is_local() const override { return true; }

 private:
  std::shared_ptr<InferenceBackend> backend_;
  base::Clock& clock_;
};

// The model's answer read into facts, as the local extractor keeps them: at most 8, in order;
// pronouns, subjects and objects not found in the message, and repeats dropped; valid-from
// phrases resolved against the time the message arrived. Parse failures are the error.
base::Result<std::vector<intelligence::TripleInput>> keep_grounded_triples(std::string_view answer,
                                                                           const ExtractionMessage& message);

}  // namespace vantlecor::inference
