// The program's own updates: a manifest published on the product's web origin names the
// newest version, where its artefact lies and the artefact's minisign signature; the updater
// compares versions, downloads the artefact, verifies it against the configured key, installs
// it over the self-updating image this copy runs from, and restarts into it.
//
// Manifest (JSON): {"version": "1.2.3", "notes": "...", "pub_date": "2025-01-02T04:05:03Z",
// "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig>"}}};
// `notes` and `pub_date` may be missing. An update is a greater semantic version. The manifest
// is not signed; the artefact's signature is, and so is its trusted comment, which must name
// the release as "version:<version>": an update is installed only when that signed version is
// the announced one and newer than this copy (an old signed image served under a new number
// is refused).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/http_client.h"
#include "platform/update_signature.h"

namespace vantlecor::platform {

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";
inline constexpr std::chrono::seconds kUpdateStallTimeout{60};
inline constexpr std::string_view kNoUpdateKeyText = "updater: no update signing key is configured";
// The largest artefact a download takes; a larger announced length is refused before reading.
inline constexpr std::uint64_t kMaxUpdateBytes = std::uint64_t{1} << 30;

// A publication date-time as the manifest gives it: the local fields and their UTC offset.
struct PublishedAt {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  int offset_seconds = 0;
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" (a "t" or a space for the "T", a "z"
// for the "Z"); none for anything else or an impossible date or time.
std::optional<PublishedAt> parse_published_at(std::string_view text);

// RFC 3339: the fraction only when not zero and without trailing zeros, "Z" for a zero offset.
// None when the year is outside 0 to 9999 or the offset is not whole minutes.
std::optional<std::string> rfc3339_text(const PublishedAt& at);

// Semantic versions ("1.2.3", "1.2.3-rc.1", build metadata ignored, a leading "v" allowed):
// negative, zero or positive as `a` comes before, equals or follows `b`; none when either is
// not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

struct UpdateRelease {
  std::string version;
  std::optional<std::string> notes;
  std::optional<PublishedAt> pub_date;
  std::string url;        // the artefact for this platform
  std::string signature;  // the base64 of its .minisig file
};

struct UpdaterConfig {
  std::string endpoint;    // the manifest's address
  std::string public_key;  // the minisign public key as configured; empty: no updater
  std::string current_version;
  // The self-updating image this copy runs from ($APPIMAGE); none: not an image.
  std::optional<std::filesystem::path> image;
  // The running process's arguments, without the program path.
  std::vector<std::string> arguments;
  // Starts `image` with `arguments` once the program has gone through its normal exit.
  std::function<void(const std::filesystem::path& image, const std::vector<std::string>& arguments)> restart;
  net::HttpClientOptions http;
  std::uint64_t max_download_bytes = kMaxUpdateBytes;
};

// A downloaded and verified artefact in its temporary file (mode 0600, beside the image, or in
// the temporary folder for a copy that is no image), removed when this is dropped unless
// install() has renamed it over the image. The file stays locked while this holds it, so the
// next check's clean-up leaves it alone. Move-only; one thread at a time.
class DownloadedUpdate {
 public:
  DownloadedUpdate() = default;
  DownloadedUpdate(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  DownloadedUpdate(DownloadedUpdate&& other) noexcept;
  DownloadedUpdate& operator=(DownloadedUpdate&& other) noexcept;
  ~DownloadedUpdate();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }
  // Gives up the file (it was renamed or is to stay): closes it without removing it.
  void keep();

 private:
  void drop();
  std::filesystem::path path_;
  int fd_ = -1;
};

// The build's configuration: the endpoint and key are build options (no key is built in
// unless one is given to the build); with VANTLECOR_DEV_COMMANDS=1 the variables
// VANTLECOR_UPDATE_ENDPOINT and VANTLECOR_UPDATE_PUBKEY replace them. `image` comes from
// $APPIMAGE. `restart` is left for the caller.
UpdaterConfig updater_config_from_environment(const net::EnvLookup& env, std::vector<std::string> arguments);

// Thread-safe: every call works on its own values; the HTTP client is shared.
class Updater {
 public:
  // Fails with kNoUpdateKeyText without a key, and on a malformed key or an endpoint that is
  // neither HTTPS nor on a loopback address.
  static base::Result<std::shared_ptr<Updater>> create(UpdaterConfig config);

  // The published release when it is newer than this copy; none otherwise. First removes the
  // temporary files a download cut short by a crash left beside the image.
  base::Result<std::optional<UpdateRelease>> check();

  // Downloads the release's artefact into a temporary file: first the signed trusted comment
  // must name the announced version, newer than this copy; then `on_chunk` with each chunk's
  // length and the announced total (none without a readable Content-Length); then the
  // signature is verified (failure texts contain "signature") and only then `on_complete`. A
  // status outside 2xx or a length above `max_download_bytes` is a failure (an announced one
  // before anything is read).
  using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
  base::Result<DownloadedUpdate> download(const UpdateRelease& release, const ChunkCallback& on_chunk,
                                          const std::function<void()>& on_complete);

  // Replaces the image this copy runs from with the downloaded file: made executable, synced
  // and renamed over it. A copy that is no image is never touched.
  base::Status install(const UpdateRelease& release, DownloadedUpdate& update);

  // Hands the image and the original arguments to the configured restart.
  base::Status restart();

 private:
  Updater(UpdaterConfig config, UpdatePublicKey key, std::shared_ptr<net::HttpClient> client);
  base::Status check_signed_version(const UpdateRelease& release, const UpdateSignatureCheck& signature) const;
  base::Result<DownloadedUpdate> create_download_file() const;
  void remove_abandoned_downloads() const;
  UpdaterConfig config_;
  UpdatePublicKey key_;
  std::shared_ptr<net::HttpClient> client_;
};

// How the update commands obtain their updater when one is registered in the program's shared
// handles (tests and tools); without it they build one from the environment.
struct UpdaterProvider {
  std::function<base::Result<std::shared_ptr<Updater>>()> get;
};

}  // namespace vantlecor::platform
