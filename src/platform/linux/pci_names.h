// Names of PCI devices from the PCI id database (pci.ids).
#pragma once

#include <cstdint>
#include <string>

namespace vantlecor::platform::linux_backend {

// The vendor and device name pci.ids gives ("NVIDIA Corporation GA102 [GeForce RTX 3090]"), or
// "PCI device vvvv:dddd" when the database does not know them. Any thread (one lock inside).
std::string pci_device_name(std::uint16_t vendor, std::uint16_t device);

}  // namespace vantlecor::platform::linux_backend
