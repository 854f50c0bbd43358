// The tokenizer against the reference implementation: ids and masks of every test text on
// the three generated tokenizer files (made with the reference's output at build time, see
// scripts/embed/), and the load errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "embedding/embedding_data.h"
#include "embedding/tokenizer.h"

namespace vantlecor::embedding {
namespace {

using test::embed_file;
using test::embed_json;

TEST(Tokenizer, IdsAndMasksMatchTheReferenceOnEveryFileAndText) {
  const auto texts = embed_json("texts.json");
  for (const char* file : {"uncased", "cased", "fixed16"}) {
    auto tokenizer = Tokenizer::load(embed_file(std::string(file) + ".json"));
    ASSERT_TRUE(tokenizer) << tokenizer.error().message;
    const auto want = embed_json(std::string(file) + ".oracle.json");
    ASSERT_EQ(want.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      auto got = tokenizer->encode(texts[i].get<std::string>());
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->ids, want[i]["ids"].get<std::vector<std::uint32_t>>())
          << file << " text " << i << ": " << texts[i];
      EXPECT_EQ(got->attention_mask, want[i]["mask"].get<std::vector<std::uint32_t>>()) << file << " text " << i;
    }
  }
}

TEST(Tokenizer, IllFormedUtf8ReadsAsReplacementCharacters) {
  auto tokenizer = Tokenizer::load(embed_file("cased.json"));
  ASSERT_TRUE(tokenizer);
  // U+FFFD is dropped by the normaliser's clean-up, so the bad bytes vanish as it would.
  EXPECT_EQ(tokenizer->encode("fox\xC0\xAF")->ids, tokenizer->encode("fox")->ids);
}

TEST(Tokenizer, RulesTheFileDoesNotUseAreRefusedByName) {
  auto base_file = embed_json("uncased.json");
  struct Case {
    const char* pointer;
    nlohmann::json value;
    const char* error;
  };
  const Case cases[] = {
      {"/normalizer", {{"type", "Precompiled"}}, "unsupported normalizer \"Precompiled\""},
      {"/pre_tokenizer", {{"type", "ByteLevel"}}, "unsupported pre-tokenizer \"ByteLevel\""},
      {"/model/type", "BPE", "unsupported model \"BPE\""},
      {"/post_processor", {{"type", "RobertaProcessing"}}, "unsupported post-processor \"RobertaProcessing\""},
      {"/truncation",
       {{"max_length", 8}, {"strategy", "OnlySecond"}},
       "unsupported truncation strategy \"OnlySecond\""},
      {"/padding", {{"strategy", "Longest"}}, "unsupported padding strategy \"Longest\""},
      {"/model/vocab", nlohmann::json::array(), "WordPiece: vocab is not an object"},
  };
  for (const Case& c : cases) {
    auto file = base_file;
    file[nlohmann::json::json_pointer(c.pointer)] = c.value;
    auto t = Tokenizer::from_json(file.dump());
    ASSERT_FALSE(t) << c.pointer;
    EXPECT_EQ(t.error().message, c.error);
  }
  auto missing = base_file;
  missing.erase("model");
  EXPECT_EQ(Tokenizer::from_json(missing.dump()).error().message, "tokenizer: missing field `model`");
  EXPECT_FALSE(Tokenizer::from_json("{\"model\": "));
  EXPECT_FALSE(Tokenizer::from_json("[]"));
}

TEST(Tokenizer, ATokenIdThatIsNoWholeNumberInRangeIsRefusedNamingTheToken) {
  const auto base_file = embed_json("uncased.json");
  struct Case {
    const char* pointer;
    nlohmann::json id;
    const char* error;
  };
  const Case cases[] = {
      {"/model/vocab/[UNK]", 1.5, "token \"[UNK]\" has id 1.5; an id must be a whole number from 0 to 4294967295"},
      {"/model/vocab/[UNK]", 2.0, "token \"[UNK]\" has id 2.0; an id must be a whole number from 0 to 4294967295"},
      {"/model/vocab/[CLS]", -1, "token \"[CLS]\" has id -1; an id must be a whole number from 0 to 4294967295"},
      {"/model/vocab/[SEP]", 4294967296ull,
       "token \"[SEP]\" has id 4294967296; an id must be a whole number from 0 to 4294967295"},
      {"/model/vocab/[SEP]", "3", "token \"[SEP]\" has id \"3\"; an id must be a whole number from 0 to 4294967295"},
      {"/post_processor/special_tokens/[CLS]/ids/0", 1e300,
       "token \"[CLS]\" has id 1e+300; an id must be a whole number from 0 to 4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    auto file = base_file;
    file[nlohmann::json::json_pointer(c.pointer)] = c.id;
    auto t = Tokenizer::from_json(file.dump());
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message, c.error);
  }
  auto largest = base_file;
  largest["model"]["vocab"]["[MASK]"] = 4294967295ull;
  EXPECT_TRUE(Tokenizer::from_json(largest.dump()));
}

TEST(Tokenizer, AWordTheVocabularyCannotSpellWithoutAnUnknownTokenFailsTheEncode) {
  auto file = embed_json("cased.json");
  file["model"]["unk_token"] = "[NOPE]";
  auto t = Tokenizer::from_json(file.dump());
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->encode("fox"));
  EXPECT_EQ(t->encode("€").error().message, "WordPiece error: Missing [NOPE] token from the vocabulary");
}

}  // namespace
}  // namespace vantlecor::embedding
