/*
 * Turns an OsVersionRecord into a readable system name. For Windows, the base name is chosen by
 * major/minor version and by workstation or server product type. Version 10.0 builds go to
 * per-build release tables and 5.2 goes to the suite-flag rules. Then the following are appended
 * in order: the edition from the product-info number (version 6 and up), a service-pack number,
 * and the bitness (above version 5). For Linux, the distribution or kernel name, the kernel
 * release and the bitness are joined. architectureFromMachine maps a uname machine string to the
 * architecture value the Linux text uses.
 */
#include "QZLauncherCEF/environment/OsVersionRecord.h"

namespace {

bool has(const OsVersionRecord& r, std::uint32_t suite) { return (r.suiteMask & suite) != 0; }

// A build missing from the table gives plain "Windows 10". A listed build is appended without a
// space, as in "Windows 10(22H2)".
std::string windows10Name(std::uint32_t build) {
  std::string name = "Windows 10";
  switch (build) {
    case 19042: name += "(20H2)"; break;
    case 19043: name += "(21H1)"; break;
    case 19044: name += "(21H2)"; break;
    case 19045: name += "(22H2)"; break;
    default: break;
  }
  return name;
}

std::string windows11Name(std::uint32_t build) {
  std::string name = "Windows 11";
  switch (build) {
    case 22000: name += "(21H2)"; break;
    case 22621: name += "(22H2)"; break;
    case 22631: name += "(22H3)"; break;
    default: break;
  }
  return name;
}

// The R2 flag is checked before the storage and home server suite bits. Workstations return right
// after the base name, so "Windows XP Professional x64 Edition" gets no suffix. Names ending in
// ',' take the edition after the comma, e.g. "Windows Server 2003, Enterprise x64 Edition".
std::string server2003Name(const OsVersionRecord& r) {
  const bool workstation = r.productType == kProductWorkstation;
  std::string name;
  if (r.serverR2) name = "Windows Server 2003 R2,";
  else if (has(r, kSuiteStorageServer)) name = "Windows Storage Server 2003";
  else if (has(r, kSuiteHomeServer)) name = "Windows Home Server";
  else if (workstation && r.architecture == EOsArchitecture::eOsArch_X64) name = "Windows XP Professional x64 Edition";
  else name = "Windows Server 2003,";
  if (workstation) return name;

  // An Itanium record with neither the datacenter nor the enterprise bit gets no edition text.
  if (r.architecture == EOsArchitecture::eOsArch_Itanium) {
    if (has(r, kSuiteDatacenter)) name += " Datacenter Edition for Itanium-based Systems";
    else if (has(r, kSuiteEnterprise)) name += " Enterprise Edition for Itanium-based Systems";
  } else if (r.architecture == EOsArchitecture::eOsArch_X64) {
    if (has(r, kSuiteDatacenter)) name += " Datacenter x64 Edition";
    else if (has(r, kSuiteEnterprise)) name += " Enterprise x64 Edition";
    else name += " Standard x64 Edition";
  } else {
    if (has(r, kSuiteComputeServer)) name += " Compute Cluster Edition";
    else if (has(r, kSuiteDatacenter)) name += " Datacenter Edition";
    else if (has(r, kSuiteEnterprise)) name += " Enterprise Edition";
    else if (has(r, kSuiteBlade)) name += " Web Edition";
    else name += " Standard Edition";
  }
  return name;
}

// Any number not listed returns "", so the caller appends nothing.
const char* editionName(std::uint32_t productInfoType) {
  switch (productInfoType) {
    case 1: return " Ultimate Edition";
    case 2: return " Home Basic Edition";
    case 3: return " Home Premium Edition";
    case 4: return " Enterprise Edition";
    case 6: return " Business Edition";
    case 7: return " Standard Edition";
    case 8: return " Datacenter Edition";
    case 9: return " Small Business Server";
    case 10: return " Enterprise Edition";
    case 11: return " Starter Edition";
    case 12: return " Datacenter Edition (core installation)";
    case 13: return " Standard Edition (core installation)";
    case 14: return " Enterprise Edition (core installation)";
    case 15: return " Enterprise Edition for Itanium-based Systems";
    case 17: return " Web Server Edition";
    case 18: return " Cluster Server Edition";
    case 25: return " Small Business Server Premium Edition";
    case 48: return " Professional";
    default: return "";
  }
}

// Only X64 and X86 get a bitness in the Windows name; Itanium and Arm64 records read "
// Architecture(Unknown)".
const char* bitsName(EOsArchitecture architecture) {
  switch (architecture) {
    case EOsArchitecture::eOsArch_X64: return " 64-bit";
    case EOsArchitecture::eOsArch_X86: return " 32-bit";
    default: return " Architecture(Unknown)";
  }
}

}  // namespace

std::string composeWindowsVersionName(const OsVersionRecord& r) {
  // An all-zero record means no version was obtained, and it gives an empty name.
  if (r.major == 0 && r.minor == 0 && r.build == 0) return {};
  if (r.platformId != kPlatformWin32Nt || r.major <= 4) return {};
  const bool workstation = r.productType == kProductWorkstation;

  std::string text;
  if (r.major == 10 && r.minor == 0) {
    // Any server product type on 10.0 is named "Windows Server 2016", whatever its build.
    if (!workstation) text = "Windows Server 2016";
    else if (r.build >= 10240 && r.build <= 21999) text = windows10Name(r.build);
    else if (r.build >= 22000 && r.build <= 22631) text = windows11Name(r.build);
    else text = "Windows 11 or Greater";
  } else if (r.major == 6 && r.minor == 3) {
    text = workstation ? "Windows 8.1" : "Windows Server 2012 R2";
  } else if (r.major == 6 && r.minor == 2) {
    text = workstation ? "Windows 8" : "Windows Server 2012";
  } else if (r.major == 6 && r.minor == 1) {
    text = workstation ? "Windows 7" : "Windows Server 2008 R2";
  } else if (r.major == 6 && r.minor == 0) {
    text = workstation ? "Windows Vista" : "Windows Server 2008";
  } else if (r.major == 5 && r.minor == 2) {
    text = server2003Name(r);
  } else if (r.major == 5 && r.minor == 1) {
    // For 5.1 the product type is not consulted; only the personal suite bit picks the edition.
    text = has(r, kSuitePersonal) ? "Windows XP Home Edition" : "Windows XP Professional";
  } else if (r.major == 5 && r.minor == 0) {
    if (workstation) text = "Windows 2000 Professional";
    else if (has(r, kSuiteDatacenter)) text = "Windows 2000 Datacenter Server";
    else if (has(r, kSuiteEnterprise)) text = "Windows 2000 Advanced Server";
    else text = "Windows 2000 Server";
  }

  // Worked example: 10.0 build 19045 as a workstation, product info 48, no service pack, X64,
  // composes "Windows 10(22H2) Professional 64-bit". A 5.1 record with service pack 3 gets neither
  // an edition nor a bitness: "Windows XP Professional SP3".
  if (r.major >= 6) text += editionName(r.productInfoType);
  // Only the major number is printed, so a record with only a minor service-pack number shows "
  // SP0".
  if (r.servicePackMajor != 0 || r.servicePackMinor != 0) text += " SP" + std::to_string(r.servicePackMajor);
  if (r.major > 5) text += bitsName(r.architecture);
  return text;
}

EOsArchitecture architectureFromMachine(const std::string& machine) {
  if (machine == "x86_64" || machine == "amd64") return EOsArchitecture::eOsArch_X64;
  if (machine == "aarch64" || machine == "arm64") return EOsArchitecture::eOsArch_Arm64;
  if (machine == "ia64") return EOsArchitecture::eOsArch_Itanium;
  // Matches any four-letter "i?86" such as "i386" or "i686"; the second character is not checked.
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return EOsArchitecture::eOsArch_X86;
  return EOsArchitecture::eOsArch_Unknown;
}

std::string composeLinuxDescription(const OsVersionRecord& r) {
  // The distribution name wins; if it is empty the kernel name is used, and if that is empty too,
  // "Linux".
  std::string text = r.distributionName.empty() ? r.kernelName : r.distributionName;
  if (text.empty()) text = "Linux";
  if (!r.kernelRelease.empty()) {
    // For example, distribution "Debian", kernel "Linux", release "6.1.0" and X64 give "Debian
    // (Linux 6.1.0) 64-bit". With no release the parenthesis is left out.
    text += " (" + (r.kernelName.empty() ? std::string("Linux") : r.kernelName) + " " + r.kernelRelease + ")";
  }
  switch (r.architecture) {
    case EOsArchitecture::eOsArch_X64:
    case EOsArchitecture::eOsArch_Arm64:
    // Unlike the Windows name, Arm64 and Itanium count as 64-bit here.
    case EOsArchitecture::eOsArch_Itanium: text += " 64-bit"; break;
    case EOsArchitecture::eOsArch_X86: text += " 32-bit"; break;
    default: text += " Architecture(Unknown)"; break;
  }
  return text;
}
