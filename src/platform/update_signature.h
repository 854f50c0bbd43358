// Signatures of published updates: minisign public keys and signature files, checked with
// Ed25519 (libsodium). Both signature forms are accepted: the prehashed one (BLAKE2b-512 of
// the file signed, algorithm "ED") and the plain one ("Ed"); the trusted comment's own
// signature is checked too. Every failure text contains the word "signature".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantlecor::platform {

struct UpdatePublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A key as configured: the base64 of a minisign public-key file (a comment line and the key
// line), or the file's text itself.
base::Result<UpdatePublicKey> parse_update_public_key(std::string_view configured);

// The release version a trusted comment names in its "version:" field (fields are separated by
// white space, e.g. "timestamp:1700000000 file:Vantlecor.AppImage version:1.10.0"); none
// without one.
std::optional<std::string> signed_release_version(std::string_view trusted_comment);

// Checks `signature_file` (the text of a .minisig file, or its base64 as a manifest carries
// it) over `bytes` with `key`.
base::Status verify_update_signature(const UpdatePublicKey& key, std::string_view signature_file,
                                     std::string_view bytes);

// The same check over a file that arrives in chunks: a prehashed signature's hash is worked
// out as the chunks come, so only the signature itself is left for the end. A malformed
// signature file is reported by finish(), like any other failure. Used by one thread.
class UpdateSignatureCheck {
 public:
  UpdateSignatureCheck(const UpdatePublicKey& key, std::string_view signature_file);
  void add(std::string_view chunk);
  // `whole` is every chunk added, in order (a plain signature covers the bytes themselves).
  base::Status finish(std::string_view whole);
  // The trusted comment, once its own signature is checked (needs none of the file's bytes).
  base::Result<std::string> trusted_comment() const;

 private:
  UpdatePublicKey key_;
  std::optional<base::Error> malformed_;
  bool prehashed_ = false;
  std::array<std::uint8_t, 64> signature_{};
  std::array<std::uint8_t, 64> global_signature_{};
  std::string trusted_comment_;
  alignas(64) std::array<std::uint8_t, 384> hash_state_{};  // libsodium's BLAKE2b state, opaque here
};

}  // namespace vantlecor::platform
