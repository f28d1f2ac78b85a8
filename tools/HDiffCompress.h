// Delta creation for the patch maker: an HDiffPatch compressed diff (HDIFF13) from one file to
// another, in memory for small files and by block matching for large ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qztools {

// "none", "zlib", "bz2", "lzma" or "lzma2"; false for an unknown name.
bool isKnownCompression(const std::string& name);

// Builds the diff from oldFile to newFile into `out`; false with `error` set on failure.
bool makeDelta(const std::filesystem::path& oldFile, const std::filesystem::path& newFile,
               const std::string& compression, std::vector<unsigned char>& out, std::string& error);

}  // namespace qztools
