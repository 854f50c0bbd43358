#include "platform/update_signature.h"

#include <sodium.h>

#include <vector>

#include "base/base64.h"

namespace vantlecor::platform {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The lines of a minisign file, without line ends; a final empty line is dropped.
std::vector<std::string_view> minisign_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A minisign file as given, or decoded from the base64 a manifest or a setting carries.
std::string minisign_text(std::string_view given) {
  if (given.starts_with(kUntrustedPrefix)) return std::string(given);
  std::string compact;
  for (char c : given) {
    if (c != '\n' && c != '\r' && c != ' ') compact += c;
  }
  auto decoded = base::base64_decode(compact);
  if (!decoded) return {};
  return std::string(decoded->begin(), decoded->end());
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

base::Result<UpdatePublicKey> parse_update_public_key(std::string_view configured) {
  const std::string text = minisign_text(configured);
  const auto lines = minisign_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return base::fail("update signature key is not a minisign public key");
  }
  auto raw = base::base64_decode(lines[1]);
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return base::fail("update signature key is not a minisign Ed25519 public key");
  }
  UpdatePublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64);

UpdateSignatureCheck::UpdateSignatureCheck(const UpdatePublicKey& key, std::string_view signature_file) : key_(key) {
  auto fail = [this](std::string text) { malformed_ = base::Error(std::move(text)); };
  if (!sodium_ready()) {
    fail("signature check unavailable: libsodium did not start");
    return;
  }
  const std::string text = minisign_text(signature_file);
  const auto lines = minisign_lines(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    fail("signature file is malformed");
    return;
  }
  auto sig = base::base64_decode(lines[1]);
  if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D')) {
    fail("signature line is malformed or of an unknown algorithm");
    return;
  }
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    fail("signature was made with another key (key ids differ)");
    return;
  }
  auto global = base::base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    fail("trusted comment signature is malformed");
    return;
  }
  prehashed_ = (*sig)[1] == 'D';
  std::copy(sig->begin() + 10, sig->end(), signature_.begin());
  std::copy(global->begin(), global->end(), global_signature_.begin());
  trusted_comment_ = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto* state = reinterpret_cast<crypto_generichash_state*>(hash_state_.data());
  if (prehashed_) crypto_generichash_init(state, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void UpdateSignatureCheck::add(std::string_view chunk) {
  if (malformed_ || !prehashed_) return;
  auto* state = reinterpret_cast<crypto_generichash_state*>(hash_state_.data());
  crypto_generichash_update(state, reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
}

base::Status UpdateSignatureCheck::finish(std::string_view whole) {
  if (malformed_) return base::fail(*malformed_);
  int checked = 0;
  if (prehashed_) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    auto* state = reinterpret_cast<crypto_generichash_state*>(hash_state_.data());
    crypto_generichash_final(state, digest.data(), digest.size());
    checked = crypto_sign_verify_detached(signature_.data(), digest.data(), digest.size(), key_.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature_.data(), reinterpret_cast<const std::uint8_t*>(whole.data()),
                                          whole.size(), key_.key.data());
  }
  if (checked != 0) return base::fail("signature verification failed: the file does not match its signature");
  VTRY(trusted_comment());
  return {};
}

base::Result<std::string> UpdateSignatureCheck::trusted_comment() const {
  if (malformed_) return base::fail(*malformed_);
  std::vector<std::uint8_t> signed_comment(signature_.begin(), signature_.end());
  signed_comment.insert(signed_comment.end(), trusted_comment_.begin(), trusted_comment_.end());
  if (crypto_sign_verify_detached(global_signature_.data(), signed_comment.data(), signed_comment.size(),
                                  key_.key.data()) != 0) {
    return base::fail("trusted comment signature verification failed");
  }
  return trusted_comment_;
}

std::optional<std::string> signed_release_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::size_t at = 0;
  while (at < trusted_comment.size()) {
    const std::size_t start = trusted_comment.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(trusted_comment.find_first_of(" \t", start), trusted_comment.size());
    const std::string_view field = trusted_comment.substr(start, end - start);
    if (field.starts_with(kField) && field.size() > kField.size()) return std::string(field.substr(kField.size()));
    at = end;
  }
  return std::nullopt;
}

base::Status verify_update_signature(const UpdatePublicKey& key, std::string_view signature_file,
                                     std::string_view bytes) {
  UpdateSignatureCheck check(key, signature_file);
  check.add(bytes);
  return check.finish(bytes);
}

}  // namespace vantlecor::platform
