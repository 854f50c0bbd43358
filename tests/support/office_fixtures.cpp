#include "support/office_fixtures.h"

#include <stdexcept>

#include "support/build_paths.h"
#include "support/subprocess.h"

namespace vantlecor::test {

void write_office(const std::string& kind, const std::filesystem::path& file, const nlohmann::json& spec) {
  const auto script = source_dir() / "tests" / "support" / "office_fixtures.py";
  const auto result =
      run_subprocess({.program = "/usr/bin/python3", .args = {script.string(), kind, file.string()}}, spec.dump());
  if (result.status != 0) throw std::runtime_error("office_fixtures.py " + kind + " failed: " + result.err);
}

}  // namespace vantlecor::test
