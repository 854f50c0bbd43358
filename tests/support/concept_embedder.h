// A small deterministic embedding model for ranking tests: each word is mapped through a short
// synonym table to a concept (truck, car and vehicle are one concept; invoice, bill and
// receipt another), and each concept is hashed to two signed coordinates of 384; a text's
// vector is the normalised sum over its words. Texts that share concepts lie near each other
// even when they share no word. Words of one or two letters and common function words count
// for nothing; a plural "s" is dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embedding/lazy.h"

namespace vantlecor::test {

class ConceptEmbedder final : public embedding::TextEmbedder {
 public:
  static constexpr std::size_t kDims = 384;

  // The concept a word stands for: its synonym group's name, or the word itself.
  static std::string concept_of(std::string_view lowered_word);
  static embedding::Vector embed(std::string_view text);

  std::optional<embedding::EmbeddingFiles> embedding_files_ready() const override {
    return embedding::EmbeddingFiles{"concepts", "concepts"};
  }
  base::Result<embedding::Vector> query_embedding_prefix(std::string_view query) override { return embed(query); }
  base::Result<embedding::Vector> embed_text_lazy(std::string_view text) override { return embed(text); }
};

}  // namespace vantlecor::test
