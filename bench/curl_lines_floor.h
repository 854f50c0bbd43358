// The floor of the streaming benchmarks: a raw libcurl POST whose answer is only split into
// lines, and an answer body cut in the 64 KiB pieces a server writing as fast as it can sends.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/scripted_http_server.h"

namespace bench_floor {

struct LineCount {
  std::size_t lines = 0;
};

inline std::size_t count_lines(char* data, std::size_t size, std::size_t count, void* user) {
  auto* c = static_cast<LineCount*>(user);
  const char* p = data;
  const char* end = data + size * count;
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
    ++c->lines;
    ++p;
  }
  return size * count;
}

// Reads the whole answer of a POST to `url`, split into lines; says so when fewer than
// `expected_lines` came.
inline void curl_lines_floor(const std::string& url, std::size_t expected_lines) {
  CURL* easy = curl_easy_init();
  LineCount count;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "{}");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, count_lines);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &count);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  if (count.lines < expected_lines) std::fprintf(stderr, "floor read only %zu lines\n", count.lines);
}

// `count` events {"content", "stop"} of about 60 bytes, the form both the model server and the
// cloud stream in; the last one stops.
inline std::string stop_chunk_events(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "data: {\"content\":\"token %06d of the answer \",\"stop\":%s}\n\n", i,
                  i + 1 == count ? "true" : "false");
    body += line;
  }
  return body;
}

inline vantlecor::test::ScriptedResponse in_pieces(const std::string& body) {
  vantlecor::test::ScriptedResponse r;
  for (std::size_t at = 0; at < body.size(); at += 65536)
    r.pieces.push_back({body.substr(at, 65536), std::chrono::milliseconds(0)});
  return r;
}

}  // namespace bench_floor
