// The embedder's tokenizer: BERT WordPiece driven by a tokenizer file (`tokenizer.json`, the
// transformer tokenizer library's format). The file's own rules apply: its added tokens, its
// normaliser (BertNormalizer or none), pre-tokeniser (BertPreTokenizer or none), WordPiece
// model, post-processing template (TemplateProcessing or BertProcessing, or none), truncation
// and padding. The decoder is not read. Any other type is refused at load, naming it.
//
// Encoding, in this order: added tokens are found in the raw text; each piece between them is
// normalised, searched again for added tokens marked "normalized", pre-tokenised and cut into
// WordPiece ids; the file's truncation leaves room for the template's tokens; the template;
// the file's padding. Unicode comes from ICU (NFD, general categories, White_Space, case
// mapping per code point).
//
// A Tokenizer is immutable once loaded; encode may be called from any number of threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::embedding {

struct Encoding {
  std::vector<std::uint32_t> ids;
  std::vector<std::uint32_t> attention_mask;  // 1 for a token, 0 for padding
};

class TokenizerImpl;

class Tokenizer {
 public:
  // Parses the file's JSON text. Errors name what is wrong ("unsupported normalizer
  // \"Precompiled\"", a missing field, the parser's own text).
  static base::Result<Tokenizer> from_json(std::string_view json);
  // Reads the file whole, then from_json.
  static base::Result<Tokenizer> load(const std::filesystem::path& path);

  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  ~Tokenizer();

  // `text` with the template's special tokens. Ill-formed UTF-8 reads as U+FFFD. The only
  // error is a word the vocabulary cannot spell while it lacks its unknown token.
  base::Result<Encoding> encode(std::string_view text) const;

 private:
  explicit Tokenizer(std::unique_ptr<TokenizerImpl> impl);
  std::unique_ptr<TokenizerImpl> impl_;
};

}  // namespace vantlecor::embedding
