// The error kinds callers branch on, each with one meaning. An error's kind is a tag beside
// its text (base::Error::kind); a kind not named here is not meant to be branched on.
#pragma once

#include <string_view>

namespace vantlecor::base {

// File operations (base/fs.h): the file or a folder on its path does not exist.
inline constexpr std::string_view kNotFound = "not_found";
// File operations: the system refused access.
inline constexpr std::string_view kPermissionDenied = "permission_denied";
// File operations: any other failure of the system call.
inline constexpr std::string_view kIo = "io";
// Text that should be JSON could not be parsed (base/json.h); the message is the parser's.
inline constexpr std::string_view kInvalidJson = "invalid_json";
// Text that should be hexadecimal is not (base/hash.h).
inline constexpr std::string_view kInvalidInput = "invalid_input";
// The system's secure random generator failed (base/random.h).
inline constexpr std::string_view kRandomFailed = "random";
// A lock was poisoned by a thread that failed while holding it (storage).
inline constexpr std::string_view kPoisoned = "poisoned";
// The credential store cannot be reached at all (platform/credential_store.h).
inline constexpr std::string_view kCredentialStoreUnavailable = "unavailable";
// The autostart entry could not be opened or its folder made (platform/autostart.h).
inline constexpr std::string_view kAutostartOpenFailed = "autostart_open_failed";
// This build has no update signing key, so it has no updates at all (platform/updater.h).
inline constexpr std::string_view kUpdatesNotConfigured = "updates_not_configured";
// A vault user id that is not of the vault's form (vault/paths.h).
inline constexpr std::string_view kInvalidUserId = "invalid_user_id";
// A vault database exists but its key is gone from the credential store.
inline constexpr std::string_view kDatabaseKeyMissing = "database_key_missing";

// An inference model's worker threads could not be started (onnx/model.h).
inline constexpr std::string_view kThreadStart = "thread_start";

// A failed HTTP send (net/http_client.h), by where it failed:
inline constexpr std::string_view kHttpBuilderError = "builder";    // unusable URL or request
inline constexpr std::string_view kHttpRequestError = "request";    // no response head
inline constexpr std::string_view kHttpRedirectError = "redirect";  // too many redirects
inline constexpr std::string_view kHttpBodyError = "body";          // body could not be read
inline constexpr std::string_view kHttpCancelled = "cancelled";     // client shut down, or the caller stopped
// A streamed exchange (net/http_client.h) that ran past one of its limits:
inline constexpr std::string_view kHttpHeadTimeout = "head_timeout";  // no response head in time
inline constexpr std::string_view kHttpTimeout = "timeout";            // silent too long, or too long in all
// The kind of a failed send's cause, where the transport tells it (the send's own kind above
// stays as it is): no connection to the server, or kHttpTimeout for a time limit.
inline constexpr std::string_view kHttpConnectFailed = "connect";

}  // namespace vantlecor::base
