// The desktop's identities toward its paired phones and the cloud relay: the relay device id
// that names this desktop inside sealed envelopes, and the identity record the notification
// hub connection announces. Neither keeps state: both are built from the installation's
// device id on every call.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "platform/credential_store.h"

namespace vantlecor::relay {

inline constexpr std::string_view kRelayDevicePrefix = "d-desktop-";
// What this desktop can do for a phone, in the order the hub is told.
inline constexpr std::array<std::string_view, 2> kDesktopCapabilities = {"agent-loop-v1", "mobile-chat-v1"};

// "d-desktop-" and the device id; else "no install id: " and the device-id error.
base::Result<std::string> mobile_chat_desktop_device_id(platform::CredentialStore& store);
// The same, from a device-id read already made.
base::Result<std::string> relay_device_id(const base::Result<std::string>& device_id);

// What "IdentifyAsDesktop" sends.
struct DaemonIdentity {
  std::string client_version;
  std::string device_id;
  bool cloud_inference_enabled = true;
  // {"clientVersion", "deviceId", "capabilities", "cloudInferenceEnabled"}
  base::Json to_json() const;
};

// The identity for a device-id read (`contacts::device_id_get_or_mint`); the only failure is
// "failed to read or mint device id: " and the device-id error.
base::Result<DaemonIdentity> daemon_identity(const base::Result<std::string>& device_id, bool cloud_inference_enabled);

}  // namespace vantlecor::relay
