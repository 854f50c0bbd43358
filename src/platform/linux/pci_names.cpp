// Kept out of the unity batches: libpci's headers declare short global type names.
#include "platform/linux/pci_names.h"

#include <mutex>

#include <fmt/format.h>

extern "C" {
#include <pci/pci.h>
}

namespace vantlecor::platform::linux_backend {

namespace {

void pci_quiet_message(char*, ...) {}

}  // namespace

std::string pci_device_name(std::uint16_t vendor, std::uint16_t device) {
  // libpci's name cache is not thread-safe: one access object, used under one lock.
  static std::mutex mu;
  static pci_access* access = [] {
    pci_access* a = pci_alloc();
    if (a != nullptr) {
      a->warning = pci_quiet_message;
      a->debug = pci_quiet_message;
    }
    return a;
  }();
  std::lock_guard lock(mu);
  if (access != nullptr) {
    char buffer[256];
    const char* name =
        pci_lookup_name(access, buffer, sizeof buffer,
                        PCI_LOOKUP_VENDOR | PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_NUMBERS | PCI_LOOKUP_NO_HWDB,
                        static_cast<int>(vendor), static_cast<int>(device));
    if (name != nullptr) return name;
  }
  return fmt::format("PCI device {:04x}:{:04x}", vendor, device);
}

}  // namespace vantlecor::platform::linux_backend
