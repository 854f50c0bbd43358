#include "support/build_paths.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/child_process.h"

namespace vantlecor::test {
namespace {

// The build folder: the parent of the folder holding the test program.
std::filesystem::path build_dir() {
  auto exe = platform::current_exe();
  if (!exe) throw std::runtime_error("cannot find the running test program: " + exe.error().message);
  return exe->parent_path().parent_path();
}

}  // namespace

std::filesystem::path source_dir() {
  const auto file = build_dir() / "tests" / "source-dir.txt";
  std::ifstream in(file);
  std::string dir;
  if (!std::getline(in, dir) || dir.empty()) throw std::runtime_error("cannot read " + file.string());
  return dir;
}

std::filesystem::path onnx_test_data_dir() { return build_dir() / "onnx-test-data"; }

std::string desktop_exe() { return (build_dir() / "bin" / "vantlecor_desktop").string(); }
std::string mcp_exe() { return (build_dir() / "bin" / "vantlecor_mcp").string(); }
std::string fake_model_server_exe() { return (build_dir() / "bin" / "fake_model_server").string(); }
std::string sidecar_driver_exe() { return (build_dir() / "bin" / "sidecar_driver").string(); }
std::string fake_embed_worker_exe() { return (build_dir() / "bin" / "fake_embed_worker").string(); }
std::string privacy_seed_exe() { return (build_dir() / "bin" / "privacy_seed").string(); }

}  // namespace vantlecor::test
