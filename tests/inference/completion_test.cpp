#include "inference/completion.h"

#include <gtest/gtest.h>

namespace vantlecor::inference {
namespace {

TEST(CompletionDefaults, AreTheDocumentedValuesAndEachCallOwnsItsCopy) {
  CompletionOptions a = completion_options_default();
  const CompletionOptions b = completion_options_default();
  EXPECT_EQ(a.stop, (std::vector<std::string>{"<|im_end|>", "<|im_start|>", "</s>"}));
  EXPECT_EQ(a.max_tokens, 1024u);
  EXPECT_FLOAT_EQ(a.temperature, 0.7f);
  EXPECT_TRUE(a.cache_prompt);
  EXPECT_FALSE(a.interactive);
  EXPECT_FALSE(a.ignore_eos);

  a.stop.clear();
  a.stop.push_back("###");
  EXPECT_EQ(b.stop.size(), 3u);
  EXPECT_EQ(completion_options_default().stop.size(), 3u);
}

}  // namespace
}  // namespace vantlecor::inference
