// Where this build's programs and the checkout's fixtures are, found from the running test
// program's own place in the build folder (build/tests/<suite>), so no absolute path is
// compiled into a test and a compiler cache serves every clone alike.
#pragma once

#include <filesystem>
#include <string>

namespace vantlecor::test {

// The checkout the build was configured from (written into the build folder by CMake).
std::filesystem::path source_dir();

// The inference engine's test data, made in the build folder (tests/CMakeLists.txt).
std::filesystem::path onnx_test_data_dir();

// The built programs, in the build folder's bin/.
std::string desktop_exe();
std::string mcp_exe();
// The stand-in model server, and the driver that starts one through the program's code.
std::string fake_model_server_exe();
std::string sidecar_driver_exe();
// The stand-in embedding worker.
std::string fake_embed_worker_exe();
// The seeder of privacy data (tests/support/privacy_seed).
std::string privacy_seed_exe();

}  // namespace vantlecor::test
