// The embedder's figures. Gate: the voice gate's scoring step (tokenise, embed, 47 dot
// products) on a random BERT of the published embedder's size (12 layers, hidden 384, 12
// heads, intermediate 1536, vocabulary 30522, exported with torch at bench time) at one
// thread, over the 47 exemplar phrases and 20 dictation-style instructions: p50 and p95
// against the 40 ms budget, and against the engine's run alone on the same ids (the floor).
// Tokenizer: 10,000 seeded texts of mixed scripts and lengths, against the reference
// tokenizer's encode of the same texts in Node at one thread, timed separately.
// Usage: embedding_bench [rounds]   (default 5; files are cached in the temp folder)
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "bench_command.h"
#include "embedding/lazy.h"
#include "onnx/model.h"
#include "voice_gate/voice_gate.h"

namespace {

using namespace vantlecor;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kDir = std::filesystem::temp_directory_path() / "vantlecor-embed-bench";
const std::filesystem::path kSource = VANTLECOR_SOURCE_DIR;

constexpr std::array<const char*, 20> kDictation = {
    "reply to john and say the contract looks fine",
    "insert the totals from last quarter's budget",
    "tell her I'll send the slides tomorrow morning",
    "make this paragraph shorter and friendlier",
    "add my office address at the bottom",
    "write a short thank you note to the team",
    "answer with the delivery date from the invoice",
    "summarize this email thread in three bullets",
    "put in my phone number and my calendar link",
    "say yes to the meeting on thursday",
    "draft a reply asking for the signed contract",
    "fix the typos in this message",
    "include the numbers from the sales report",
    "decline politely and suggest next week",
    "write about the trip we took to lisbon",
    "ask him to resend the attachment",
    "translate this reply into spanish",
    "mention the project deadline we agreed on",
    "make it sound less formal",
    "insert my bio and my linkedin address",
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

embedding::EnvGetter one_thread() {
  return [](const char*) { return std::optional<std::string>("1"); };
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::filesystem::create_directories(kDir);
  const auto model_path = kDir / "bert_bench12.onnx";
  if (!std::filesystem::exists(model_path)) {
    run_command("/usr/bin/python3 " + (kSource / "scripts/onnx/export_bert.py").string() + " " + kDir.string() +
                " --bench12 2>/dev/null");
  }
  std::vector<std::string> instructions(voice_gate::kGroundExemplars.begin(), voice_gate::kGroundExemplars.end());
  instructions.insert(instructions.end(), voice_gate::kNoGroundExemplars.begin(), voice_gate::kNoGroundExemplars.end());
  instructions.insert(instructions.end(), kDictation.begin(), kDictation.end());
  // The vocabulary spells these as whole words, as a real one does.
  nlohmann::json known(instructions);
  known.push_back(embedding::kQueryInstruction);
  const auto words_path = kDir / "bench_words.json";
  if (!base::write_file_atomic(words_path, known.dump())) die("cannot write " + words_path.string());
  const auto tokenizer_path = kDir / "bench.json";
  const auto texts_path = kDir / "bench_texts.json";
  run_command("/usr/bin/python3 " + (kSource / "scripts/embed/make_tokenizers.py").string() + " " + kDir.string() +
              " --bench " + words_path.string());

  // Gate: the scoring step against the engine alone on the same ids.
  auto holder = std::make_shared<embedding::LazyEmbeddingModel>(model_path, tokenizer_path, true, one_thread());
  voice_gate::ExemplarCache cache;
  if (!cache.get(*holder)) die("the exemplar cache could not be built");
  auto engine = onnx::Model::load(model_path, 1);
  if (!engine) die(engine.error().message);
  auto tokenizer = embedding::Tokenizer::load(tokenizer_path);
  if (!tokenizer) die(tokenizer.error().message);

  std::vector<double> gate_ms, floor_ms;
  std::size_t lengths = 0;
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& instruction : instructions) {
      auto t0 = Clock::now();
      auto scores = voice_gate::voice_gate_score(*holder, cache, instruction);
      gate_ms.push_back(ms_since(t0));
      if (!scores) die("no scores for " + instruction);

      auto ids = tokenizer->encode(std::string(embedding::kQueryInstruction) + instruction);
      const auto n = static_cast<std::int64_t>(ids->ids.size());
      lengths += ids->ids.size();
      std::vector<std::int64_t> id64(ids->ids.begin(), ids->ids.end());
      std::vector<std::int64_t> ones(id64.size(), 1), zeros(id64.size(), 0);
      std::vector<std::pair<std::string, onnx::Tensor>> inputs;
      inputs.emplace_back("input_ids", onnx::Tensor::int64s({1, n}, id64));
      inputs.emplace_back("attention_mask", onnx::Tensor::int64s({1, n}, ones));
      inputs.emplace_back("token_type_ids", onnx::Tensor::int64s({1, n}, zeros));
      t0 = Clock::now();
      if (auto out = engine->run(inputs); !out) die(out.error().message);
      floor_ms.push_back(ms_since(t0));
    }
  }
  const double g50 = percentile(gate_ms, 0.5), g95 = percentile(gate_ms, 0.95);
  const double f50 = percentile(floor_ms, 0.5), f95 = percentile(floor_ms, 0.95);
  std::printf(
      "gate scoring step, %zu instructions x %d rounds (%.1f tokens on average), 1 thread (12 layers, hidden "
      "384)\n",
      instructions.size(), rounds, static_cast<double>(lengths) / static_cast<double>(gate_ms.size()));
  std::printf("  scoring step  p50 %7.2f ms  p95 %7.2f ms   (aim: p95 < 40 ms)\n", g50, g95);
  std::printf("  engine alone  p50 %7.2f ms  p95 %7.2f ms\n", f50, f95);
  std::printf("  overhead      p50 %+6.1f %%    p95 %+6.1f %%    (aim: at most 10 %%)\n", 100 * (g50 / f50 - 1),
              100 * (g95 / f95 - 1));

  // Tokenizer: ours against the reference, each timed on its own.
  const auto texts = nlohmann::json::parse(*base::read_file(texts_path)).get<std::vector<std::string>>();
  std::vector<double> ours;
  std::size_t tokens = 0;
  for (int r = 0; r < rounds; ++r) {
    tokens = 0;
    const auto t0 = Clock::now();
    for (const std::string& text : texts) tokens += tokenizer->encode(text)->ids.size();
    ours.push_back(ms_since(t0));
  }
  std::vector<double> reference;
  for (int r = 0; r < rounds; ++r) {
    const std::string out =
        run_command("RAYON_NUM_THREADS=1 node " + (kSource / "scripts/npm/tokenizers/oracle.mjs").string() + " time " +
                    tokenizer_path.string() + " " + texts_path.string());
    reference.push_back(std::stod(out));
  }
  const double o = percentile(ours, 0.5), ref = percentile(reference, 0.5);
  std::printf("tokenizer, %zu texts (%zu tokens), median of %d\n", texts.size(), tokens, rounds);
  std::printf("  ours %8.1f ms   reference (Node, 1 thread) %8.1f ms   ratio %.2fx   (aim: within 2x)\n", o, ref,
              o / ref);
  return 0;
}
