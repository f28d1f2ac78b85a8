/*
 * Gathers system facts for the launcher: an OS record read from the kernel and the os-release
 * name, a description text, a CPU identifier, the default route's MAC address and a local-time
 * stamp. The protocol decision is one function-local object built on first use from the same
 * record, and the three free functions below forward to it. The description and the CPU identifier
 * are kept once computed; an empty description or a zero identifier is not kept and is computed
 * again on the next call.
 */
#include "QZLauncherCEF/environment/SystemInfo.h"

#include <atomic>
#include <ctime>
#include <mutex>

#include "Platform/MachineInfo.h"
#include "Platform/TextCodec.h"
#include "Platform/WideFormat.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/ProtocolDecision.h"

namespace {

constexpr wchar_t kTag[] = L"TREL";

ProtocolDecision& processProtocolDecision() {
  // A function-local static is constructed once, even under concurrent first calls; the lambda
  // reads a fresh record at each query, and because readOsVersionRecord sets isWindows to false,
  // the decision takes its no-change branch.
  static ProtocolDecision decision(
      [] { return static_cast<int>(readOsVersionRecord().build); }, readOsVersionRecord().isWindows);
  return decision;
}

std::mutex g_descriptionMutex;
std::string g_description;  // guarded by g_descriptionMutex
std::atomic<std::uint64_t> g_cpuId{0};

}  // namespace

OsVersionRecord readOsVersionRecord() {
  OsVersionRecord record;
  const auto kernel = platform::readKernelInfo();
  record.isWindows = false;
  record.distributionName = platform::readOsReleaseName();
  record.kernelName = kernel.sysname;
  record.kernelRelease = kernel.release;
  record.architecture = architectureFromMachine(kernel.machine);
  return record;
}

bool needsProtocolChange() { return processProtocolDecision().needsProtocolChange(); }
bool getOsBuildNumber() { return processProtocolDecision().getOsBuildNumber(); }
void setSystemInformationBuild(int build) { processProtocolDecision().setSystemInformationBuild(build); }

std::string collectSystemInfo() {
  std::lock_guard<std::mutex> lock(g_descriptionMutex);
  // The lock is held across the whole computation, so concurrent first callers wait and share one
  // result.
  if (!g_description.empty()) return g_description;
  const OsVersionRecord record = readOsVersionRecord();
  std::string text;
  if (record.isWindows) {
    setSystemInformationBuild(static_cast<int>(record.build));
    if (record.major == 0 && record.minor == 0 && record.build == 0) {
      writeLog(__LINE__, ePatchLog_Error, L"[%s] failed. Get System Version information", kTag);
    } else if (record.platformId != kPlatformWin32Nt || record.major <= 4) {
      writeLog(__LINE__, ePatchLog_Error, L"[%s] failed. PlatformId : %d / MajorVersion : %d", kTag,
               static_cast<int>(record.platformId), static_cast<int>(record.major));
    }
    text = composeWindowsVersionName(record);
  } else {
    text = composeLinuxDescription(record);
  }
  g_description = text;
  return text;
}

std::wstring getOsVersionText() {
  const std::string description = collectSystemInfo();
  if (!description.empty()) return platform::utf8ToWide(description);
  // Falls back to the kernel's system name when no description could be composed.
  return platform::utf8ToWide(platform::readKernelInfo().sysname);
}

std::uint64_t getCpuIdValue() {
  // Two threads may both find 0 and both run the query; each stores the value it computed.
  std::uint64_t value = g_cpuId.load();
  if (value != 0) return value;
  std::uint32_t eax = 0, edx = 0;
  if (!platform::readCpuIdLeaf1(eax, edx)) return 0;
  value = platform::combineCpuId(eax, edx);
  g_cpuId.store(value);
  return value;
}

std::uint64_t macAddressValue(const std::uint8_t (&bytes)[6]) {
  std::uint64_t value = 0;
  // bytes[0] ends up as the lowest byte: 01 02 03 04 05 06 gives 0x060504030201.
  for (int i = 5; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

std::string formatMacAddress(const std::uint8_t (&bytes)[6]) {
  // Upper-case hex, bytes[0] first: the same bytes give "01-02-03-04-05-06".
  return platform::formatNarrow("%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                                bytes[5]);
}

std::uint64_t getMacAddressValue(char* text, int size) {
  const auto mac = platform::readDefaultRouteMacAddress();
  if (!mac) return 0;
  std::uint8_t bytes[6];
  for (size_t i = 0; i < 6; ++i) bytes[i] = (*mac)[i];
  // The text is written only for a non-null buffer with a positive size; the numeric value is
  // returned either way.
  if (text && size > 0) {
    platform::formatNarrowBuffer(text, static_cast<size_t>(size), "%s", formatMacAddress(bytes).c_str());
  }
  return macAddressValue(bytes);
}

std::string formatTelemetryTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Fields are not zero-padded, so 9:07:03 appears as "9:7:3".
  return platform::formatNarrow("[%d/%d/%d %d:%d:%d]", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec);
}

// A null pointer gives an empty string; the narrow text is treated as UTF-8.
std::wstring ansiToWideString(const char* text) { return text ? platform::utf8ToWide(text) : std::wstring(); }

std::string wideToAnsiString(const wchar_t* text) { return text ? platform::wideToUtf8(text) : std::string(); }
