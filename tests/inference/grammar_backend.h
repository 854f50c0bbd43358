// A backend for tests of grammar-constrained callers: its constrained completion answers from
// a script and records each prompt, grammar and options it was given; with `block` it waits
// for its stop token instead of answering. One caller at a time.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "inference/mod.h"

namespace vantlecor::test {

class GrammarBackend final : public inference::InferenceBackend {
 public:
  base::Result<std::string> answer = std::string(R"({"triples": []})");
  bool block = false;
  std::vector<std::string> prompts, grammars;
  std::vector<inference::GenerationOptions> options;
  inference::ModelProfile model = inference::default_model_profile();

  base::Result<std::unique_ptr<inference::TokenStream>> stream_prompt(std::string, inference::GenerationOptions,
                                                                      std::stop_token) override {
    return base::fail("not used");
  }
  base::Result<std::string> complete_constrained(std::string prompt, std::string grammar,
                                                 inference::GenerationOptions o, std::stop_token stop) override {
    prompts.push_back(std::move(prompt));
    grammars.push_back(std::move(grammar));
    options.push_back(std::move(o));
    if (block) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop, [] { return false; });
      return base::fail("stopped");
    }
    return answer;
  }
  const inference::ModelProfile& profile() const override { return model; }
  std::uint32_t context_tokens() const override { return 8192; }
  std::optional<std::uint32_t> count_tokens(std::string_view) override { return std::nullopt; }
  base::Status shutdown() override { return {}; }
};

}  // namespace vantlecor::test
