/*
 * Builds package fixtures on disk. The metadata file is made of little-endian 32-bit words, and a
 * pack is a 4-byte checksum of its body followed by the body. writePackSet ties them together: it
 * writes deterministic pack bodies under gameFolder/Qzz, then a metadata file whose descriptors
 * match them.
 */
#include "tests/support/PackFixture.h"

#include <fstream>
#include <stdexcept>

#include "Foundation/FileUtil.h"
#include "Foundation/QZHash.h"
#include "tests/support/TempDir.h"

namespace qztest {
namespace {

// Least significant byte first: 0x01020304 is appended as 04 03 02 01.
void appendLe32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

void writeMetaFile(const std::filesystem::path& path, std::uint32_t version,
                   const std::vector<MetaDataPackageDesc>& descs) {
  writeMetaFile(path, version, static_cast<std::uint32_t>(descs.size()), descs);
}

// declaredCount may differ from descs.size(), so a test can write a head claiming more or fewer
// descriptors than follow; each descriptor takes 12 bytes after the 8-byte head.
void writeMetaFile(const std::filesystem::path& path, std::uint32_t version, std::uint32_t declaredCount,
                   const std::vector<MetaDataPackageDesc>& descs) {
  std::string bytes;
  appendLe32(bytes, version);
  appendLe32(bytes, declaredCount);
  for (const MetaDataPackageDesc& d : descs) {
    appendLe32(bytes, static_cast<std::uint32_t>(d._packageId));
    appendLe32(bytes, d._checksum);
    appendLe32(bytes, d._size);
  }
  // A bare file name has an empty parent, so "." is used instead of an empty path.
  std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path());
  writeFile(path, bytes);
}

std::uint32_t readMetaVersion(const std::filesystem::path& path) {
  const std::string bytes = readFile(path);
  if (bytes.size() < 4) return 0;
  std::uint32_t value = 0;
  // Reads bytes 3 down to 0, the inverse of appendLe32; a file shorter than 4 bytes gives 0 above.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

std::string makePackBytes(const std::string& body) {
  std::string bytes;
  appendLe32(bytes, qz::computeHash(body.data(), static_cast<unsigned>(body.size())));
  return bytes + body;
}

std::string makePackBody(std::uint32_t seed, size_t size) {
  std::string body(size, '\0');
  // The seed is scrambled into a start state, and each round of shift-and-xor steps yields one
  // byte, so equal seeds and sizes always give equal bodies.
  std::uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    body[i] = static_cast<char>(x);
  }
  return body;
}

MetaDataPackageDesc writePack(const std::filesystem::path& path, std::int32_t packageId, const std::string& body) {
  const std::string bytes = makePackBytes(body);
  std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path());
  writeFile(path, bytes);
  MetaDataPackageDesc desc;
  desc._packageId = packageId;
  desc._checksum = qz::computeHash(body.data(), static_cast<unsigned>(body.size()));
  // _size counts the whole file, so it is the body size plus the 4-byte checksum head, while
  // _checksum covers the body only.
  desc._size = static_cast<std::uint32_t>(bytes.size());
  return desc;
}

std::filesystem::path packPath(const std::filesystem::path& gameFolder, std::int32_t packageId) {
  wchar_t name[32] = {};
  if (!qz::makePackFileName(packageId, name, 32)) throw std::invalid_argument("bad package id");
  std::string narrow;
  // Each wide character is cast to char to form the narrow name.
  for (const wchar_t* p = name; *p; ++p) narrow.push_back(static_cast<char>(*p));
  return gameFolder / "Qzz" / narrow;
}

std::vector<MetaDataPackageDesc> writePackSet(const std::filesystem::path& gameFolder, std::uint32_t version,
                                              const std::vector<std::int32_t>& ids,
                                              const std::vector<size_t>& bodySizes) {
  std::vector<MetaDataPackageDesc> descs;
  for (size_t i = 0; i < ids.size(); ++i) {
    // Bodies without a given size get 64 bytes: ids {5, 7} with sizes {100} give 100 bytes for 5
    // and 64 for 7; seeds i+1 give each pack different content.
    const size_t size = i < bodySizes.size() ? bodySizes[i] : 64;
    descs.push_back(writePack(packPath(gameFolder, ids[i]), ids[i], makePackBody(static_cast<std::uint32_t>(i + 1), size)));
  }
  writeMetaFile(gameFolder / "Qzz" / "qzd00000.meta", version, descs);
  return descs;
}

}  // namespace qztest
