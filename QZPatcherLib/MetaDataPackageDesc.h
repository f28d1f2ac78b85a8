// The package metadata file "Qzz/qzd00000.meta" and the pack entries built from it.
//
// File layout (little-endian, plain block reads and writes):
//   0   4        version word (the client version; bit 0x10000000 marks a cleanup in progress)
//   4   4        number of descriptors that follow (uint32)
//   8   12 x n   descriptors: package id (int32, its magnitude is the pack number), checksum
//                (uint32), size in bytes (uint32)
// A pack file holds its checksum in bytes 0..3; the checksum is qz::computeHash over the bytes from
// 4 to the end. Pack k is "Qzz/QZD%05d.QZZ" with k (qz::makePackFileName). The version word is the
// client version the patch run compares with the server's "client_version"; a game without packs
// has a metadata file of 8 bytes (its version word and a count of 0).
// Value types: no thread rules of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Highest pack number a package id may name.
constexpr std::int64_t MAX_PACKAGE_NUM = 99999;
// Bit of the version word that marks a repair in progress.
constexpr std::uint32_t kMetaCleanupFlag = 0x10000000;
// Smallest valid pack: the checksum head plus at least one 8-byte body.
constexpr std::int64_t kMinPackSize = 12;
constexpr wchar_t kClientPackageFolderNameW[] = L"Qzz";
constexpr wchar_t kClientMetaFileNameW[] = L"Qzz/qzd00000.meta";

struct MetaDataVersionInfo {
  std::uint32_t _version = 0;
  std::uint32_t _numPackages = 0;
};
static_assert(sizeof(MetaDataVersionInfo) == 8, "the file head is 8 bytes");

struct MetaDataPackageDesc {
  std::int32_t _packageId = 0;
  std::uint32_t _checksum = 0;
  std::uint32_t _size = 0;
};
static_assert(sizeof(MetaDataPackageDesc) == 12, "a descriptor is 12 bytes");

// The metadata in memory: the head and the descriptors (sorted by pack number once read).
struct MetaDataPackageDescSet {
  MetaDataVersionInfo _versionInfo;
  std::vector<MetaDataPackageDesc> _packageDescs;
};

// One pack of the list of packs to update: its path below the game folder ("Qzz/QZD00007.QZZ"),
// expected size and expected checksum. The size is the descriptor's unsigned 32-bit size widened to
// 64 bits: packs of 2 GiB and more keep their true size through every total.
struct QZPackEntry {
  std::wstring _fileName;
  std::uint64_t _size = 0;
  std::uint32_t _checksum = 0;
};
using QZPackEntryList = std::vector<QZPackEntry>;
