// The patch container of our apply library (FORMAT.md beside this file): reading with every count
// and length bounded by the bytes present, and writing (used by the patch maker).
// Thread-safe: no shared state; one reader or writer per thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace expapply {

inline constexpr char kMagic[8] = {'Q', 'Z', 'X', 'P', 'A', 'T', 'C', 'H'};
inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::uint64_t kHeaderSize = 32;
inline constexpr std::uint32_t kMaxPathBytes = 4096;

enum class EntryKind : std::uint8_t { WholeFile = 1, Delta = 2, Delete = 3 };

struct Entry {
  EntryKind kind = EntryKind::WholeFile;
  std::string path;  // checked relative path, '/'-separated
  std::uint64_t oldSize = 0;   // Delta: size the existing file must have
  std::uint32_t oldCrc = 0;    // Delta: CRC-32 the existing file must have
  std::uint64_t newSize = 0;   // WholeFile, Delta: size of the result
  std::uint32_t newCrc = 0;    // WholeFile, Delta: CRC-32 of the result
  std::uint64_t dataOffset = 0;  // WholeFile: file bytes; Delta: HDiffPatch compressed diff
  std::uint64_t dataSize = 0;
};

enum class ParseStatus { Ok, ReadError, Invalid };

struct ParseResult {
  ParseStatus status = ParseStatus::Invalid;
  std::string reason;  // why it was refused
  std::vector<Entry> entries;
};

// Reads and checks a whole container from an open file: header, body checksum, every entry (paths
// through the checked path type, no duplicates, lengths within the file, nothing left over).
// `scratch` is a reusable read buffer (grown to at least 64 KiB).
ParseResult parseContainer(int fd, std::vector<unsigned char>& scratch);

// Continues a CRC-32 (zlib's polynomial and values; start with 0) over more bytes.
std::uint32_t crcUpdate(std::uint32_t crc, const unsigned char* data, std::uint64_t size);

// Reads exactly size bytes at offset (retrying short reads); false at the end of the file or on an
// error.
bool readAt(int fd, std::uint64_t offset, unsigned char* out, size_t size);

class PageBuffer;

// CRC-32 of a whole file; false when it cannot be read. The second form reads through the caller's
// buffer (a thread that reads many files maps one buffer for all of them).
bool crcOfFile(const std::filesystem::path& path, std::uint64_t& size, std::uint32_t& crc);
bool crcOfFile(const std::filesystem::path& path, std::uint64_t& size, std::uint32_t& crc, const PageBuffer& buffer);

// The size of the buffer crcOfFile reads through.
inline constexpr size_t kFileReadBuffer = 1u << 20;

// Writes a container: entries are appended in order, finish() fills in the header.
class ContainerWriter {
 public:
  ContainerWriter() = default;
  ~ContainerWriter();
  ContainerWriter(const ContainerWriter&) = delete;
  ContainerWriter& operator=(const ContainerWriter&) = delete;

  bool open(const std::filesystem::path& path);
  bool addWholeFile(const std::string& path, const std::filesystem::path& source);
  bool addDelta(const std::string& path, std::uint64_t oldSize, std::uint32_t oldCrc, std::uint64_t newSize,
                std::uint32_t newCrc, const std::vector<unsigned char>& delta);
  bool addDelete(const std::string& path);
  bool finish();
  const std::string& error() const { return _error; }

 private:
  bool writeBody(const void* data, size_t size);
  bool writeEntryHead(EntryKind kind, const std::string& path);
  bool fail(std::string reason);

  std::FILE* _file = nullptr;
  std::uint32_t _count = 0;
  std::uint64_t _bodySize = 0;
  std::uint32_t _bodyCrc = 0;
  std::string _error;
};

}  // namespace expapply
