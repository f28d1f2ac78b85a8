#include <gtest/gtest.h>

#include "Platform/ExecutablePath.h"
#include "Platform/MachineInfo.h"

namespace {

TEST(ExecutablePath, PointsAtThisTestProgram) {
  const auto path = platform::getExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path.filename(), "PlatformTests");
  EXPECT_EQ(platform::getExecutableFolder(), path.parent_path());
}

TEST(OsRelease, NameFromFixtureText) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"NAME=Fedora\nVERSION=\"39 (Workstation Edition)\"\n", "Fedora 39 (Workstation Edition)"},
      {"# comment\nNAME='Alpine Linux'\n", "Alpine Linux"},
      {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
      {"", ""},
      {"garbage without equals\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::parseOsReleaseName(c.text), c.name) << c.text;
}

TEST(DefaultRoute, InterfaceFromFixtureText) {
  const char* kHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  struct Case {
    std::string body;
    const char* iface;
  } cases[] = {
      {"docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
       "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
       "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
       "eth0"},
      {"wlan0\t0000A8C0\t0102A8C0\t0003\t0\t0\t0\t0000FFFF\t0\t0\t0\n", "wlan0"},  // a gateway, not the default
      {"eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", ""},        // no gateway at all
      {"", ""},
      {"broken line\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::parseDefaultRouteInterface(kHeader + c.body), c.iface) << c.body;
}

TEST(MacAddress, ParsedFromFixtureText) {
  const auto mac = platform::parseMacAddress("02:42:ac:11:00:02\n");
  ASSERT_TRUE(mac.has_value());
  EXPECT_EQ(*mac, (platform::MacAddress{0x02, 0x42, 0xAC, 0x11, 0x00, 0x02}));
  EXPECT_TRUE(platform::parseMacAddress("02-42-AC-11-00-02").has_value());
  for (const char* bad : {"", "00:00:00:00:00:00", "02:42:ac:11:00", "02:42:ac:11:00:0g", "0242ac110002ab:cd:ef"}) {
    EXPECT_FALSE(platform::parseMacAddress(bad).has_value()) << bad;
  }
}

TEST(CpuId, CombinesEaxLowAndEdxHigh) {
  EXPECT_EQ(platform::combineCpuId(0x000906EAu, 0xBFEBFBFFu), 0xBFEBFBFF000906EAull);
  std::uint32_t eax = 0, edx = 0;
#if defined(__x86_64__) || defined(__i386__)
  ASSERT_TRUE(platform::readCpuIdLeaf1(eax, edx));
  EXPECT_NE(eax, 0u);
#endif
}

TEST(KernelInfo, LiveSystem) {
  const auto info = platform::readKernelInfo();
  EXPECT_EQ(info.sysname, "Linux");
  EXPECT_FALSE(info.release.empty());
  EXPECT_FALSE(info.machine.empty());
}

}  // namespace
