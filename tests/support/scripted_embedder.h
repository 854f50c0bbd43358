// An in-process embedding model whose answers a test scripts: the files may be there or not,
// a query may take time on a ManualClock, fail, or raise; every query asked and every passage
// embedded is recorded.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "embedding/lazy.h"

namespace vantlecor::test {

class ScriptedEmbedder final : public embedding::TextEmbedder {
 public:
  using Answer = std::function<base::Result<embedding::Vector>(std::string_view)>;

  explicit ScriptedEmbedder(Answer answer) : answer_(std::move(answer)) {}

  void set_files_ready(bool ready) { files_ready_ = ready; }
  // Each query moves `clock` forward by `takes` before it answers.
  void take_time(base::ManualClock* clock, std::chrono::milliseconds takes) {
    clock_ = clock;
    takes_ = takes;
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::vector<std::string> embedded() const {
    std::lock_guard lock(mutex_);
    return embedded_;
  }

  std::optional<embedding::EmbeddingFiles> embedding_files_ready() const override {
    if (!files_ready_) return std::nullopt;
    return embedding::EmbeddingFiles{"model.onnx", "tokenizer.json"};
  }
  base::Result<embedding::Vector> query_embedding_prefix(std::string_view query) override {
    {
      std::lock_guard lock(mutex_);
      asked_.emplace_back(query);
    }
    if (clock_ != nullptr) clock_->advance(takes_);
    return answer_(query);
  }
  base::Result<embedding::Vector> embed_text_lazy(std::string_view text) override {
    {
      std::lock_guard lock(mutex_);
      embedded_.emplace_back(text);
    }
    return answer_(text);
  }

 private:
  Answer answer_;
  bool files_ready_ = true;
  base::ManualClock* clock_ = nullptr;
  std::chrono::milliseconds takes_{0};
  mutable std::mutex mutex_;  // guards asked_ and embedded_
  std::vector<std::string> asked_;
  std::vector<std::string> embedded_;
};

}  // namespace vantlecor::test
