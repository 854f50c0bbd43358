#include "storage/hamming_prefilter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include <sqlite3.h>

namespace vantlecor::storage {

namespace {

// Each chunk row: `size` slots, a validity bitmap of size/8 bytes (bit i: slot i holds a vector),
// the slots' row ids as little-endian 64-bit integers, and the slots' vectors back to back.
constexpr const char* kChunksSql =
    "SELECT c.size, c.validity, c.rowids, v.vectors FROM content_embeddings_bits_chunks AS c "
    "JOIN content_embeddings_bits_vector_chunks00 AS v ON v.rowid = c.chunk_id "
    "WHERE c.chunk_id BETWEEN ?1 AND ?2";
constexpr const char* kChunkIdsSql = "SELECT chunk_id FROM content_embeddings_bits_chunks ORDER BY chunk_id";

using Ranked = HammingRanked;

inline __attribute__((always_inline)) std::uint32_t popcount_words(const unsigned char* a, const unsigned char* b,
                                                                   std::size_t bytes) {
  std::uint32_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    n += static_cast<std::uint32_t>(std::popcount(x ^ y));
  }
  for (; i < bytes; ++i) n += static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(a[i] ^ b[i])));
  return n;
}

__attribute__((target("popcnt"))) std::uint32_t popcount_words_hw(const unsigned char* a, const unsigned char* b,
                                                                  std::size_t bytes) {
  return popcount_words(a, b, bytes);
}

std::uint32_t popcount_words_sw(const unsigned char* a, const unsigned char* b, std::size_t bytes) {
  return popcount_words(a, b, bytes);
}

using Popcount = std::uint32_t (*)(const unsigned char*, const unsigned char*, std::size_t);

Popcount pick_popcount() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") ? popcount_words_hw : popcount_words_sw;
}

std::int64_t read_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int b = 7; b >= 0; --b) v = (v << 8) | p[b];
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::optional<std::vector<std::int64_t>> hamming_nearest(const Connection& conn, std::string_view bits,
                                                         std::uint32_t limit) {
  auto ranked = hamming_nearest_in_chunks(conn, bits, limit, std::numeric_limits<std::int64_t>::min(),
                                          std::numeric_limits<std::int64_t>::max());
  if (!ranked) return std::nullopt;
  std::vector<std::int64_t> out;
  out.reserve(ranked->size());
  for (const Ranked& r : *ranked) out.push_back(r.rowid);
  return out;
}

std::vector<std::int64_t> hamming_chunk_ids(const Connection& conn) {
  std::vector<std::int64_t> ids;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(conn.raw(), kChunkIdsSql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return ids;
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(stmt.get(), 0));
  return ids;
}

std::optional<std::vector<HammingRanked>> hamming_nearest_in_chunks(const Connection& conn, std::string_view bits,
                                                                    std::uint32_t limit, std::int64_t first_chunk,
                                                                    std::int64_t last_chunk) {
  static const Popcount popcount = pick_popcount();
  sqlite3_stmt* raw = nullptr;
  if (limit == 0) return std::vector<Ranked>{};
  if (bits.empty() || sqlite3_prepare_v2(conn.raw(), kChunksSql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return std::nullopt;
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  if (sqlite3_bind_int64(stmt.get(), 1, first_chunk) != SQLITE_OK ||
      sqlite3_bind_int64(stmt.get(), 2, last_chunk) != SQLITE_OK) {
    return std::nullopt;
  }
  const auto* query = reinterpret_cast<const unsigned char*>(bits.data());
  const std::size_t stride = bits.size();
  // The `limit` nearest so far as a max-heap: most vectors are turned away by one comparison.
  std::vector<Ranked> heap;
  heap.reserve(limit);
  auto offer = [&](Ranked r) {
    if (heap.size() < limit) {
      heap.push_back(r);
      std::ranges::push_heap(heap);
    } else if (r < heap.front()) {
      std::ranges::pop_heap(heap);
      heap.back() = r;
      std::ranges::push_heap(heap);
    }
  };
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    const sqlite3_int64 size = sqlite3_column_int64(stmt.get(), 0);
    const auto* validity = static_cast<const unsigned char*>(sqlite3_column_blob(stmt.get(), 1));
    const auto validity_bytes = static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 1));
    const auto* rowids = static_cast<const unsigned char*>(sqlite3_column_blob(stmt.get(), 2));
    const auto rowid_bytes = static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 2));
    const auto* vectors = static_cast<const unsigned char*>(sqlite3_column_blob(stmt.get(), 3));
    const auto vector_bytes = static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 3));
    if (size <= 0 || size % 8 != 0) return std::nullopt;
    const auto slots = static_cast<std::size_t>(size);
    if (validity_bytes != slots / 8 || rowid_bytes != slots * 8 || vector_bytes != slots * stride) return std::nullopt;
    for (std::size_t i = 0; i < slots; ++i) {
      if ((validity[i / 8] >> (i % 8) & 1) == 0) continue;
      offer({popcount(query, vectors + i * stride, stride), read_le64(rowids + i * 8)});
    }
  }
  if (rc != SQLITE_DONE) return std::nullopt;
  std::ranges::sort_heap(heap);
  return heap;
}

}  // namespace vantlecor::storage
