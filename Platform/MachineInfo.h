// Machine information for telemetry and the start-up log: the operating system's name and kernel,
// the processor signature (CPUID leaf 1) and the hardware address of the network interface that
// carries the default route.
//
// The parsers are pure functions over the text of the system files, so tests feed fixture text;
// the readers read the live system. Thread-safe: no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using MacAddress = std::array<std::uint8_t, 6>;

// ---- parsers over system text -------------------------------------------------------------------

// The distribution's display name from os-release text: PRETTY_NAME, else NAME and VERSION joined by
// a blank, else NAME; quotes and shell escapes removed. Empty when none is present.
std::string parseOsReleaseName(std::string_view osReleaseText);

// The interface of the default route from /proc/net/route text: the first route with destination
// 0.0.0.0 and a non-zero gateway; failing that, the first route with a non-zero gateway. Empty when
// there is none.
std::string parseDefaultRouteInterface(std::string_view procNetRouteText);

// A hardware address written "aa:bb:cc:dd:ee:ff" (as in /sys/class/net/<if>/address; '-' also
// accepted, surrounding blanks ignored). Nothing for any other text, and for the all-zero address.
std::optional<MacAddress> parseMacAddress(std::string_view text);

// The 64-bit processor value: EAX of CPUID leaf 1 in the low 32 bits, EDX in the high 32 bits.
constexpr std::uint64_t combineCpuId(std::uint32_t eax, std::uint32_t edx) {
  return (static_cast<std::uint64_t>(edx) << 32) | eax;
}

// ---- readers of the live system -----------------------------------------------------------------

struct KernelInfo {
  std::string sysname;  // "Linux"
  std::string release;  // "6.1.0-18-amd64"
  std::string machine;  // "x86_64", "aarch64", "i686" ...
};

// os-release name of this system ("/etc/os-release", then "/usr/lib/os-release"); empty if absent.
std::string readOsReleaseName();
// uname; empty fields when it fails.
KernelInfo readKernelInfo();
// CPUID leaf 1; false on processors without the instruction.
bool readCpuIdLeaf1(std::uint32_t& eax, std::uint32_t& edx);
// Hardware address of the default-route interface; nothing when there is no such route.
std::optional<MacAddress> readDefaultRouteMacAddress();

}  // namespace platform
