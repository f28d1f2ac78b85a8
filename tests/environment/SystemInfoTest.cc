/*
 * Tests how the launcher decides on a protocol change from the Windows build number, how it names
 * Windows versions and Linux systems from an OsVersionRecord, and the machine values it reports.
 * ProtocolDecision takes a build query and a flag for whether the system has Windows builds at
 * all; it keeps the first non-zero build it learns and decides from that. Naming tests feed
 * handmade records to composeWindowsVersionName and composeLinuxDescription, while live tests only
 * check the shape of what this machine yields, since its values are not known in advance.
 */
#include <gtest/gtest.h>

#include <regex>

#include "Platform/MachineInfo.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/OsVersionRecord.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/ProtocolDecision.h"
#include "QZLauncherCEF/environment/SystemInfo.h"
#include "tools/fixtures/TempDir.h"

namespace {

// ---- protocol decision ------------------------------------------------------------------------

TEST(ProtocolDecision, WindowsBuildTable) {
  // Builds below 9600, and the unknown build 0, need the protocol change; 9600 and above do not.
  struct Case {
    int build;  // what the system reports; 0 = it cannot tell
    bool change;
  } cases[] = {{7601, true}, {9200, true}, {0, true}, {7600, true}, {9599, true},
               {9600, false}, {19045, false}, {22631, false}};
  for (const auto& c : cases) {
    // The query returns the case's build, and true marks a system where Windows builds apply.
    ProtocolDecision decision([&] { return c.build; }, true);
    EXPECT_EQ(decision.needsProtocolChange(), c.change) << c.build;
    // The second call gives the same answer, so the decision does not change once made.
    EXPECT_EQ(decision.needsProtocolChange(), c.change) << c.build << " (second call)";
  }
}

TEST(ProtocolDecision, TheFirstKnownBuildStaysInUse) {
  // The query always answers 0, so the first build given through setSystemInformationBuild decides
  // and a later one is ignored.
  ProtocolDecision old([] { return 0; }, true);
  old.setSystemInformationBuild(9200);
  EXPECT_TRUE(old.needsProtocolChange());
  old.setSystemInformationBuild(19045);
  EXPECT_TRUE(old.needsProtocolChange()) << "the 9200 seen first still decides";

  ProtocolDecision modern([] { return 0; }, true);
  modern.setSystemInformationBuild(19045);
  EXPECT_FALSE(modern.needsProtocolChange());
  modern.setSystemInformationBuild(7601);
  EXPECT_FALSE(modern.needsProtocolChange()) << "every test took 19045 on the first call";
}

TEST(ProtocolDecision, BuildQueryIsAskedUntilItKnows) {
  int asked = 0;
  int answer = 0;
  ProtocolDecision decision([&] {
    ++asked;
    return answer;
  }, true);
  // getOsBuildNumber reports whether a build is known; a 0 answer leaves it unknown, so the query
  // is asked again next time.
  EXPECT_FALSE(decision.getOsBuildNumber());
  answer = 19045;
  EXPECT_TRUE(decision.getOsBuildNumber());
  EXPECT_TRUE(decision.getOsBuildNumber());
  // Only two calls reached the query, the first answered 0 and the second 19045; the third used
  // the stored build.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(decision.getKnownBuild(), 19045);
}

TEST(ProtocolDecision, SystemsWithoutWindowsBuildsNeverDowngrade) {
  qztest::TempDir dir;
  // A log file is set so the process-wide decision's message can be read back.
  setLogFilePath((dir / "update.log").wstring().c_str());
  // false marks a system without Windows builds, so even the unknown build 0 needs no change.
  ProtocolDecision linuxDecision([] { return 0; }, false);
  EXPECT_FALSE(linuxDecision.needsProtocolChange());
  // This process runs on Linux: the process-wide decision keeps https.
  EXPECT_FALSE(needsProtocolChange());
  EXPECT_FALSE(needsProtocolChange());
  const std::string log = qztest::readFile(dir / "update.log");
  EXPECT_NE(log.find("[TREL] No need to change protocols."), std::string::npos);
  EXPECT_EQ(log.find("needs to be changed"), std::string::npos);
  setLogFilePath(nullptr);
}

// ---- Windows version naming -------------------------------------------------------------------

OsVersionRecord windows(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint32_t productType = 1,
                        EOsArchitecture arch = EOsArchitecture::eOsArch_X64, std::uint32_t productInfo = 0,
                        std::uint32_t suite = 0) {
  // Builds an NT-platform Windows record; every field not set here keeps its OsVersionRecord
  // default.
  OsVersionRecord r;
  r.isWindows = true;
  r.platformId = kPlatformWin32Nt;
  r.major = major;
  r.minor = minor;
  r.build = build;
  r.productType = productType;
  r.architecture = arch;
  r.productInfoType = productInfo;
  r.suiteMask = suite;
  return r;
}

TEST(WindowsVersionName, NamingTable) {
  using A = EOsArchitecture;
  // Product type 1 gives client names, while 2 and 3 give server names; for major 10 the build
  // also picks the release label, e.g. 19045 adds (22H2) while 19041 adds none.
  struct Case {
    OsVersionRecord record;
    std::string name;
  } cases[] = {
      {windows(10, 0, 19045, 1, A::eOsArch_X64, 48), "Windows 10(22H2) Professional 64-bit"},
      {windows(10, 0, 19042, 1, A::eOsArch_X86, 0), "Windows 10(20H2) 32-bit"},
      {windows(10, 0, 19041, 1, A::eOsArch_X64, 4), "Windows 10 Enterprise Edition 64-bit"},
      {windows(10, 0, 10240, 1, A::eOsArch_X64, 0), "Windows 10 64-bit"},
      {windows(10, 0, 22000, 1, A::eOsArch_X64, 0), "Windows 11(21H2) 64-bit"},
      {windows(10, 0, 22631, 1, A::eOsArch_X64, 48), "Windows 11(22H3) Professional 64-bit"},
      {windows(10, 0, 22632, 1, A::eOsArch_X64, 48), "Windows 11 or Greater Professional 64-bit"},
      {windows(10, 0, 9999, 1, A::eOsArch_X64, 0), "Windows 11 or Greater 64-bit"},
      {windows(10, 0, 19045, 3, A::eOsArch_X64, 7), "Windows Server 2016 Standard Edition 64-bit"},
      {windows(10, 0, 19045, 1, A::eOsArch_Arm64, 0), "Windows 10(22H2) Architecture(Unknown)"},
      {windows(6, 3, 9600, 1, A::eOsArch_X64, 3), "Windows 8.1 Home Premium Edition 64-bit"},
      {windows(6, 3, 9600, 3, A::eOsArch_X64, 8), "Windows Server 2012 R2 Datacenter Edition 64-bit"},
      {windows(6, 2, 9200, 1, A::eOsArch_X86, 99), "Windows 8 32-bit"},
      {windows(6, 1, 7601, 1, A::eOsArch_X64, 1), "Windows 7 Ultimate Edition 64-bit"},
      {windows(6, 1, 7601, 2, A::eOsArch_X64, 12), "Windows Server 2008 R2 Datacenter Edition (core installation) 64-bit"},
      {windows(6, 0, 6002, 1, A::eOsArch_X86, 6), "Windows Vista Business Edition 32-bit"},
      {windows(6, 0, 6002, 3, A::eOsArch_X86, 0), "Windows Server 2008 32-bit"},
      {windows(5, 1, 2600, 1, A::eOsArch_X86, 0, kSuitePersonal), "Windows XP Home Edition"},
      {windows(5, 1, 2600, 1, A::eOsArch_X86, 0), "Windows XP Professional"},
      {windows(5, 0, 2195, 1, A::eOsArch_X86), "Windows 2000 Professional"},
      {windows(5, 0, 2195, 3, A::eOsArch_X86, 0, kSuiteDatacenter), "Windows 2000 Datacenter Server"},
      {windows(5, 0, 2195, 3, A::eOsArch_X86, 0, kSuiteEnterprise), "Windows 2000 Advanced Server"},
      {windows(5, 0, 2195, 3, A::eOsArch_X86), "Windows 2000 Server"},
      {windows(5, 2, 3790, 1, A::eOsArch_X64), "Windows XP Professional x64 Edition"},
      {windows(5, 2, 3790, 3, A::eOsArch_X64, 0, kSuiteEnterprise), "Windows Server 2003, Enterprise x64 Edition"},
      {windows(5, 2, 3790, 3, A::eOsArch_X64), "Windows Server 2003, Standard x64 Edition"},
      {windows(5, 2, 3790, 3, A::eOsArch_Itanium, 0, kSuiteDatacenter),
       "Windows Server 2003, Datacenter Edition for Itanium-based Systems"},
      {windows(5, 2, 3790, 3, A::eOsArch_X86, 0, kSuiteComputeServer | kSuiteDatacenter),
       "Windows Server 2003, Compute Cluster Edition"},
      {windows(5, 2, 3790, 3, A::eOsArch_X86, 0, kSuiteBlade), "Windows Server 2003, Web Edition"},
      {windows(5, 2, 3790, 3, A::eOsArch_X86, 0, kSuiteStorageServer), "Windows Storage Server 2003 Standard Edition"},
      {windows(5, 2, 3790, 3, A::eOsArch_X86, 0, kSuiteHomeServer), "Windows Home Server Standard Edition"},
  };
  for (const auto& c : cases) {
    // Arm64 is not named and ends in Architecture(Unknown), and an unknown product info value such
    // as 99 adds no edition text.
    EXPECT_EQ(composeWindowsVersionName(c.record), c.name) << c.name;
  }

  auto r2 = windows(5, 2, 3790, 3, A::eOsArch_X86);
  // serverR2 puts R2 into the 2003 server name and spells the edition out as Standard Edition.
  r2.serverR2 = true;
  EXPECT_EQ(composeWindowsVersionName(r2), "Windows Server 2003 R2, Standard Edition");

  auto sp = windows(6, 1, 7601, 1, A::eOsArch_X64, 48);
  // A service pack major of 1 adds SP1 before the bitness.
  sp.servicePackMajor = 1;
  EXPECT_EQ(composeWindowsVersionName(sp), "Windows 7 Professional SP1 64-bit");
}

TEST(WindowsVersionName, UnusableRecordsGiveNoName) {
  // Versions 0 and 4, and a platform id other than NT, give an empty name.
  EXPECT_EQ(composeWindowsVersionName(windows(0, 0, 0)), "");
  EXPECT_EQ(composeWindowsVersionName(windows(4, 0, 1381)), "");
  auto notNt = windows(10, 0, 19045);
  notNt.platformId = 1;
  EXPECT_EQ(composeWindowsVersionName(notNt), "");
}

TEST(LinuxDescription, ComposedFromOsReleaseAndKernel) {
  OsVersionRecord r;
  r.distributionName = "Debian GNU/Linux 12 (bookworm)";
  r.kernelName = "Linux";
  r.kernelRelease = "6.1.0-18-amd64";
  // architectureFromMachine maps machine strings: x86_64 gives 64-bit, i686 32-bit, and riscv64
  // Unknown.
  r.architecture = architectureFromMachine("x86_64");
  EXPECT_EQ(composeLinuxDescription(r), "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64) 64-bit");
  r.distributionName.clear();
  r.architecture = architectureFromMachine("i686");
  // Without a distribution name, the kernel name takes its place.
  EXPECT_EQ(composeLinuxDescription(r), "Linux (Linux 6.1.0-18-amd64) 32-bit");
  EXPECT_EQ(architectureFromMachine("riscv64"), EOsArchitecture::eOsArch_Unknown);

  // The live description of this machine is composed and cached.
  const std::string live = collectSystemInfo();
  EXPECT_FALSE(live.empty());
  EXPECT_EQ(collectSystemInfo(), live);
  // getOsVersionText is the same description widened.
  EXPECT_EQ(getOsVersionText(), platform::utf8ToWide(live));
}

// ---- machine values ---------------------------------------------------------------------------

TEST(MachineValues, MacValueIsLittleEndianAndTextIsUpperCaseHex) {
  // Accepts colon-separated hex with a trailing newline.
  const auto mac = platform::parseMacAddress("52:54:00:ab:cd:ef\n");
  ASSERT_TRUE(mac.has_value());
  std::uint8_t bytes[6];
  for (int i = 0; i < 6; ++i) bytes[i] = (*mac)[i];
  // The first address byte lands in the lowest byte of the value: 0x52 becomes the last two hex
  // digits of 0xEFCDAB005452.
  EXPECT_EQ(macAddressValue(bytes), 0xEFCDAB005452ull);
  // The text keeps the address's byte order, with '-' between upper-case pairs.
  EXPECT_EQ(formatMacAddress(bytes), "52-54-00-AB-CD-EF");
}

TEST(MachineValues, LiveMacAndCpuIdAreConsistent) {
  char text[32] = "unchanged";
  const std::uint64_t value = getMacAddressValue(text, sizeof(text));
  // A zero value means no address was found, and the buffer is left untouched.
  if (value == 0) {
    EXPECT_STREQ(text, "unchanged");  // no default route here
  } else {
    EXPECT_TRUE(std::regex_match(text, std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}")));
  }
  char small[6] = "xxxxx";
  // A 6-byte buffer holds five characters and the terminator, so the 17-character text is cut to
  // five.
  if (getMacAddressValue(small, sizeof(small)) != 0) {
    EXPECT_EQ(std::string(small).size(), 5u) << "cut, terminated";
  }
  // A null buffer still yields the same value.
  EXPECT_EQ(getMacAddressValue(nullptr, 0), value);

  std::uint32_t eax = 0, edx = 0;
  // Only checked where CPUID leaf 1 can be read.
  if (platform::readCpuIdLeaf1(eax, edx)) {
    EXPECT_EQ(getCpuIdValue(), platform::combineCpuId(eax, edx));
    // The low 32 bits of the combined value are EAX.
    EXPECT_EQ(getCpuIdValue() & 0xFFFFFFFFu, eax);
  }
}

TEST(MachineValues, TelemetryTimeHasNoLeadingZeros) {
  const std::string text = formatTelemetryTime();
  // Month, day, hour, minute and second carry no leading zero, though a bare 0 is allowed for the
  // time fields.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\d{4}/[1-9]\d?/[1-9]\d? (0|[1-9]\d?):(0|[1-9]\d?):(0|[1-9]\d?)\])")))
      << text;
}

TEST(MachineValues, AnsiConversionsOfWholeTexts) {
  EXPECT_EQ(ansiToWideString("\xC3\xA9t\xC3\xA9"), L"\u00e9t\u00e9");
  EXPECT_EQ(wideToAnsiString(L"\u00e9t\u00e9"), "\xC3\xA9t\xC3\xA9");
  // Null pointers give empty strings in both directions.
  EXPECT_EQ(ansiToWideString(nullptr), L"");
  EXPECT_EQ(wideToAnsiString(nullptr), "");
}

}  // namespace
