// The embedder's test files, made in the build folder (scripts/embed/, scripts/onnx/).
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "support/build_paths.h"

namespace vantlecor::embedding::test {

inline std::filesystem::path onnx_file(const std::string& name) { return vantlecor::test::onnx_test_data_dir() / name; }
inline std::filesystem::path embed_file(const std::string& name) {
  return vantlecor::test::onnx_test_data_dir() / "embed" / name;
}
inline nlohmann::json embed_json(const std::string& name) {
  return nlohmann::json::parse(*base::read_file(embed_file(name)));
}

// The 1-layer, hidden-384 encoder and the uncased tokenizer file.
inline std::filesystem::path test_model() { return onnx_file("bert_384_op17.onnx"); }
inline std::filesystem::path test_tokenizer(const std::string& file = "uncased") { return embed_file(file + ".json"); }

}  // namespace vantlecor::embedding::test
