// What the launcher knows about the machine's graphics: the adapters with the display modes of
// their connected outputs, whether Direct3D 11 is available (never on Linux), whether the system is
// 64-bit, and the primary screen's size and logical dots per inch.
//
// The Linux provider reads the DRM folder (/sys/class/drm): each "cardN" is an adapter (its name
// from the PCI id database when one is installed, else its driver and PCI ids), each connected
// "cardN-<connector>" contributes the modes listed in its "modes" file; the first connected output's
// first (preferred) mode is the primary screen, at 96 dpi. No DRM folder means the graphics system
// cannot be asked. Tests use a fake (tests/support) or a provider over a fixture folder.
// Thread-safe: providers keep no mutable state.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DisplayMode {
  int width = 0;
  int height = 0;
  bool operator==(const DisplayMode&) const = default;
};

struct GpuAdapter {
  std::string description;          // UTF-8, e.g. "Intel Corporation UHD Graphics 630"
  std::vector<DisplayMode> modes;   // modes of the adapter's connected outputs, in listed order
};

struct ScreenMetrics {
  int widthPixels = 0;   // 0: unknown (no connected screen)
  int heightPixels = 0;
  int dpiX = 96;         // logical horizontal dots per inch (96 = 100 %)
};

class MachineEnvironment {
 public:
  virtual ~MachineEnvironment() = default;
  // The adapters in system order. False when the graphics system cannot be asked at all (then
  // adapters is left empty); true with an empty list is a machine without adapters.
  virtual bool listAdapters(std::vector<GpuAdapter>& adapters) const = 0;
  // Whether a Direct3D 11 (feature level 11_0) device can be created. Always false on Linux.
  virtual bool isDirect3D11Capable() const = 0;
  // Adapter names of the DXGI factory; only asked when Direct3D 11 is available.
  virtual std::vector<std::string> listDxgiAdapterNames() const = 0;
  // Whether the operating system is 64-bit (the 64-bit game client can run).
  virtual bool is64BitSystem() const = 0;
  virtual ScreenMetrics primaryScreen() const = 0;
};

// The live machine.
std::shared_ptr<MachineEnvironment> makeSystemMachineEnvironment();
// The Linux provider over another DRM folder and PCI id database (fixtures); an empty database
// path means none is installed.
std::shared_ptr<MachineEnvironment> makeDrmMachineEnvironment(const std::string& drmFolder,
                                                              const std::string& pciIdsPath);

// ---- parsers over system text (pure) -----------------------------------------------------------

// Modes of a DRM "modes" file: one "WIDTHxHEIGHT" per line, possibly with a suffix ("1920x1080i");
// malformed lines are skipped. Listed order, duplicates kept.
std::vector<DisplayMode> parseDrmModes(std::string_view text);

// "Vendor Device" names from the text of a pci.ids database for hexadecimal ids ("8086", "3e9b",
// case-insensitive, an optional "0x" prefix); the vendor name alone when the device is not listed;
// empty when the vendor is not listed.
std::string lookupPciName(std::string_view pciIdsText, std::string_view vendorId, std::string_view deviceId);

}  // namespace platform
