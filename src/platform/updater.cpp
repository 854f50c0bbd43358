#include "platform/updater.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/random.h"

#ifndef VANTLECOR_UPDATE_ENDPOINT
#define VANTLECOR_UPDATE_ENDPOINT "https://vantlecor.app/desktop/latest.json"
#endif
#ifndef VANTLECOR_UPDATE_PUBKEY
#define VANTLECOR_UPDATE_PUBKEY ""
#endif

namespace vantlecor::platform {

namespace {

// Digits at `text[pos, pos + n)` as a number; none unless all are ASCII digits.
std::optional<int> update_digits(std::string_view text, std::size_t pos, std::size_t n) {
  if (pos + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

int update_days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The only schemes the updater fetches from: HTTPS, or plain HTTP on a loopback address.
base::Status update_address_allowed(std::string_view url) {
  auto origin = net::url_origin(url);
  if (!origin) return base::fail(fmt::format("update address is not an absolute URL: {}", url));
  if (origin->scheme == "https") return {};
  if (origin->scheme == "http" && net::is_loopback_host(origin->host)) return {};
  return base::fail(fmt::format("update address must use HTTPS: {}", url));
}

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string_view> pre;
};

std::optional<std::uint64_t> semver_number(std::string_view part) {
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> semver_split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<SemVer> parse_semver(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  text = text.substr(0, text.find('+'));  // build metadata has no precedence
  SemVer v;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = semver_split(text.substr(dash + 1), '.');
    for (auto id : v.pre) {
      if (id.empty()) return std::nullopt;
    }
    text = text.substr(0, dash);
  }
  const auto core = semver_split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = semver_number(core[0]), minor = semver_number(core[1]), patch = semver_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int semver_compare_identifiers(std::string_view a, std::string_view b) {
  auto na = semver_number(a), nb = semver_number(b);
  if (na && nb) return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
  if (na) return -1;  // numeric identifiers sort before alphanumeric ones
  if (nb) return 1;
  return a < b ? -1 : (a > b ? 1 : 0);
}

base::Error check_error(std::string text) { return base::Error(std::move(text)); }

// The name of a download's temporary file beside `image`, before its random part.
std::string update_temp_prefix(const std::filesystem::path& image) {
  return fmt::format(".{}.update-", image.filename().string());
}

// Writes all of `bytes` to `fd`; false with errno set on failure.
bool update_write_all(int fd, std::string_view bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Checks the downloaded file's signature over the file itself, mapped rather than read into
// memory (the plain form signs the bytes themselves).
base::Status update_verify_file(UpdateSignatureCheck& signature, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::fail(fmt::format("cannot read the download back: {}", std::strerror(errno)));
  if (st.st_size == 0) return signature.finish({});
  const auto size = static_cast<std::size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return base::fail(fmt::format("cannot read the download back: {}", std::strerror(errno)));
  auto verified = signature.finish(std::string_view(static_cast<const char*>(mapped), size));
  ::munmap(mapped, size);
  return verified;
}

}  // namespace

DownloadedUpdate::DownloadedUpdate(DownloadedUpdate&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

DownloadedUpdate& DownloadedUpdate::operator=(DownloadedUpdate&& other) noexcept {
  if (this != &other) {
    drop();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DownloadedUpdate::~DownloadedUpdate() { drop(); }

void DownloadedUpdate::drop() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(std::exchange(fd_, -1));
}

void DownloadedUpdate::keep() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::optional<PublishedAt> parse_published_at(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  PublishedAt at;
  auto year = update_digits(text, 0, 4), month = update_digits(text, 5, 2), day = update_digits(text, 8, 2);
  auto hour = update_digits(text, 11, 2), minute = update_digits(text, 14, 2), second = update_digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > update_days_in_month(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  at.year = *year;
  at.month = *month;
  at.day = *day;
  at.hour = *hour;
  at.minute = *minute;
  at.second = *second;
  std::size_t pos = 19;
  if (text[pos] == '.') {
    ++pos;
    std::uint32_t nanos = 0;
    int digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (digits < 9) {
        nanos = nanos * 10 + static_cast<std::uint32_t>(text[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    for (int d = digits; d < 9; ++d) nanos *= 10;
    at.nanosecond = nanos;
  }
  const std::string_view zone = text.substr(pos);
  if (zone == "Z" || zone == "z") return at;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
  auto oh = update_digits(zone, 1, 2), om = update_digits(zone, 4, 2);
  if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
  at.offset_seconds = (zone[0] == '-' ? -1 : 1) * (*oh * 3600 + *om * 60);
  return at;
}

std::optional<std::string> rfc3339_text(const PublishedAt& at) {
  if (at.year < 0 || at.year > 9999 || at.offset_seconds % 60 != 0) return std::nullopt;
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", at.year, at.month, at.day, at.hour, at.minute, at.second);
  if (at.nanosecond != 0) {
    std::string fraction = fmt::format("{:09}", at.nanosecond);
    while (fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  if (at.offset_seconds == 0) return out + "Z";
  const int minutes = std::abs(at.offset_seconds) / 60;
  out += fmt::format("{}{:02}:{:02}", at.offset_seconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return out;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_semver(a), y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  for (auto [p, q] : {std::pair{x->major, y->major}, {x->minor, y->minor}, {x->patch, y->patch}}) {
    if (p != q) return p < q ? -1 : 1;
  }
  // A pre-release comes before its release.
  if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < x->pre.size() && i < y->pre.size(); ++i) {
    if (int c = semver_compare_identifiers(x->pre[i], y->pre[i]); c != 0) return c;
  }
  return x->pre.size() == y->pre.size() ? 0 : (x->pre.size() < y->pre.size() ? -1 : 1);
}

UpdaterConfig updater_config_from_environment(const net::EnvLookup& env, std::vector<std::string> arguments) {
  UpdaterConfig config;
  config.endpoint = VANTLECOR_UPDATE_ENDPOINT;
  config.public_key = VANTLECOR_UPDATE_PUBKEY;
  if (env("VANTLECOR_DEV_COMMANDS").value_or("") == "1") {
    if (auto endpoint = env("VANTLECOR_UPDATE_ENDPOINT")) config.endpoint = *endpoint;
    if (auto key = env("VANTLECOR_UPDATE_PUBKEY")) config.public_key = *key;
  }
  if (auto image = env("APPIMAGE"); image && !image->empty()) config.image = std::filesystem::path(*image);
  config.arguments = std::move(arguments);
  config.http.proxy = net::proxy_rules_from_environment(env);
  return config;
}

Updater::Updater(UpdaterConfig config, UpdatePublicKey key, std::shared_ptr<net::HttpClient> client)
    : config_(std::move(config)), key_(key), client_(std::move(client)) {}

base::Result<std::shared_ptr<Updater>> Updater::create(UpdaterConfig config) {
  if (config.public_key.empty()) return base::fail(std::string(kNoUpdateKeyText), base::kUpdatesNotConfigured);
  auto key = parse_update_public_key(config.public_key);
  if (!key) return base::fail("updater: " + key.error().message);
  if (auto allowed = update_address_allowed(config.endpoint); !allowed) {
    return base::fail("updater: " + allowed.error().message);
  }
  config.http.redirect_check = [](std::string_view target) { return update_address_allowed(target); };
  // A server that stops sending fails the check or the download instead of holding it forever.
  if (config.http.stall_timeout.count() == 0) config.http.stall_timeout = kUpdateStallTimeout;
  auto client = net::HttpClient::create(config.http);
  if (!client) return base::fail("updater: " + client.error().chain());
  return std::shared_ptr<Updater>(new Updater(std::move(config), *key, std::move(*client)));
}

base::Result<std::optional<UpdateRelease>> Updater::check() {
  remove_abandoned_downloads();
  auto response =
      client_->send({.method = "GET", .url = config_.endpoint, .headers = {{"Accept", "application/json"}}});
  if (!response) return base::fail(check_error(response.error().chain()));
  if (response->status < 200 || response->status > 299) {
    return base::fail(check_error(fmt::format("the update manifest answered HTTP {}", response->status)));
  }
  auto parsed = base::parse_json(response->body);
  if (!parsed || !parsed->is_object()) return base::fail(check_error("the update manifest is not a JSON object"));
  const nlohmann::json& manifest = *parsed;
  auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) {
    return base::fail(check_error("the update manifest has no version"));
  }
  auto newer = compare_versions(version->get<std::string>(), config_.current_version);
  if (!newer) {
    return base::fail(
        check_error(fmt::format("the update manifest's version {} or this copy's version {} is not a "
                                "semantic version",
                                version->get<std::string>(), config_.current_version)));
  }
  if (*newer <= 0) return std::optional<UpdateRelease>();

  UpdateRelease release;
  release.version = version->get<std::string>();
  if (auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string()) {
    release.notes = notes->get<std::string>();
  }
  if (auto date = manifest.find("pub_date"); date != manifest.end() && date->is_string()) {
    release.pub_date = parse_published_at(date->get<std::string>());
    if (!release.pub_date) {
      return base::fail(check_error(
          fmt::format("the update manifest's pub_date is not an RFC 3339 date-time: {}", date->get<std::string>())));
    }
  }
  const nlohmann::json* entry = nullptr;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end() && platforms->is_object()) {
    if (auto it = platforms->find(std::string(kUpdatePlatform)); it != platforms->end() && it->is_object()) {
      entry = &*it;
    }
  }
  if (entry == nullptr) {
    return base::fail(check_error(fmt::format("the update manifest has no release for {}", kUpdatePlatform)));
  }
  auto url = entry->find("url");
  auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
    return base::fail(
        check_error(fmt::format("the update manifest's {} release lacks its url or signature", kUpdatePlatform)));
  }
  release.url = url->get<std::string>();
  release.signature = signature->get<std::string>();
  VTRY(update_address_allowed(release.url));
  return std::optional<UpdateRelease>(std::move(release));
}

void Updater::remove_abandoned_downloads() const {
  if (!config_.image) return;
  const std::string prefix = update_temp_prefix(*config_.image);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(config_.image->parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // A download under way holds its file locked; one a crash cut short holds nothing.
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(entry.path().c_str());
    ::close(fd);
  }
}

base::Result<DownloadedUpdate> Updater::create_download_file() const {
  auto suffix = base::random_hex(8);
  if (!suffix) return base::fail(suffix.error());
  const std::filesystem::path temp =
      config_.image ? config_.image->parent_path() / (update_temp_prefix(*config_.image) + *suffix)
                    : std::filesystem::temp_directory_path() / fmt::format(".vantlecor.update-{}", *suffix);
  const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::fail(fmt::format("cannot create {}: {}", temp.string(), std::strerror(errno)));
  DownloadedUpdate file(temp, fd);
  if (::flock(fd, LOCK_EX) != 0)
    return base::fail(fmt::format("cannot lock {}: {}", temp.string(), std::strerror(errno)));
  return file;
}

base::Status Updater::check_signed_version(const UpdateRelease& release, const UpdateSignatureCheck& signature) const {
  const std::string comment = VTRY(signature.trusted_comment());
  const auto signed_version = signed_release_version(comment);
  if (!signed_version) {
    return base::fail(fmt::format(
        "the signature's trusted comment names no version (version:{}); the update is refused", release.version));
  }
  if (compare_versions(*signed_version, release.version) != 0) {
    return base::fail(
        fmt::format("the signature's trusted comment names version {}, not the announced {}; the "
                    "update is refused",
                    *signed_version, release.version));
  }
  if (compare_versions(*signed_version, config_.current_version).value_or(0) <= 0) {
    return base::fail(fmt::format("the signature's version {} is not newer than this copy's {}; the update is refused",
                                  *signed_version, config_.current_version));
  }
  return {};
}

base::Result<DownloadedUpdate> Updater::download(const UpdateRelease& release, const ChunkCallback& on_chunk,
                                                 const std::function<void()>& on_complete) {
  VTRY(update_address_allowed(release.url));
  UpdateSignatureCheck signature(key_, release.signature);
  // An old image the key once signed, announced under a new number, stops here unread.
  VTRY(check_signed_version(release, signature));
  DownloadedUpdate file = VTRY(create_download_file());
  const std::uint64_t cap = config_.max_download_bytes;
  std::uint64_t written = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> refused;  // why the body was cut off
  bool head_read = false;
  bool success = false;
  net::HttpRequest request{.method = "GET", .url = release.url};
  // Runs on the client's transfer thread while send() below blocks this one.
  request.on_chunk = [&](const net::HttpResponse& head, std::string_view chunk) {
    if (!head_read) {
      head_read = true;
      success = head.status >= 200 && head.status <= 299;
      if (auto length = head.header("Content-Length")) {
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), value);
        if (ec == std::errc() && end == length->data() + length->size()) total = value;
      }
      if (success && total && *total > cap) {
        refused = fmt::format("the update is {} bytes, more than the {} an update may have", *total, cap);
        return false;
      }
    }
    if (!success) return true;  // an error page: read and dropped
    if (chunk.size() > cap - written) {
      refused = fmt::format("the update is more than the {} bytes an update may have", cap);
      return false;
    }
    if (!update_write_all(file.fd(), chunk)) {
      refused = fmt::format("cannot write {}: {}", file.path().string(), std::strerror(errno));
      return false;
    }
    written += chunk.size();
    signature.add(chunk);
    if (on_chunk) on_chunk(chunk.size(), total);
    return true;
  };
  auto response = client_->send(std::move(request));
  if (refused) return base::fail(*refused);
  if (!response) return base::fail(response.error().chain());
  if (response->status < 200 || response->status > 299) {
    const auto reason = net::http_reason_phrase(response->status);
    return base::fail(fmt::format("the artefact answered HTTP {}{}{} ({})", response->status, reason ? " " : "",
                                  reason.value_or(""), release.url));
  }
  VTRY(update_verify_file(signature, file.fd()));
  if (on_complete) on_complete();
  return file;
}

base::Status Updater::install(const UpdateRelease& release, DownloadedUpdate& update) {
  if (!config_.image) {
    return base::fail(fmt::format("this copy is not a self-updating image; install {} through the package it came from",
                                  release.version));
  }
  const std::filesystem::path& image = *config_.image;
  const std::filesystem::path& temp = update.path();
  if (::fchmod(update.fd(), 0755) != 0) {
    return base::fail(fmt::format("cannot make executable {}: {}", temp.string(), std::strerror(errno)));
  }
  if (::fsync(update.fd()) != 0)
    return base::fail(fmt::format("cannot sync {}: {}", temp.string(), std::strerror(errno)));
  if (::rename(temp.c_str(), image.c_str()) != 0) {
    return base::fail(fmt::format("cannot replace {}: {}", image.string(), std::strerror(errno)));
  }
  update.keep();
  // The rename itself is durable once the folder is synced.
  if (const int dir = ::open(image.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

base::Status Updater::restart() {
  if (!config_.image) return base::fail("this copy is not a self-updating image");
  if (!config_.restart) return base::fail("no restart is configured");
  config_.restart(*config_.image, config_.arguments);
  return {};
}

}  // namespace vantlecor::platform
