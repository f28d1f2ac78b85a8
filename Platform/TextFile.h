// Small helpers for reading system and settings text. Thread-safe: stateless.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Reads the whole file into out (bytes as they are), never through a link; anything but a regular
// file is refused (Platform/NoFollowFile.h). False, with errno set, when it cannot be opened or read.
bool readWholeFile(const std::filesystem::path& path, std::string& out);

// The text without leading and trailing ASCII white space.
std::string_view trimAsciiSpace(std::string_view text);

}  // namespace platform
