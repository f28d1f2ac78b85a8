/*
 * Two parsers over system text, each walking its input one line at a time by slicing a
 * string_view. parseDrmModes turns each "WIDTHxHEIGHT" line into a DisplayMode through
 * readDimension. lookupPciName normalises both ids, finds the vendor's top-level line in pci.ids,
 * then scans only the tab-indented device lines beneath it with startsWithId.
 */
#include "Platform/MachineEnvironment.h"

#include <cctype>

#include "Platform/TextFile.h"

namespace platform {
namespace {

// Reads a positive decimal number of at most 6 digits (no display is wider); -1 otherwise.
int readDimension(std::string_view& text) {
  int value = 0;
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
    // A seventh digit fails the whole number, so "1234567x1" returns -1 and its line is skipped.
    if (digits == 6) return -1;
    value = value * 10 + (text[digits] - '0');
    ++digits;
  }
  // Zero is rejected, so "0x0" yields no mode; text is advanced only on success.
  if (digits == 0 || value == 0) return -1;
  text.remove_prefix(digits);
  return value;
}

std::string normaliseId(std::string_view id) {
  id = trimAsciiSpace(id);
  // Only a prefix with digits after it is stripped: "0x" alone stays and never matches.
  if (id.size() > 2 && id[0] == '0' && (id[1] == 'x' || id[1] == 'X')) id.remove_prefix(2);
  std::string out;
  for (char c : id) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

bool startsWithId(std::string_view line, const std::string& id) {
  // At least one character must follow the id, and it must be a blank, so id "8086" does not match
  // a line "80861 ...".
  if (line.size() < id.size() + 1) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != id[i]) return false;
  }
  return line[id.size()] == ' ' || line[id.size()] == '\t';
}

}  // namespace

std::vector<DisplayMode> parseDrmModes(std::string_view text) {
  std::vector<DisplayMode> modes;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = trimAsciiSpace(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const int width = readDimension(line);
    // The width must be followed directly by 'x'; in "1920x1080i" the height reads 1080 and the
    // trailing 'i' is ignored.
    if (width < 0 || line.empty() || line.front() != 'x') continue;
    line.remove_prefix(1);
    const int height = readDimension(line);
    if (height < 0) continue;
    modes.push_back({width, height});
  }
  return modes;
}

std::string lookupPciName(std::string_view pciIdsText, std::string_view vendorId, std::string_view deviceId) {
  const std::string vendor = normaliseId(vendorId);
  const std::string device = normaliseId(deviceId);
  if (vendor.empty()) return {};
  std::string vendorName;
  bool inVendor = false;
  while (!pciIdsText.empty()) {
    const size_t end = pciIdsText.find('\n');
    std::string_view line = pciIdsText.substr(0, end);
    pciIdsText = end == std::string_view::npos ? std::string_view() : pciIdsText.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() != '\t') {
      // Any later top-level line after the vendor's one ends the search with the vendor name
      // alone.
      if (inVendor) break;  // the vendor's device block has ended
      if (startsWithId(line, vendor)) {
        vendorName = std::string(trimAsciiSpace(line.substr(vendor.size())));
        inVendor = true;
      }
      continue;
    }
    if (!inVendor || device.empty()) continue;
    // Device lines have one tab, subsystem lines two.
    line.remove_prefix(1);
    // A second tab marks a subsystem line, never matched as a device.
    if (!line.empty() && line.front() == '\t') continue;
    if (startsWithId(line, device)) return vendorName + " " + std::string(trimAsciiSpace(line.substr(device.size())));
  }
  return vendorName;
}

}  // namespace platform
