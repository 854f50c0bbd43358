// The benchmarks' deterministic vault: content items of ~1 KB text drawn from a Zipf-like
// vocabulary, two chunk vectors per item (384 values, clustered, unit length) with their
// bit-vector and float copies, written in a few large transactions.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "storage/connection.h"
#include "storage/embeddings.h"

namespace vantlecor::bench {

using storage::Connection;
using storage::float_blob;
using storage::quantize_to_bits;
using storage::Statement;

inline constexpr int kDims = 384;
inline constexpr int kChunksPerItem = 2;
inline constexpr int kClusters = 2000;
inline constexpr int kVocabulary = 20000;
inline constexpr const char* kTypes[] = {"ScreenCapture", "ScreenCapture",     "Document",      "Document",
                                         "EmailArchive",  "MeetingTranscript", "ScreenCapture", "Document",
                                         "ChannelSlack",  "CodeRepo"};

[[noreturn]] inline void die(const std::string& what, const vantlecor::base::Error& e) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), e.chain().c_str());
  std::exit(1);
}

template <class R>
auto ok(R&& r, const char* what) {
  if (!r) die(what, r.error());
  if constexpr (!std::is_void_v<typename std::remove_cvref_t<R>::value_type>) return std::move(*r);
}

// Words of 3 to 10 letters drawn with Zipf-like frequencies (rank r has weight 1 / (r + 10)).
struct Vocabulary {
  std::vector<std::string> words;
  std::vector<double> cdf;

  explicit Vocabulary(std::mt19937& rng) {
    double total = 0;
    for (int r = 0; r < kVocabulary; ++r) {
      std::string w;
      const int len = 3 + static_cast<int>(rng() % 8);
      for (int j = 0; j < len; ++j) w.push_back(static_cast<char>('a' + rng() % 26));
      words.push_back(std::move(w));
      cdf.push_back(total += 1.0 / (r + 10));
    }
    for (double& c : cdf) c /= total;
  }
  const std::string& draw(std::mt19937& rng) const {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    return words[std::min<std::size_t>(std::lower_bound(cdf.begin(), cdf.end(), u) - cdf.begin(), words.size() - 1)];
  }
};

inline std::string item_text(std::mt19937& rng, const Vocabulary& vocab) {
  std::string text;
  while (text.size() < 1000) {
    text += vocab.draw(rng);
    text.push_back(' ');
  }
  return text;
}

inline void normalize(std::vector<float>& v) {
  float n = 0;
  for (float x : v) n += x * x;
  n = std::sqrt(n);
  for (float& x : v) x /= n;
}

// A unit vector of the model's size in a random direction.
inline std::vector<float> random_unit(std::mt19937& rng) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> v(kDims);
  for (float& x : v) x = normal(rng);
  normalize(v);
  return v;
}

// A vector near one of the cluster centres: centre + 0.35 × (a random unit vector).
inline std::vector<float> near_centre(std::mt19937& rng, const std::vector<float>& centre) {
  const std::vector<float> noise = random_unit(rng);
  std::vector<float> v(kDims);
  for (int i = 0; i < kDims; ++i) v[i] = centre[i] + 0.35f * noise[i];
  normalize(v);
  return v;
}

// Seconds spent writing each kind of row (zero when the data was only generated).
struct SeedTimes {
  double items = 0;     // content rows with their word and trigram full-text index entries
  double vectors = 0;   // the vector index's float rows
  double bits = 0;      // the bit-vector index's rows
  double side = 0;      // the float side table's rows
  double chunks = 0;    // chunk rows and their indexes
  double commits = 0;   // commits and the final checkpoint
  double generate = 0;  // making the text and vectors themselves
};

struct Seeded {
  std::vector<std::vector<float>> vectors;  // index = vector row id - 1
  std::vector<std::vector<float>> centres;
  SeedTimes times;
};

// Generates the data; writes it only when `conn` is given (a kept database already holds it).
inline Seeded seed(const Connection* conn, int items, const Vocabulary& vocab) {
  std::mt19937 rng(20261216);
  Seeded out;
  for (int c = 0; c < kClusters; ++c) out.centres.push_back(random_unit(rng));
  if (conn == nullptr) {
    for (int i = 0; i < items; ++i) {
      (void)item_text(rng, vocab);
      (void)vocab.draw(rng);
      for (int c = 0; c < kChunksPerItem; ++c) out.vectors.push_back(near_centre(rng, out.centres[rng() % kClusters]));
    }
    return out;
  }
  auto item = ok(Statement::prepare(*conn,
                                    "INSERT INTO content_items (id, source_type, source_id, timestamp, app_name, "
                                    "title, text_content, source_metadata, hash_for_dedup) "
                                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '{}', ?8)"),
                 "prepare item insert");
  auto vec = ok(Statement::prepare(*conn, "INSERT INTO content_embeddings (rowid, embedding) VALUES (?1, ?2)"), "vec");
  auto bits =
      ok(Statement::prepare(*conn, "INSERT INTO content_embeddings_bits (rowid, embedding) VALUES (?1, vec_bit(?2))"),
         "bits");
  auto side =
      ok(Statement::prepare(*conn, "INSERT INTO content_embeddings_float (rowid, embedding) VALUES (?1, ?2)"), "side");
  auto chunk =
      ok(Statement::prepare(*conn,
                            "INSERT INTO content_embedding_chunks (content_item_id, chunk_index, chunk_text, "
                            "embedding_rowid, model_version, content_time) VALUES (?1, ?2, ?3, ?4, 'bench', ?5)"),
         "chunk");
  using SeedClock = std::chrono::steady_clock;
  auto seconds_since = [](SeedClock::time_point t0) {
    return std::chrono::duration<double>(SeedClock::now() - t0).count();
  };
  auto run = [&](Statement& s, const char* what, double& spent) {
    const auto t0 = SeedClock::now();
    ok(s.step(), what);
    ok(s.reset(), what);
    spent += seconds_since(t0);
  };
  SeedTimes& times = out.times;
  ok(conn->exec("BEGIN"), "begin");
  for (int i = 0; i < items; ++i) {
    char id[40], ts[32];
    std::snprintf(id, sizeof id, "0190%04x-0000-7000-8000-%012x", i >> 16, i);
    std::snprintf(ts, sizeof ts, "2026-%02d-%02dT%02d:%02d:00Z", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    auto t0 = SeedClock::now();
    const std::string text = item_text(rng, vocab);
    times.generate += seconds_since(t0);
    item.bind(1, std::string_view(id)).bind(2, std::string_view(kTypes[i % 10]));
    item.bind(3, "source-" + std::to_string(i / 4)).bind(4, std::string_view(ts)).bind(5, std::string_view("App"));
    item.bind(6, "Title " + vocab.draw(rng)).bind(7, text).bind(8, std::string_view(id));
    run(item, "insert item", times.items);
    for (int c = 0; c < kChunksPerItem; ++c) {
      const auto rowid = static_cast<std::int64_t>(out.vectors.size() + 1);
      t0 = SeedClock::now();
      out.vectors.push_back(near_centre(rng, out.centres[rng() % kClusters]));
      const auto& v = out.vectors.back();
      const std::string blob = float_blob(v);
      const std::string b = quantize_to_bits(v);
      times.generate += seconds_since(t0);
      vec.bind(1, rowid).bind_blob(2, blob.data(), blob.size());
      run(vec, "insert vector", times.vectors);
      bits.bind(1, rowid).bind_blob(2, b.data(), b.size());
      run(bits, "insert bits", times.bits);
      side.bind(1, rowid).bind_blob(2, blob.data(), blob.size());
      run(side, "insert side row", times.side);
      const std::string half = text.substr(c * text.size() / 2, text.size() / 2);
      chunk.bind(1, std::string_view(id)).bind(2, static_cast<std::int64_t>(c)).bind(3, half).bind(4, rowid);
      chunk.bind(5, std::string_view(ts));
      run(chunk, "insert chunk", times.chunks);
    }
    if ((i + 1) % 20000 == 0) {
      t0 = SeedClock::now();
      ok(conn->exec("COMMIT; BEGIN"), "commit");
      times.commits += seconds_since(t0);
      std::fprintf(stderr, "  seeded %d items\n", i + 1);
    }
  }
  const auto t0 = SeedClock::now();
  ok(conn->exec("COMMIT"), "commit");
  ok(conn->exec("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
  times.commits += seconds_since(t0);
  return out;
}

}  // namespace vantlecor::bench
