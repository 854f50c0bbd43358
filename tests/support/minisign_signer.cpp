#include "support/minisign_signer.h"

#include <atomic>
#include <stdexcept>
#include <vector>

#include "base/base64.h"
#include "support/files.h"
#include "support/subprocess.h"

namespace vantlecor::test {

namespace {

void run_minisign(const std::vector<std::string>& args) {
  Subprocess p({.program = "/usr/bin/minisign", .args = args});
  auto done = p.finish();
  if (done.status != 0) throw std::runtime_error("minisign failed: " + done.err + done.out);
}

}  // namespace

MinisignSigner::MinisignSigner() {
  run_minisign({"-G", "-W", "-p", (dir_.path() / "key.pub").string(), "-s", (dir_.path() / "key.sec").string()});
}

std::string MinisignSigner::public_key_base64() const { return base64_of(read_file(dir_.path() / "key.pub")); }

std::string MinisignSigner::sign(const std::string& bytes, bool legacy, const std::string& trusted_comment) const {
  static std::atomic<int> counter{0};
  const auto file = dir_.path() / ("file-" + std::to_string(counter++));
  write_file(file, bytes);
  std::vector<std::string> args = {"-S", "-s",           (dir_.path() / "key.sec").string(), "-m", file.string(),
                                   "-t", trusted_comment};
  if (legacy) args.insert(args.begin() + 1, "-l");
  run_minisign(args);
  return read_file(file.string() + ".minisig");
}

std::string base64_of(const std::string& text) {
  return base::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace vantlecor::test
