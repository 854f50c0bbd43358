// Files the engine must refuse with a clear error, never a crash: malformed bytes, lying
// initializers, broken graphs, unsupported operators, opsets and domains, and graphs that only
// go wrong when run. Then 500 byte-flipped and cut copies of each real model.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>

#include "base/fs.h"
#include "onnx/kernels.h"
#include "onnx/model.h"
#include "onnx_data.h"
#include "support/build_paths.h"

namespace vantlecor::onnx::test {
namespace {

TEST(HostileFiles, EachGivesAnErrorNamingWhatIsWrong) {
  const auto cases = read_json(data_file("hostile/hostile.json"));
  ASSERT_GE(cases.size(), 21u);
  for (const auto& [name, c] : cases.items()) {
    const std::string want = c["error"];
    auto model = Model::load(data_file("hostile/" + name + ".onnx"));
    std::string error;
    if (!model) {
      error = model.error().message;
    } else {
      ASSERT_FALSE(c["input"].is_null()) << name << " loaded";
      const auto values = c["input"].get<std::vector<std::int64_t>>();
      std::vector<std::pair<std::string, Tensor>> inputs;
      inputs.emplace_back("i", Tensor::int64s({static_cast<std::int64_t>(values.size())}, values));
      if (model->inputs().size() > 1) inputs.emplace_back("x", Tensor::floats({1}, std::vector<float>{1.0f}));
      auto out = model->run(inputs);
      ASSERT_FALSE(out) << name << " ran";
      error = out.error().message;
    }
    EXPECT_NE(error.find(want), std::string::npos) << name << ": " << error;
  }
}

TEST(HostileFiles, RunInputsAreCheckedAgainstTheDeclaredTypesAndRanks) {
  auto model = Model::load(data_file("bert_tiny_op17.onnx"));
  ASSERT_TRUE(model) << model.error().message;
  const auto cases = read_json(data_file("cases.json"))["cases"];
  auto inputs = bert_inputs(cases[1]);
  inputs[0].second = Tensor::floats({1, 7}, std::vector<float>(7, 1.0f));
  EXPECT_EQ(model->run(inputs).error().message, "input \"input_ids\" must be int64, not float32");
  inputs[0].second = Tensor::int64s({7}, std::vector<std::int64_t>(7, 1));
  EXPECT_EQ(model->run(inputs).error().message, "input \"input_ids\" must have rank 2, not 1");
  inputs = bert_inputs(cases[1]);
  inputs.pop_back();
  EXPECT_EQ(model->run(inputs).error().message, "missing input \"token_type_ids\"");
  inputs = bert_inputs(cases[1]);
  inputs[0].second = Tensor::int64s({1, 7}, std::vector<std::int64_t>(7, 5000));
  EXPECT_NE(model->run(inputs).error().message.find("Gather index 5000 is out of range [0, 1000)"), std::string::npos);
  EXPECT_TRUE(model->run(bert_inputs(cases[1]))) << "a failed run leaves the model usable";
}

// Each file's operators as the model format's own tools list them, against the engine's list.
TEST(Operators, TheEngineRunsExactlyTheOperatorsOfTheThreeFiles) {
  std::set<std::string> listed;
  for (const char* file : {"bert_tiny_op14.ops", "bert_tiny_op17.ops", "silero_vad_v5.ops"}) {
    const auto text = base::read_file(data_file(file));
    ASSERT_TRUE(text) << file;
    const std::string ops = text->substr(text->find("] [") + 2);
    const std::regex quoted("'([A-Za-z]+)'");
    for (std::sregex_iterator it(ops.begin(), ops.end(), quoted), end; it != end; ++it) listed.insert((*it)[1]);
  }
  const auto engine = supported_operators();
  EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.end()), engine);
}

TEST(FastMath, ExpAndErfAgreeWithTheLibraryToFloatPrecision) {
  float worst_exp = 0.0f, worst_erf = 0.0f;
  for (float x = -80.0f; x <= 80.0f; x += 0.001953125f) {
    worst_exp = std::max(worst_exp, std::fabs(fast_exp(x) - std::exp(x)) / std::exp(x));
  }
  for (float x = -6.0f; x <= 6.0f; x += 0.0001220703125f)
    worst_erf = std::max(worst_erf, std::fabs(fast_erf(x) - std::erf(x)));
  EXPECT_LT(worst_exp, 4e-7f);  // relative: a few units in the last place
  EXPECT_LT(worst_erf, 5e-7f);  // absolute
  EXPECT_EQ(fast_exp(-100.0f), 0.0f);
  EXPECT_TRUE(std::isinf(fast_exp(100.0f)));
  EXPECT_TRUE(std::isnan(fast_erf(NAN)));
}

// A tensor of small values fitting `port`: its declared dimensions, 3 for an open one.
Tensor regression_input(const Port& port) {
  Shape shape;
  for (std::int64_t d : port.dims) shape.push_back(d < 0 ? 3 : d);
  if (port.rank < 0) shape = {3};
  std::int64_t count = 1;
  for (std::int64_t d : shape) count *= d;
  const auto n = static_cast<std::size_t>(count);
  if (port.type == DType::Int64) return Tensor::int64s(shape, std::vector<std::int64_t>(n, 1));
  if (port.type == DType::Bool) return Tensor::bools(shape, std::vector<std::uint8_t>(n, 1));
  return Tensor::floats(shape, std::vector<float>(n, 0.5f));
}

// Files that once crashed the engine or made one run take tens of seconds (checked in under
// tests/onnx/regressions/, with the error each must give; those the fuzzer found only have to
// fail or run). Each is loaded and, when it loads, run once.
TEST(HostileFiles, RegressionFilesGiveTheirError) {
  const auto dir = vantlecor::test::source_dir() / "tests/onnx/regressions";
  const auto expected = read_json(dir / "expected.json");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".onnx") continue;
    ++files;
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    auto model = Model::load(entry.path());
    std::string error;
    if (!model) {
      error = model.error().message;
    } else {
      std::vector<std::pair<std::string, Tensor>> inputs;
      for (const Port& port : model->inputs()) inputs.emplace_back(port.name, regression_input(port));
      auto out = model->run(inputs);
      if (!out) error = out.error().message;
    }
    if (!expected.contains(name)) continue;  // found by the fuzzer: no crash is all it asks
    if (expected[name].is_null()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(expected[name].get<std::string>()), std::string::npos) << error;
    }
  }
  EXPECT_GE(files, static_cast<int>(expected.size()));
}

// Runs what loaded, with small inputs fitting the model's declared inputs.
void mutated_run(Model& model) {
  std::vector<std::pair<std::string, Tensor>> inputs;
  for (const Port& port : model.inputs()) {
    if (port.name == "state") {
      inputs.emplace_back(port.name, Tensor::floats({2, 1, 128}, std::vector<float>(256, 0.1f)));
    } else if (port.name == "input") {
      inputs.emplace_back(port.name, Tensor::floats({1, 512}, std::vector<float>(512, 0.2f)));
    } else if (port.name == "sr") {
      inputs.emplace_back(port.name, Tensor::int64s({}, std::vector<std::int64_t>{16000}));
    } else {
      inputs.emplace_back(port.name, Tensor::int64s({1, 4}, std::vector<std::int64_t>{1, 2, 3, 0}));
    }
  }
  (void)model.run(inputs);  // an error is as good as a result here: only a crash fails
}

TEST(HostileFiles, FiveHundredMutatedCopiesOfEachModelFailOrRun) {
  std::mt19937 random(20261217);
  for (const char* file : {"bert_tiny_op14.onnx", "bert_tiny_op17.onnx", "silero_vad_v5.onnx"}) {
    const auto original = base::read_file(data_file(file));
    ASSERT_TRUE(original) << file;
    int loaded = 0;
    for (int copy = 0; copy < 500; ++copy) {
      std::string bytes = *original;
      if (copy % 2 == 0) {
        bytes.resize(random() % bytes.size());
      } else {
        const int flips = 1 + static_cast<int>(random() % 16);
        for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] ^= static_cast<char>(1 + random() % 255);
      }
      auto model = Model::load_bytes(bytes);
      if (!model) continue;
      ++loaded;
      mutated_run(*model);
    }
    RecordProperty(std::string(file) + "_loaded", loaded);
  }
}

}  // namespace
}  // namespace vantlecor::onnx::test
