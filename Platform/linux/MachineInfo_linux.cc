/*
 * Reads machine facts from Linux. The OS name comes from the first os-release file that can be
 * read, and the kernel's name, release and machine come from uname. x86 builds also read CPUID
 * leaf 1. The MAC address is that of the default route's interface, found through /proc/net/route
 * and sysfs.
 */
#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "Platform/MachineInfo.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "Platform/TextFile.h"

namespace platform {
namespace {

bool isPlainInterfaceName(const std::string& name) {
  // The name is placed into a sysfs path, so names with a slash, or equal to . or .., are refused
  // and the read stays inside /sys/class/net.
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos;
}

}  // namespace

std::string readOsReleaseName() {
  std::string text;
  if (readWholeFile("/etc/os-release", text) || readWholeFile("/usr/lib/os-release", text)) {
    return parseOsReleaseName(text);
  }
  return {};
}

KernelInfo readKernelInfo() {
  KernelInfo info;
  utsname names{};
  if (uname(&names) == 0) {
    info.sysname = names.sysname;
    info.release = names.release;
    info.machine = names.machine;
  }
  return info;
}

bool readCpuIdLeaf1(std::uint32_t& eax, std::uint32_t& edx) {
#if defined(__i386__) || defined(__x86_64__)
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  eax = a;
  edx = d;
  return true;
#else
  (void)eax;
  (void)edx;
  return false;
#endif
}

std::optional<MacAddress> readDefaultRouteMacAddress() {
  std::string routes;
  if (!readWholeFile("/proc/net/route", routes)) return std::nullopt;
  const std::string name = parseDefaultRouteInterface(routes);
  if (!isPlainInterfaceName(name)) return std::nullopt;
  std::string address;
  if (!readWholeFile("/sys/class/net/" + name + "/address", address)) return std::nullopt;
  return parseMacAddress(address);
}

}  // namespace platform
