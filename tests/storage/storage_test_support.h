// Shared pieces of the storage tests: a scratch folder per test, fixed keys, file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "storage/database.h"
#include "storage/vector_extension.h"
#include "support/scoped_time_zone.h"
#include "support/temp_dir.h"

namespace vantlecor::storage::test {

inline DbKey test_key(std::uint8_t seed) {
  DbKey k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + i * 7);
  return k;
}

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// `piece` `times` times over.
inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(register_vector_extension().has_value()); }
  std::filesystem::path path(const std::string& name) const { return dir_.path() / name; }

  vantlecor::test::TempDir dir_;
};

// Expects a successful result and returns its value.
template <class R>
auto must(R&& r) {
  EXPECT_TRUE(r.has_value()) << (r.has_value() ? "" : r.error().chain());
  return std::move(r).value();
}

using vantlecor::test::ScopedTimeZone;

}  // namespace vantlecor::storage::test
