// Scripted model paths for the classifier: a cloud chat that plays fixed chunks (or refuses),
// and a local backend that records each chat it is asked for.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "classify/infer.h"
#include "inference/scripted_backend.h"

namespace vantlecor::classify::test {

using CloudItem = std::variant<inference::CloudStreamChunk, base::Error>;

class ScriptedCloudReply final : public CloudReply {
 public:
  explicit ScriptedCloudReply(std::vector<CloudItem> items) : items_(items.begin(), items.end()) {}
  base::Result<std::optional<inference::CloudStreamChunk>> next(std::stop_token) override {
    if (items_.empty()) return std::optional<inference::CloudStreamChunk>();
    CloudItem item = std::move(items_.front());
    items_.pop_front();
    if (auto* e = std::get_if<base::Error>(&item)) return base::fail(std::move(*e));
    return std::optional<inference::CloudStreamChunk>(std::get<inference::CloudStreamChunk>(std::move(item)));
  }

 private:
  std::deque<CloudItem> items_;
};

// Answers every request with the next script (the last one repeats); records the requests.
struct FakeCloud {
  std::mutex mutex;
  std::vector<inference::CloudChatInputs> requests;
  std::vector<std::vector<CloudItem>> scripts;
  std::optional<base::Error> refuse;

  CloudChatStarter starter() {
    return [this](inference::CloudChatInputs inputs) -> base::Result<std::unique_ptr<CloudReply>> {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(inputs));
      if (refuse) return base::fail(*refuse);
      std::vector<CloudItem> script = scripts.empty() ? std::vector<CloudItem>{} : scripts.front();
      if (scripts.size() > 1) scripts.erase(scripts.begin());
      return std::unique_ptr<CloudReply>(std::make_unique<ScriptedCloudReply>(std::move(script)));
    };
  }
  std::size_t calls() {
    std::lock_guard lock(mutex);
    return requests.size();
  }
};

inline std::vector<CloudItem> cloud_answer(const std::string& text) {
  return {inference::CloudStreamChunk{text, false}, inference::CloudStreamChunk{"", true}};
}

// A local backend whose chats are recorded and answered with `answer` (as one token).
class ChatBackend final : public inference::InferenceBackend {
 public:
  struct Chat {
    std::vector<inference::ChatMessage> messages;
    std::optional<std::string> system;
    inference::GenerationOptions options;
  };
  std::mutex mutex;
  std::vector<Chat> chats;
  std::string answer = R"({"level": 3})";
  std::optional<base::Error> open_error;
  std::vector<vantlecor::test::ScriptedItem> items;  // when set, played instead of `answer`
  inference::ModelProfile model = inference::default_model_profile();

  base::Result<std::unique_ptr<inference::TokenStream>> stream_chat(const std::vector<inference::ChatMessage>& m,
                                                                    const std::optional<std::string>& system,
                                                                    inference::GenerationOptions options,
                                                                    std::stop_token) override {
    std::lock_guard lock(mutex);
    chats.push_back({m, system, options});
    if (open_error) return base::fail(*open_error);
    std::vector<vantlecor::test::ScriptedItem> play = items;
    if (play.empty()) play = {inference::StreamToken{answer, true}};
    return std::unique_ptr<inference::TokenStream>(new vantlecor::test::ScriptedTokenStream(std::move(play)));
  }
  base::Result<std::unique_ptr<inference::TokenStream>> stream_prompt(std::string, inference::GenerationOptions,
                                                                      std::stop_token) override {
    return base::fail("not used");
  }
  base::Result<std::string> complete_constrained(std::string, std::string, inference::GenerationOptions,
                                                 std::stop_token) override {
    return base::fail("not used");
  }
  const inference::ModelProfile& profile() const override { return model; }
  std::uint32_t context_tokens() const override { return 8192; }
  std::optional<std::uint32_t> count_tokens(std::string_view) override { return std::nullopt; }
  base::Status shutdown() override { return {}; }
  std::size_t calls() {
    std::lock_guard lock(mutex);
    return chats.size();
  }
};

}  // namespace vantlecor::classify::test
