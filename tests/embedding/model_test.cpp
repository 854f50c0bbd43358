// The embedding model on the test encoder: vectors against torch's hidden states for the
// reference tokenizer's ids, the thread-count variable, and every way a load fails.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "embedding/embedding_data.h"
#include "embedding/model.h"
#include "support/temp_dir.h"

namespace vantlecor::embedding {
namespace {

using test::embed_file;
using test::embed_json;
using test::onnx_file;
using test::test_model;
using test::test_tokenizer;

EnvGetter env_with(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

std::vector<float> read_floats(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out(bytes.size() / sizeof(float));
  std::copy_n(bytes.data(), out.size() * sizeof(float), reinterpret_cast<char*>(out.data()));
  return out;
}

double norm(const Vector& v) {
  double s = 0;
  for (float x : v) s += double(x) * x;
  return std::sqrt(s);
}

EmbeddingModel load_test_model(const std::string& tokenizer = "uncased", const EnvGetter& env = env_with({})) {
  auto model = EmbeddingModel::load(test_model(), test_tokenizer(tokenizer), env);
  EXPECT_TRUE(model) << model.error().message;
  return std::move(*model);
}

TEST(EmbeddingVectors, AreTheMaskedMeanOfTorchsHiddenStatesNormalised) {
  const auto texts = embed_json("texts.json");
  const auto cases = embed_json("hidden.json");
  std::map<std::string, EmbeddingModel> models;
  for (const char* file : {"uncased", "cased"}) models.emplace(file, load_test_model(file));
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const auto& c = cases[n];
    const std::string text = texts[c["text"].get<std::size_t>()];
    const auto ids = c["ids"].get<std::vector<std::uint32_t>>();
    const auto mask = c["mask"].get<std::vector<std::uint32_t>>();
    // Our own tokenizer gives the reference's ids (cut to 512 by the embedder).
    auto encoding = models.at(c["file"]).tokenizer().encode(text);
    ASSERT_TRUE(encoding);
    encoding->ids.resize(std::min<std::size_t>(encoding->ids.size(), 512));
    ASSERT_EQ(encoding->ids, ids) << "case " << n;

    const auto hidden = read_floats(embed_file("hidden_" + std::to_string(n) + ".bin"));
    ASSERT_EQ(hidden.size(), ids.size() * kDimension);
    std::vector<double> want(kDimension, 0.0);
    double weight = 0;
    for (std::size_t p = 0; p < ids.size(); ++p) {
      for (std::size_t d = 0; d < kDimension; ++d) want[d] += mask[p] * double(hidden[p * kDimension + d]);
      weight += mask[p];
    }
    double squares = 0;
    for (double& x : want) {
      x /= weight;
      squares += x * x;
    }
    auto got = models.at(c["file"]).embed(text);
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_EQ(got->size(), kDimension);
    EXPECT_NEAR(norm(*got), 1.0, 1e-5) << "case " << n;
    for (std::size_t d = 0; d < kDimension; ++d) {
      ASSERT_NEAR((*got)[d], want[d] / std::sqrt(squares), 1e-5) << "case " << n << " component " << d;
    }
  }
}

TEST(EmbeddingVectors, LongTextsKeepTheirFirst512IdsWithTheSeparatorOnlyWhenTheFileTruncates) {
  const auto texts = embed_json("texts.json");
  const auto cases = embed_json("hidden.json");
  for (const auto& c : cases) {
    const auto ids = c["ids"].get<std::vector<std::uint32_t>>();
    if (ids.size() < 512) continue;
    // The uncased file truncates (its separator, id 3, ends the ids); the cased one does not,
    // so the plain cut at 512 drops its separator.
    EXPECT_EQ(ids.back() == 3, c["file"] == "uncased") << c["text"];
    auto full = load_test_model(c["file"]).tokenizer().encode(texts[c["text"].get<std::size_t>()].get<std::string>());
    if (c["file"] == "uncased") {
      EXPECT_EQ(full->ids.size(), 512u);
    } else {
      EXPECT_GT(full->ids.size(), 512u);
    }
  }
  // The empty text is [CLS] [SEP] and gives a unit vector.
  auto empty = load_test_model().embed("");
  ASSERT_TRUE(empty);
  EXPECT_NEAR(norm(*empty), 1.0, 1e-6);
}

TEST(EmbeddingVectors, PaddingFromTheFileDoesNotChangeTheVector) {
  auto plain = load_test_model("uncased");
  auto padded = load_test_model("fixed16");
  for (const char* text : {"remind me", "", "Café déjà vu"}) {
    ASSERT_EQ(padded.tokenizer().encode(text)->ids.size(), 16u);
    auto a = plain.embed(text);
    auto b = padded.embed(text);
    ASSERT_TRUE(a && b);
    for (std::size_t d = 0; d < kDimension; ++d) ASSERT_NEAR((*a)[d], (*b)[d], 1e-6) << text;
  }
}

TEST(EmbeddingThreads, TheVariableGivesItsCountOnlyWhenItIsAPlainPositiveNumber) {
  struct Case {
    std::optional<std::string> value;
    std::uint64_t threads;
  };
  const Case cases[] = {
      {"4", 4},
      {"+4", 4},
      {" 4", 1},
      {"4 ", 1},
      {"-1", 1},
      {"0", 1},
      {"four", 1},
      {"", 1},
      {"+", 1},
      {"99999999999999999999", 1},
      {"4\xff", 1},
      {std::nullopt, 1},
      {"18446744073709551615", 18446744073709551615u},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env;
    if (c.value) env[kThreadsVariable] = *c.value;
    EXPECT_EQ(embed_threads(env_with(env)), c.threads) << (c.value ? *c.value : "(unset)");
  }
}

TEST(EmbeddingThreads, FourThreadsGiveTheSameVectorAndAnImpossibleCountFailsTheLoad) {
  auto one = load_test_model();
  auto four = load_test_model("uncased", env_with({{kThreadsVariable, "4"}}));
  auto a = one.embed("remind me to call the office tomorrow about the invoice");
  auto b = four.embed("remind me to call the office tomorrow about the invoice");
  for (std::size_t d = 0; d < kDimension; ++d) ASSERT_NEAR((*a)[d], (*b)[d], 1e-5);
  auto huge = EmbeddingModel::load(test_model(), test_tokenizer(), env_with({{kThreadsVariable, "3000000000"}}));
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().message.starts_with("failed to set intra_threads: ")) << huge.error().message;
}

TEST(EmbeddingLoad, EachFailureNamesItsStepAndTheTokenizerWaitsForTheModel) {
  vantlecor::test::TempDir dir;
  const auto missing = dir.path() / "missing.onnx";
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    return dir.path() / name;
  };
  auto file = embed_json("uncased.json");
  file["normalizer"] = {{"type", "Precompiled"}};
  const auto unsupported = write("unsupported.json", file.dump());
  const auto malformed = write("malformed.json", "{\"model\": ");
  struct Case {
    std::filesystem::path model;
    std::filesystem::path tokenizer;
    std::string error_start;
  };
  const std::string model_error = "failed to load ONNX model from ";
  const Case cases[] = {
      // A missing model: its error, whatever the tokenizer path holds.
      {missing, dir.path() / "missing.json", model_error + missing.string() + ": "},
      {missing, test_tokenizer(), model_error + missing.string() + ": "},
      {onnx_file("hostile/truncated.onnx"), test_tokenizer(),
       model_error + onnx_file("hostile/truncated.onnx").string() + ": not an ONNX model"},
      {onnx_file("silero_vad_v5.onnx"), test_tokenizer(),
       model_error + onnx_file("silero_vad_v5.onnx").string() + ": the model has no int64 input named \"input_ids\""},
      {embed_file("no_token_types.onnx"), test_tokenizer(),
       model_error + embed_file("no_token_types.onnx").string() +
           ": the model has no int64 input named \"token_type_ids\""},
      {test_model(), dir.path() / "missing.json", "failed to load tokenizer: "},
      {test_model(), malformed, "failed to load tokenizer: [json.exception.parse_error"},
      {test_model(), unsupported, "failed to load tokenizer: unsupported normalizer \"Precompiled\""},
  };
  for (const Case& c : cases) {
    auto model = EmbeddingModel::load(c.model, c.tokenizer, env_with({}));
    ASSERT_FALSE(model) << c.model << " " << c.tokenizer;
    EXPECT_TRUE(model.error().message.starts_with(c.error_start)) << model.error().message;
  }
}

TEST(EmbeddingOutput, AModelOfAnotherWidthIsRefusedNotReadPastItsEnd) {
  // The tiny encoder has the three inputs but a hidden size of 64.
  auto model = EmbeddingModel::load(onnx_file("bert_tiny_op17.onnx"), test_tokenizer(), env_with({}));
  ASSERT_TRUE(model) << model.error().message;
  auto v = model->embed_ids({2, 5, 6, 7, 8, 9, 3}, {1, 1, 1, 1, 1, 1, 1});
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "failed to extract batch output tensor: expected [1, 7, 384], got [1, 7, 64]");
}

}  // namespace
}  // namespace vantlecor::embedding
