// System information for the start-up log and telemetry: the operating-system description, the
// protocol decision, the processor value (CPUID), the MAC address of the default-route interface,
// and the telemetry time text. Also the ANSI code page conversions of whole texts (UTF-8 here).
// Thread-safe: cached values are set once under a lock or atomically.
#pragma once

#include <cstdint>
#include <string>

#include "QZLauncherCEF/environment/OsVersionRecord.h"

// This system's version record (on Linux from os-release and uname).
OsVersionRecord readOsVersionRecord();

// The protocol decision of the process-wide ProtocolDecision over this system. On Linux always
// false: plain HTTP is only used when "--FORCE_HTTP" asks for it.
bool needsProtocolChange();
bool getOsBuildNumber();
void setSystemInformationBuild(int build);

// The operating-system description ("Debian GNU/Linux 12 (bookworm) (Linux 6.1.0) 64-bit"),
// composed once and cached; empty when the system cannot be described.
std::string collectSystemInfo();
// The description as wide text, or the kernel name when the description is empty.
std::wstring getOsVersionText();

// EAX of CPUID leaf 1 in the low 32 bits, EDX in the high 32 bits; cached. 0 when unavailable.
std::uint64_t getCpuIdValue();

// Hardware address of the default-route interface: written "%02X-%02X-%02X-%02X-%02X-%02X" into
// text (cut to size - 1 characters, always terminated; text may be null) and returned as a
// little-endian number (byte 0 in bits 0-7). 0 and text unchanged when there is no such interface.
std::uint64_t getMacAddressValue(char* text, int size);

// The 6 bytes as a little-endian number, and as the "%02X-..." text.
std::uint64_t macAddressValue(const std::uint8_t (&bytes)[6]);
std::string formatMacAddress(const std::uint8_t (&bytes)[6]);

// Local time as "[%d/%d/%d %d:%d:%d]" (year, month, day, hour, minute, second; no leading zeros).
std::string formatTelemetryTime();

std::wstring ansiToWideString(const char* text);
std::string wideToAnsiString(const wchar_t* text);
