/*
 * Describes graphics adapters from the kernel's DRM folder in sysfs. Each cardN entry becomes one
 * GpuAdapter, in card-number order, carrying the modes of its connected connectors and, when
 * asked, a name from the PCI id database, the driver or the card. The primary screen is the first
 * mode of the first adapter that has any. Direct3D queries answer no or empty, and the factories
 * differ only in the folder and PCI id file passed in.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "Platform/MachineEnvironment.h"
#include "Platform/MachineInfo.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// System files are small; anything beyond this is not one of them.
constexpr std::streamsize kMaxSysFileBytes = 1 << 16;
// The PCI id database is a few megabytes.
constexpr std::streamsize kMaxPciIdsBytes = 64 << 20;

// Reads at most `limit` bytes and stops at the first short read. A file that cannot be opened
// gives an empty string.
std::string readSmallFile(const fs::path& path, std::streamsize limit = kMaxSysFileBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // Read in pieces: sysfs files claim a size they do not have, and the limit is only a bound.
  std::string text;
  char piece[8192];
  while (static_cast<std::streamsize>(text.size()) < limit) {
    const std::streamsize want = std::min<std::streamsize>(sizeof piece, limit - static_cast<std::streamsize>(text.size()));
    in.read(piece, want);
    text.append(piece, static_cast<size_t>(in.gcount()));
    if (in.gcount() < want) break;
  }
  return text;
}

std::string firstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// "card12" -> 12; -1 for other names (connectors are "card0-HDMI-A-1").
int cardNumber(const std::string& name) {
  // Names longer than ten characters are refused, so at most six digits are read and the number
  // cannot overflow an int; "card" alone fails the size check.
  if (name.size() <= 4 || name.compare(0, 4, "card") != 0 || name.size() > 10) return -1;
  int number = 0;
  for (size_t i = 4; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

std::string ueventValue(const std::string& uevent, const std::string& key) {
  std::istringstream lines(uevent);
  std::string line;
  while (std::getline(lines, line)) {
    // Matches the key followed by '=', so "DRIVER" does not match "DRIVERX=…"; "DRIVER=amdgpu"
    // gives "amdgpu".
    if (line.compare(0, key.size() + 1, key + "=") == 0) return firstLine(line.substr(key.size() + 1));
  }
  return {};
}

class DrmMachineEnvironment : public MachineEnvironment {
 public:
  DrmMachineEnvironment(std::string drmFolder, std::string pciIdsPath)
      : _drm(std::move(drmFolder)), _pciIds(std::move(pciIdsPath)) {}

  bool listAdapters(std::vector<GpuAdapter>& adapters) const override { return collect(adapters, true); }

  bool isDirect3D11Capable() const override { return false; }
  std::vector<std::string> listDxgiAdapterNames() const override { return {}; }

  bool is64BitSystem() const override {
    const std::string machine = readKernelInfo().machine;
    // Any machine name containing "64" counts as 64-bit, such as x86_64 or aarch64; s390x has no
    // "64" and is named on its own.
    return machine.find("64") != std::string::npos || machine == "s390x";
  }

  ScreenMetrics primaryScreen() const override {
    ScreenMetrics metrics;
    std::vector<GpuAdapter> adapters;
    if (!collect(adapters, false)) return metrics;
    for (const GpuAdapter& adapter : adapters) {
      // Adapters without a connected connector have no modes and are skipped; with none at all the
      // metrics stay default-constructed.
      if (adapter.modes.empty()) continue;
      metrics.widthPixels = adapter.modes.front().width;
      metrics.heightPixels = adapter.modes.front().height;
      break;
    }
    return metrics;
  }

 private:
  // The adapters with their modes; names only when asked (they may need the PCI id database).
  bool collect(std::vector<GpuAdapter>& adapters, bool withNames) const {
    adapters.clear();
    std::error_code ec;
    if (!fs::is_directory(_drm, ec)) return false;
    std::vector<std::pair<int, std::string>> cards;
    std::vector<std::string> entries;
    for (fs::directory_iterator it(_drm, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      entries.push_back(name);
      const int number = cardNumber(name);
      if (number >= 0) cards.emplace_back(number, name);
    }
    // Sorting by number puts card2 before card10, which a sort by name would not.
    std::sort(cards.begin(), cards.end());
    std::sort(entries.begin(), entries.end());
    std::string pciIds;  // read once, only when some adapter has PCI ids
    bool pciIdsRead = false;
    for (const auto& [number, card] : cards) {
      GpuAdapter adapter;
      if (withNames) adapter.description = describe(_drm / card, card, pciIds, pciIdsRead);
      const std::string prefix = card + "-";
      for (const std::string& entry : entries) {
        // Connector entries are the card's name plus '-', such as card0-HDMI-A-1; the dash keeps
        // card10's connectors out of card1's list.
        if (entry.compare(0, prefix.size(), prefix) != 0) continue;
        // A missing status file reads as empty and counts as not connected, so its modes are left
        // out.
        if (firstLine(readSmallFile(_drm / entry / "status")) != "connected") continue;
        for (const DisplayMode& mode : parseDrmModes(readSmallFile(_drm / entry / "modes"))) {
          adapter.modes.push_back(mode);
        }
      }
      adapters.push_back(std::move(adapter));
    }
    return true;
  }

  std::string describe(const fs::path& cardFolder, const std::string& card, std::string& pciIds,
                       bool& pciIdsRead) const {
    const fs::path device = cardFolder / "device";
    const std::string vendorId = firstLine(readSmallFile(device / "vendor"));
    const std::string deviceId = firstLine(readSmallFile(device / "device"));
    const std::string driver = ueventValue(readSmallFile(device / "uevent"), "DRIVER");
    if (!vendorId.empty()) {
      // The database is read at most once per collect call, even when the read fails, since
      // pciIdsRead is set either way.
      if (!pciIdsRead && !_pciIds.empty()) {
        pciIds = readSmallFile(_pciIds, kMaxPciIdsBytes);
        pciIdsRead = true;
      }
      const std::string name = lookupPciName(pciIds, vendorId, deviceId);
      if (!name.empty()) return name;
      auto bare = [](std::string id) {
        if (id.size() > 2 && id[0] == '0' && (id[1] == 'x' || id[1] == 'X')) id.erase(0, 2);
        return id;
      };
      const std::string ids = bare(vendorId) + ":" + bare(deviceId);
      // With no name found, vendor 0x10de and device 0x1c82 with driver nouveau give "nouveau
      // (10de:1c82)", and without a driver "PCI 10de:1c82".
      return driver.empty() ? "PCI " + ids : driver + " (" + ids + ")";
    }
    return driver.empty() ? card : driver;
  }

  fs::path _drm;
  std::string _pciIds;
};

// Returns the first of these locations that is a regular file, or an empty path.
std::string installedPciIds() {
  for (const char* path : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids", "/usr/share/pci.ids"}) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return path;
  }
  return {};
}

}  // namespace

std::shared_ptr<MachineEnvironment> makeSystemMachineEnvironment() {
  return std::make_shared<DrmMachineEnvironment>("/sys/class/drm", installedPciIds());
}

std::shared_ptr<MachineEnvironment> makeDrmMachineEnvironment(const std::string& drmFolder,
                                                              const std::string& pciIdsPath) {
  return std::make_shared<DrmMachineEnvironment>(drmFolder, pciIdsPath);
}

}  // namespace platform
