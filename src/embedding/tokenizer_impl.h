// The tokenizer file as read at load: every rule the encoder applies. Immutable after load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "embedding/tokenizer.h"

namespace vantlecor::embedding {

struct AddedToken {
  std::string content;  // for a "normalized" token, its content after the file's normaliser
  std::uint32_t id = 0;
  bool single_word = false;
  bool lstrip = false;
  bool rstrip = false;
};

struct BertNormalizerRules {
  bool clean_text = true;
  bool handle_chinese_chars = true;
  bool strip_accents = false;  // the file's null means: as lowercase
  bool lowercase = true;
};

// One piece of the single-sequence template: the sequence itself, or a special token's ids.
struct TemplatePiece {
  bool sequence = false;
  std::vector<std::uint32_t> ids;
};

struct TruncationRules {
  std::size_t max_length = 0;
  bool from_left = false;
};

struct PaddingRules {
  std::optional<std::size_t> fixed;  // none: the longest of the batch (one text: itself)
  std::size_t multiple = 0;          // pad_to_multiple_of; 0: none
  bool on_left = false;
  std::uint32_t pad_id = 0;
};

struct VocabHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Vocabulary = std::unordered_map<std::string, std::uint32_t, VocabHash, std::equal_to<>>;

class TokenizerImpl {
 public:
  std::vector<AddedToken> raw_tokens;         // matched in the raw text
  std::vector<AddedToken> normalized_tokens;  // matched in the normalised pieces
  std::optional<BertNormalizerRules> normalizer;
  bool bert_pre_tokenizer = false;
  Vocabulary vocab;
  std::string unk_token;
  std::string subword_prefix = "##";
  std::size_t max_input_chars_per_word = 100;
  std::vector<TemplatePiece> single_template{TemplatePiece{true, {}}};
  std::size_t template_added = 0;  // special-token ids the template adds
  std::optional<TruncationRules> truncation;
  std::optional<PaddingRules> padding;

  base::Result<Encoding> encode(std::string_view text) const;

 private:
  base::Status encode_piece(std::string_view piece, std::vector<std::uint32_t>& ids) const;
  base::Status encode_words(std::string_view normalized, std::vector<std::uint32_t>& ids) const;
  base::Status word_piece(std::string_view word, std::vector<std::uint32_t>& ids) const;
};

// The normaliser's rules over UTF-8 text; the result is UTF-8.
std::string bert_normalize(const BertNormalizerRules& rules, std::string_view text);

// Splits `text` at the leftmost-longest occurrences of `tokens` (honouring single_word,
// lstrip and rstrip): `on_text` gets each non-empty stretch between them, `on_token` each
// match's id, in order.
base::Status split_added_tokens(std::string_view text, const std::vector<AddedToken>& tokens,
                                const std::function<base::Status(std::string_view)>& on_text,
                                const std::function<void(std::uint32_t)>& on_token);

}  // namespace vantlecor::embedding
