// Downloading and verifying an update: a 200 MiB artefact from a loopback server through the
// updater (HTTP client, chunk callbacks, minisign signature checked with libsodium), against
// the floor of a plain libcurl download of the same bytes into memory, measured in the same
// run. The aim: within 1.5x of the floor, verification included.
#include <curl/curl.h>

#include <cstdio>
#include <string>

#include "median_time.h"
#include "platform/updater.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"

namespace {

constexpr std::size_t kArtefactBytes = std::size_t{200} << 20;
constexpr int kRounds = 7;

std::size_t bench_append(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

std::size_t curl_floor(const std::string& url) {
  std::string body;
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, bench_append);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  const CURLcode rc = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  if (rc != CURLE_OK || body.size() != kArtefactBytes) std::fprintf(stderr, "floor download failed\n");
  return body.size();
}

}  // namespace

int main() {
  using namespace vantlecor;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string artefact(kArtefactBytes, '\0');
  for (std::size_t i = 0; i < artefact.size(); ++i) artefact[i] = static_cast<char>((i * 2654435761u) >> 13);
  test::MinisignSigner signer;
  const std::string prehashed = signer.sign(artefact, false, "version:2.0.0"),
                    plain = signer.sign(artefact, true, "version:2.0.0");

  test::LoopbackServer server;
  server.handle("GET", "/artefact", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(artefact.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(artefact.data() + offset, std::min<std::size_t>(length, 1 << 20));
                             });
  });
  auto updater = platform::Updater::create(
      {.endpoint = server.url("/latest.json"), .public_key = signer.public_key_base64(), .current_version = "1.0.0"});
  if (!updater) {
    std::fprintf(stderr, "%s\n", updater.error().message.c_str());
    return 1;
  }
  auto ours = [&](const std::string& signature) {
    const platform::UpdateRelease release{
        .version = "2.0.0", .url = server.url("/artefact"), .signature = test::base64_of(signature)};
    std::uint64_t downloaded = 0;
    auto bytes = (*updater)->download(
        release, [&](std::size_t n, std::optional<std::uint64_t>) { downloaded += n; }, [] {});
    if (!bytes || downloaded != kArtefactBytes) std::fprintf(stderr, "update download failed\n");
  };

  const double floor_us = bench_median_us(kRounds, [&] { curl_floor(server.url("/artefact")); });
  const double prehashed_us = bench_median_us(kRounds, [&] { ours(prehashed); });
  const double plain_us = bench_median_us(kRounds, [&] { ours(plain); });
  std::printf("artefact: %zu MiB, %d rounds, median wall time\n", kArtefactBytes >> 20, kRounds);
  std::printf("floor (plain libcurl into memory): %8.1f ms\n", floor_us / 1000);
  std::printf("download + verify, prehashed:      %8.1f ms  (%.2fx)\n", prehashed_us / 1000, prehashed_us / floor_us);
  std::printf("download + verify, plain Ed25519:  %8.1f ms  (%.2fx)\n", plain_us / 1000, plain_us / floor_us);
  return 0;
}
