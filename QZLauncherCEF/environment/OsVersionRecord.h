// What the system description is composed from: the Windows version record (the fields of the
// extended version information, the product type of GetProductInfo and the processor architecture)
// or, on Linux, the distribution name and the kernel. The naming rules are pure functions over it,
// so every row of the Windows naming table is testable anywhere. Thread-safe: pure.
#pragma once

#include <cstdint>
#include <string>

enum class EOsArchitecture { eOsArch_X86, eOsArch_X64, eOsArch_Itanium, eOsArch_Arm64, eOsArch_Unknown };

// Suite flags of the Windows version record.
constexpr std::uint32_t kSuiteEnterprise = 0x0002;
constexpr std::uint32_t kSuiteDatacenter = 0x0080;
constexpr std::uint32_t kSuitePersonal = 0x0200;  // home edition
constexpr std::uint32_t kSuiteBlade = 0x0400;
constexpr std::uint32_t kSuiteStorageServer = 0x2000;
constexpr std::uint32_t kSuiteComputeServer = 0x4000;
constexpr std::uint32_t kSuiteHomeServer = 0x8000;

constexpr std::uint32_t kPlatformWin32Nt = 2;
constexpr std::uint32_t kProductWorkstation = 1;

struct OsVersionRecord {
  bool isWindows = false;

  // Windows
  std::uint32_t platformId = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t productType = 0;      // 1 workstation; anything else is a server
  std::uint32_t suiteMask = 0;
  std::uint32_t servicePackMajor = 0;
  std::uint32_t servicePackMinor = 0;
  std::uint32_t productInfoType = 0;  // GetProductInfo's edition number
  bool serverR2 = false;              // system metric SM_SERVERR2
  EOsArchitecture architecture = EOsArchitecture::eOsArch_Unknown;

  // Linux (architecture above applies too)
  std::string distributionName;  // os-release name
  std::string kernelName;        // "Linux"
  std::string kernelRelease;     // "6.1.0-18-amd64"
};

// The Windows description ("Windows 10(22H2) Professional 64-bit"); empty when the record is all
// zero, not an NT platform, or of major version 4 or less.
std::string composeWindowsVersionName(const OsVersionRecord& record);

// The Linux description: "<distribution> (<kernel> <release>) 64-bit".
std::string composeLinuxDescription(const OsVersionRecord& record);

// Architecture of a uname machine name ("x86_64", "i686", "aarch64", ...).
EOsArchitecture architectureFromMachine(const std::string& machine);
