#include "support/test_jwt.h"

#include <sodium.h>

namespace vantlecor::test {

namespace {

std::string b64url(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

}  // namespace

std::string make_test_jwt_raw(const std::string& raw_payload) {
  return b64url(R"({"alg":"none","typ":"JWT"})") + "." + b64url(raw_payload) + ".sig";
}

std::string make_test_jwt(const nlohmann::json& payload) { return make_test_jwt_raw(payload.dump()); }

}  // namespace vantlecor::test
