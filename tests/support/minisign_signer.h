// A minisign key pair made at test time with Debian's minisign, and signatures made with it in
// both forms (prehashed, the default, and the legacy plain form).
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace vantlecor::test {

class MinisignSigner {
 public:
  MinisignSigner();  // generates the pair (no password); throws when minisign fails

  // The public key as the updater is configured with it: the base64 of the public-key file.
  std::string public_key_base64() const;
  // The .minisig file of `bytes`, as text.
  std::string sign(const std::string& bytes, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1 file:artefact") const;

 private:
  TempDir dir_;
};

// The base64 of `text`, as a manifest carries a signature file.
std::string base64_of(const std::string& text);

}  // namespace vantlecor::test
