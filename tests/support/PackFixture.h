// Fixture writers for the package metadata file and pack files (layouts in
// QZPatcherLib/MetaDataPackageDesc.h): a metadata file with any head and descriptors, a pack with a
// correct checksum head, and a whole pack set (packs plus metadata) under a game folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "QZPatcherLib/MetaDataPackageDesc.h"

namespace qztest {

// Writes a metadata file: version word, the declared count (the number of descriptors unless
// given), then the descriptors.
void writeMetaFile(const std::filesystem::path& path, std::uint32_t version,
                   const std::vector<MetaDataPackageDesc>& descs);
void writeMetaFile(const std::filesystem::path& path, std::uint32_t version, std::uint32_t declaredCount,
                   const std::vector<MetaDataPackageDesc>& descs);
// The version word of a metadata file (0 when it cannot be read).
std::uint32_t readMetaVersion(const std::filesystem::path& path);

// Bytes of a pack with the given body: the checksum of the body (qz::computeHash) then the body.
std::string makePackBytes(const std::string& body);
// A deterministic body of `size` bytes made from `seed`.
std::string makePackBody(std::uint32_t seed, size_t size);

// Writes a pack with a correct head and returns its descriptor (id, checksum, size).
MetaDataPackageDesc writePack(const std::filesystem::path& path, std::int32_t packageId, const std::string& body);

// Writes packs with the given ids and body sizes under gameFolder/Qzz (names from
// qz::makePackFileName) and their metadata gameFolder/Qzz/qzd00000.meta; returns the descriptors in
// the given order.
std::vector<MetaDataPackageDesc> writePackSet(const std::filesystem::path& gameFolder, std::uint32_t version,
                                              const std::vector<std::int32_t>& ids,
                                              const std::vector<size_t>& bodySizes);

// gameFolder/Qzz/<pack file name of id>.
std::filesystem::path packPath(const std::filesystem::path& gameFolder, std::int32_t packageId);

}  // namespace qztest
