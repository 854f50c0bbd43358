#include <gtest/gtest.h>

#include "config/endpoint_address.h"

namespace vantlecor::config {
namespace {

TEST(InferenceEndpointAddress, OnlyThisMachineOrThePrivateNetwork) {
  const struct {
    const char* address;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8080/v1", true},
      {"https://localhost/v1", true},
      {"http://LOCALHOST:1234", true},
      {"http://[::1]:8080/v1", true},
      {"http://studio.local:8080", true},
      {"http://gpu.localhost", true},
      {"http://192.168.1.20:11434/v1", true},
      {"http://10.0.0.5", true},
      {"http://172.31.255.255", true},
      {"http://169.254.3.4", true},
      {"http://[fd12:3456::1]:80", true},
      {"http://[fe80::1]", true},
      {"http://172.32.0.1", false},
      {"http://169.255.0.1", false},
      {"http://8.8.8.8", false},
      {"http://0.0.0.0:8080", false},
      {"http://[::]:8080", false},
      {"http://[2001:db8::1]", false},
      {"https://api.example.com/v1", false},
      {"http://local", false},
      {"http://.local", false},
      {"http://mybox", false},
      {"http://localhost.example.com", false},
      {"https://localhost.evil.com:8443/v1", false},
      {"ftp://127.0.0.1", false},
      {"http://user:pw@127.0.0.1", false},
      {"http://user@localhost", false},
      {"127.0.0.1:8080", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(inference_endpoint_check_url(c.address), c.allowed) << c.address;
}

}  // namespace
}  // namespace vantlecor::config
