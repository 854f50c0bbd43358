// A stand-in embedding worker for the tests: the real one's command line and line protocol,
// with behaviour a test picks. The "model path" is a folder the test owns: each start appends
// this process's id to <folder>/pids, a folder whose name holds "bad-ready" makes the
// first line something other than ready, and one whose name holds "hang-ready" never sends it. Markers in a request's
// text:
//   [error]      an error reply
//   [exit]       the process ends (code 3) without replying
//   [exit-once]  as [exit] the first time in the folder, a vector afterwards
//   [hang]       no reply, ever (a file <folder>/hanging says the request arrived)
//   [short]      a vector of 383 values
//   [junk]       a line that is not JSON
// Any other text gets 384 values of 0.5.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "--embed-worker") return 2;
  const std::filesystem::path folder = argv[2];
  std::ofstream(folder / "pids", std::ios::app) << ::getpid() << "\n";
  if (folder.filename().string().find("bad-ready") != std::string::npos) {
    std::cout << "{\"loading\":true}" << std::endl;
    return 1;
  }
  if (folder.filename().string().find("hang-ready") != std::string::npos) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  std::cout << "{\"ready\":true}" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    const std::string text = request.is_object() ? request.value("text", "") : "";
    auto has = [&](const char* marker) { return text.find(marker) != std::string::npos; };
    if (has("[hang]")) {
      std::ofstream(folder / "hanging") << "1";
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (has("[exit-once]") && !std::filesystem::exists(folder / "exited")) {
      std::ofstream(folder / "exited") << "1";
      return 3;
    }
    if (has("[exit]")) return 3;
    if (has("[junk]")) {
      std::cout << "  not json  " << std::endl;
      continue;
    }
    if (has("[error]")) {
      std::cout << nlohmann::json{{"error", "tokenization failed: refused"}}.dump() << std::endl;
      continue;
    }
    std::cout << nlohmann::json{{"vector", std::vector<double>(has("[short]") ? 383 : 384, 0.5)}}.dump() << std::endl;
  }
  return 0;
}
