#include "relay/identity.h"

#include "base/version.h"
#include "contacts/device_id.h"

namespace vantlecor::relay {

base::Result<std::string> relay_device_id(const base::Result<std::string>& device_id) {
  if (!device_id) return base::fail("no install id: " + device_id.error().chain());
  return std::string(kRelayDevicePrefix) + *device_id;
}

base::Result<std::string> mobile_chat_desktop_device_id(platform::CredentialStore& store) {
  return relay_device_id(contacts::device_id_get_or_mint(store));
}

base::Json DaemonIdentity::to_json() const {
  base::Json capabilities = base::Json::array();
  for (auto capability : kDesktopCapabilities) capabilities.push_back(std::string(capability));
  return base::Json{{"clientVersion", client_version},
                    {"deviceId", device_id},
                    {"capabilities", std::move(capabilities)},
                    {"cloudInferenceEnabled", cloud_inference_enabled}};
}

base::Result<DaemonIdentity> daemon_identity(const base::Result<std::string>& device_id, bool cloud_inference_enabled) {
  if (!device_id) return base::fail("failed to read or mint device id: " + device_id.error().chain());
  return DaemonIdentity{std::string(base::app_version()), *device_id, cloud_inference_enabled};
}

}  // namespace vantlecor::relay
