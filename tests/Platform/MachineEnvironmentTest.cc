// The machine-environment provider over a fixture DRM folder, and its parsers.
#include <gtest/gtest.h>

#include "Platform/MachineEnvironment.h"
#include "tools/fixtures/TempDir.h"

namespace {

using platform::DisplayMode;
using qztest::writeFile;

constexpr char kPciIds[] =
    "# comment\n"
    "10de  NVIDIA Corporation\n"
    "\t2504  GA106 [GeForce RTX 3060]\n"
    "\t\t1458 4074  subsystem line\n"
    "8086  Intel Corporation\n"
    "\t3e9b  CoffeeLake-H GT2 [UHD Graphics 630]\n"
    "\t1234  Other\n"
    "8087  Intel Corporation (second id)\n"
    "\t3e9b  Wrong block\n";

TEST(MachineEnvironmentParsers, DrmModes) {
  EXPECT_EQ(platform::parseDrmModes("1920x1080\n1280x720\n1920x1080i\n\ngarbage\n0x0\n12345678x1\n800x600"),
            (std::vector<DisplayMode>{{1920, 1080}, {1280, 720}, {1920, 1080}, {800, 600}}));
  EXPECT_TRUE(platform::parseDrmModes("").empty());
}

TEST(MachineEnvironmentParsers, PciNames) {
  const struct {
    const char* vendor;
    const char* device;
    const char* name;
  } rows[] = {
      {"0x8086", "0x3e9b", "Intel Corporation CoffeeLake-H GT2 [UHD Graphics 630]"},
      {"10DE", "2504", "NVIDIA Corporation GA106 [GeForce RTX 3060]"},
      {"0x8086", "0xffff", "Intel Corporation"},  // device not listed: the vendor alone
      {"0x1002", "0x0001", ""},                   // vendor not listed
      {"10de", "1458", "NVIDIA Corporation"},     // subsystem lines are not devices
  };
  for (const auto& row : rows) EXPECT_EQ(platform::lookupPciName(kPciIds, row.vendor, row.device), row.name);
}

TEST(MachineEnvironmentDrm, AdaptersModesAndPrimaryScreenFromAFixtureFolder) {
  qztest::TempDir dir;
  const auto drm = dir / "drm";
  writeFile(drm / "card0" / "device" / "vendor", "0x8086\n");
  writeFile(drm / "card0" / "device" / "device", "0x3e9b\n");
  writeFile(drm / "card0" / "device" / "uevent", "DRIVER=i915\nPCI_ID=8086:3E9B\n");
  writeFile(drm / "card0-HDMI-A-1" / "status", "connected\n");
  writeFile(drm / "card0-HDMI-A-1" / "modes", "2560x1440\n1920x1080\n");
  writeFile(drm / "card0-DP-1" / "status", "disconnected\n");
  writeFile(drm / "card0-DP-1" / "modes", "3840x2160\n");
  writeFile(drm / "card1" / "device" / "vendor", "0x1af4\n");
  writeFile(drm / "card1" / "device" / "device", "0x1050\n");
  writeFile(drm / "card1" / "device" / "uevent", "DRIVER=virtio-pci\n");
  writeFile(drm / "card2" / "device" / "uevent", "DRIVER=vkms\n");
  writeFile(drm / "renderD128" / "dev", "226:128\n");
  writeFile(drm / "version", "drm 1.1.0\n");
  writeFile(dir / "pci.ids", kPciIds);

  auto machine = platform::makeDrmMachineEnvironment(drm.string(), (dir / "pci.ids").string());
  std::vector<platform::GpuAdapter> adapters;
  ASSERT_TRUE(machine->listAdapters(adapters));
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0].description, "Intel Corporation CoffeeLake-H GT2 [UHD Graphics 630]");
  EXPECT_EQ(adapters[0].modes, (std::vector<DisplayMode>{{2560, 1440}, {1920, 1080}}));
  EXPECT_EQ(adapters[1].description, "virtio-pci (1af4:1050)");
  EXPECT_TRUE(adapters[1].modes.empty());
  EXPECT_EQ(adapters[2].description, "vkms");
  const auto screen = machine->primaryScreen();
  EXPECT_EQ(screen.widthPixels, 2560);
  EXPECT_EQ(screen.heightPixels, 1440);
  EXPECT_EQ(screen.dpiX, 96);
  EXPECT_FALSE(machine->isDirect3D11Capable());
  EXPECT_TRUE(machine->listDxgiAdapterNames().empty());

  // Without a PCI id database the driver and ids name the adapter.
  auto bare = platform::makeDrmMachineEnvironment(drm.string(), "");
  ASSERT_TRUE(bare->listAdapters(adapters));
  EXPECT_EQ(adapters[0].description, "i915 (8086:3e9b)");

  // No DRM folder: the graphics system cannot be asked; no screen is known.
  auto none = platform::makeDrmMachineEnvironment((dir / "missing").string(), "");
  EXPECT_FALSE(none->listAdapters(adapters));
  EXPECT_TRUE(adapters.empty());
  EXPECT_EQ(none->primaryScreen().widthPixels, 0);
}

TEST(MachineEnvironmentDrm, LiveMachineAnswersWithoutFailing) {
  auto machine = platform::makeSystemMachineEnvironment();
  std::vector<platform::GpuAdapter> adapters;
  machine->listAdapters(adapters);  // none is a valid answer
  EXPECT_FALSE(machine->isDirect3D11Capable());
}

}  // namespace
