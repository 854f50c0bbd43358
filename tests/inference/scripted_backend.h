// A backend for tests that plays a scripted stream: its items come one by one, optionally
// from another thread with pauses (a slow model), and a wait honours the stop token.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "inference/mod.h"

namespace vantlecor::test {

using ScriptedItem = std::variant<inference::StreamToken, base::Error>;

// A stream over fixed items; after the last one the stream ends, or, with `stall`, waits until
// stopped.
class ScriptedTokenStream final : public inference::TokenStream {
 public:
  explicit ScriptedTokenStream(std::vector<ScriptedItem> items, bool stall = false, bool* dropped = nullptr)
      : items_(items.begin(), items.end()), stall_(stall), dropped_(dropped) {}
  ~ScriptedTokenStream() override {
    if (dropped_ != nullptr) *dropped_ = true;
  }

  base::Result<std::optional<inference::StreamToken>> next(std::stop_token stop) override {
    if (!items_.empty()) {
      ScriptedItem item = std::move(items_.front());
      items_.pop_front();
      if (auto* e = std::get_if<base::Error>(&item)) return base::fail(std::move(*e));
      return std::optional<inference::StreamToken>(std::get<inference::StreamToken>(std::move(item)));
    }
    if (stall_) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop, [] { return false; });
      return base::fail("stopped");
    }
    return std::optional<inference::StreamToken>();
  }

 private:
  std::deque<ScriptedItem> items_;
  bool stall_;
  bool* dropped_;
};

class ScriptedBackend final : public inference::InferenceBackend {
 public:
  std::vector<ScriptedItem> items;
  bool stall = false;
  std::optional<base::Error> open_error;
  std::uint32_t ctx = 0;
  std::optional<std::uint32_t> count;
  std::vector<std::string> prompts;  // every prompt asked for, in order
  bool dropped = false;              // the last stream was dropped
  inference::ModelProfile model = inference::default_model_profile();

  base::Result<std::unique_ptr<inference::TokenStream>> stream_prompt(std::string prompt, inference::GenerationOptions,
                                                                      std::stop_token) override {
    prompts.push_back(std::move(prompt));
    if (open_error) return base::fail(*open_error);
    dropped = false;
    return std::unique_ptr<inference::TokenStream>(new ScriptedTokenStream(items, stall, &dropped));
  }
  base::Result<std::string> complete_constrained(std::string prompt, std::string, inference::GenerationOptions,
                                                 std::stop_token) override {
    prompts.push_back(std::move(prompt));
    return std::string("{}");
  }
  const inference::ModelProfile& profile() const override { return model; }
  std::uint32_t context_tokens() const override { return ctx; }
  std::optional<std::uint32_t> count_tokens(std::string_view) override { return count; }
  base::Status shutdown() override { return {}; }
};

// Every item of a stream up to its end; a failure is reported and ends the list.
inline std::vector<inference::StreamToken> read_tokens(inference::TokenStream& stream) {
  std::vector<inference::StreamToken> out;
  for (;;) {
    auto item = stream.next();
    EXPECT_TRUE(item) << item.error().chain();
    if (!item || !*item) return out;
    out.push_back(**item);
  }
}

inline inference::StreamToken tok(std::string text, bool done = false) { return {std::move(text), done}; }

}  // namespace vantlecor::test
