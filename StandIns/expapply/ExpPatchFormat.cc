/*
 * Reads and writes the patch container: a 32-byte header followed by a body of entries, each a
 * 4-byte head (kind, zero flags, path length), the path, fields that depend on the kind, then the
 * entry's data. parseContainer checks the header against the file size and takes the CRC-32 of the
 * whole body before it decodes any entry. It then walks the entries with a BoundedReader, so every
 * length is checked against the bytes left. ContainerWriter works the other way round: open writes
 * a zeroed header, each add call appends through writeBody, and finish seeks back and writes the
 * real header.
 */
#include "StandIns/expapply/ExpPatchFormat.h"

#include <unistd.h>
#include <sys/stat.h>
#include <libdeflate.h>

#include <cstring>
#include <unordered_set>

#include "Platform/CheckedPath.h"
#include "StandIns/expapply/PageBuffer.h"

namespace expapply {
namespace {

// The least size parseContainer grows scratch to; the body checksum is read in chunks of the
// scratch's size.
constexpr size_t kScratchBytes = 64 * 1024;
// kind, flags, path length, at least one path byte.
constexpr std::uint64_t kMinEntryBytes = 5;

// Stores the low `bytes` bytes of value, least significant first: 0x0102 with 2 bytes gives {0x02,
// 0x01}, and any higher bytes are dropped.
void putLe(unsigned char* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The inverse of putLe: joins up to 8 little-endian bytes into one value.
std::uint64_t getLe(const unsigned char* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

// Reads fixed-size fields of the body one after another, never past the end of the file.
class BoundedReader {
 public:
  // pos starts at the first body byte and end is the file size; left() cannot wrap because read
  // and skip refuse any size above it, so _pos never passes _end.
  BoundedReader(int fd, std::uint64_t pos, std::uint64_t end) : _fd(fd), _pos(pos), _end(end) {}
  std::uint64_t pos() const { return _pos; }
  std::uint64_t left() const { return _end - _pos; }
  // False (and *readError when the file failed) when the bytes are not all there.
  bool read(unsigned char* out, size_t size, bool* readError) {
    // The bound is checked before any read, so a length field larger than the rest of the file
    // reads nothing; readError stays false and cut() reports truncation, not an input error.
    if (size > left()) return false;
    if (!readAt(_fd, _pos, out, size)) {
      *readError = true;
      return false;
    }
    _pos += size;
    return true;
  }
  // Moves past an entry's data without reading it; those bytes were already covered by the body
  // checksum.
  bool skip(std::uint64_t size) {
    if (size > left()) return false;
    _pos += size;
    return true;
  }

 private:
  int _fd;
  std::uint64_t _pos;
  std::uint64_t _end;
};

// A refused result carries no entries, only the status and the reason.
ParseResult refuse(ParseStatus status, std::string reason) {
  ParseResult r;
  r.status = status;
  r.reason = std::move(reason);
  return r;
}

}  // namespace

std::uint32_t crcUpdate(std::uint32_t crc, const unsigned char* data, std::uint64_t size) {
  // libdeflate's CRC-32 gives zlib's values, several times faster (carry-less multiplication).
  return libdeflate_crc32(crc, data, static_cast<size_t>(size));
}

// pread keeps no shared file offset, so it loops on short reads itself; a zero result (end of
// file) or a negative one (error) both end it with false.
bool readAt(int fd, std::uint64_t offset, unsigned char* out, size_t size) {
  while (size > 0) {
    const ssize_t n = pread(fd, out, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

ParseResult parseContainer(int fd, std::vector<unsigned char>& scratch) {
  // Scratch is only ever grown, never shrunk, so one buffer can serve many calls.
  if (scratch.size() < kScratchBytes) scratch.resize(kScratchBytes);
  struct stat st {};
  // Pipes, directories and other non-regular files are refused here, since their st_size cannot
  // bound the reads below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse(ParseStatus::ReadError, "not a readable file");
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  // Besides refusing short files, this keeps fileSize - kHeaderSize below from wrapping.
  if (fileSize < kHeaderSize) return refuse(ParseStatus::Invalid, "shorter than the header");

  unsigned char head[kHeaderSize];
  if (!readAt(fd, 0, head, sizeof head)) return refuse(ParseStatus::ReadError, "cannot read the header");
  if (std::memcmp(head, kMagic, sizeof kMagic) != 0) return refuse(ParseStatus::Invalid, "bad magic");
  // Header layout: bytes 0-7 magic, 8-11 version, 12-15 entry count, 16-23 body size, 24-27 body
  // CRC-32, 28-31 reserved and required to be zero.
  if (getLe(head + 8, 4) != kFormatVersion) return refuse(ParseStatus::Invalid, "unknown version");
  const std::uint64_t count = getLe(head + 12, 4);
  const std::uint64_t bodySize = getLe(head + 16, 8);
  const auto bodyCrc = static_cast<std::uint32_t>(getLe(head + 24, 4));
  if (getLe(head + 28, 4) != 0) return refuse(ParseStatus::Invalid, "reserved field set");
  // The body must fill the rest of the file exactly, so bytes added to the file or cut from it are
  // refused here.
  if (bodySize != fileSize - kHeaderSize) return refuse(ParseStatus::Invalid, "body size does not match the file");
  // Each entry takes at least 5 bytes, so a 100-byte body allows at most 20 entries; this also
  // bounds the reserve below.
  if (count > bodySize / kMinEntryBytes) return refuse(ParseStatus::Invalid, "entry count beyond the file size");

  // The whole body must be intact before any entry is trusted.
  std::uint32_t crc = 0;
  // Chunks are the smaller of the scratch size and the bytes left: a 150 KiB body read through 64
  // KiB reads 64, 64 and 22 KiB.
  for (std::uint64_t pos = kHeaderSize; pos < fileSize;) {
    const size_t chunk = static_cast<size_t>(std::min<std::uint64_t>(scratch.size(), fileSize - pos));
    if (!readAt(fd, pos, scratch.data(), chunk)) return refuse(ParseStatus::ReadError, "cannot read the body");
    crc = crcUpdate(crc, scratch.data(), chunk);
    pos += chunk;
  }
  if (crc != bodyCrc) return refuse(ParseStatus::Invalid, "body checksum mismatch");

  ParseResult result;
  result.entries.reserve(static_cast<size_t>(count));
  std::unordered_set<std::string> seen;
  BoundedReader in(fd, kHeaderSize, fileSize);
  bool readError = false;
  // Tells a failed read (ReadError) apart from a body that ran out of bytes (Invalid).
  auto cut = [&](const char* what) {
    return readError ? refuse(ParseStatus::ReadError, std::string("cannot read ") + what)
                     : refuse(ParseStatus::Invalid, std::string("truncated ") + what);
  };
  for (std::uint64_t i = 0; i < count; ++i) {
    unsigned char fixed[4];
    if (!in.read(fixed, sizeof fixed, &readError)) return cut("entry head");
    Entry e;
    const auto kind = fixed[0];
    // Only kinds 1 to 3 pass, and they are checked before the cast, so e.kind is always a named
    // EntryKind and the switch below covers it.
    if (kind < 1 || kind > 3) return refuse(ParseStatus::Invalid, "unknown entry kind");
    if (fixed[1] != 0) return refuse(ParseStatus::Invalid, "unknown entry flags");
    e.kind = static_cast<EntryKind>(kind);
    const auto pathLength = static_cast<size_t>(getLe(fixed + 2, 2));
    if (pathLength == 0 || pathLength > kMaxPathBytes) return refuse(ParseStatus::Invalid, "bad path length");
    std::string raw(pathLength, '\0');
    if (!in.read(reinterpret_cast<unsigned char*>(raw.data()), pathLength, &readError)) return cut("path");
    // The stored path is the checked type's str() form, and duplicates below are judged on that
    // form.
    const auto checked = platform::CheckedRelativePath::parse(raw);
    if (!checked) return refuse(ParseStatus::Invalid, "path refused: not a plain relative path");
    e.path = checked->str();
    // A second entry with the same path makes the whole container invalid.
    if (!seen.insert(e.path).second) return refuse(ParseStatus::Invalid, "path listed twice: " + e.path);

    unsigned char fields[32];
    switch (e.kind) {
      // WholeFile fields are 12 bytes: new size (8), new CRC (4); its data is the file itself, so
      // dataSize equals newSize.
      case EntryKind::WholeFile:
        if (!in.read(fields, 12, &readError)) return cut("entry fields");
        e.newSize = getLe(fields, 8);
        e.newCrc = static_cast<std::uint32_t>(getLe(fields + 8, 4));
        e.dataSize = e.newSize;
        break;
      // Delta fields are 32 bytes: old size at 0, old CRC at 8, new size at 12, new CRC at 20,
      // data size at 24.
      case EntryKind::Delta:
        if (!in.read(fields, 32, &readError)) return cut("entry fields");
        e.oldSize = getLe(fields, 8);
        e.oldCrc = static_cast<std::uint32_t>(getLe(fields + 8, 4));
        e.newSize = getLe(fields + 12, 8);
        e.newCrc = static_cast<std::uint32_t>(getLe(fields + 20, 4));
        e.dataSize = getLe(fields + 24, 8);
        if (e.dataSize == 0) return refuse(ParseStatus::Invalid, "empty delta");
        break;
      // Delete has no fields and dataSize stays 0, so skip(0) succeeds and dataOffset points just
      // past the path.
      case EntryKind::Delete:
        break;
    }
    // An absolute file offset; the data itself is only located here, not read.
    e.dataOffset = in.pos();
    if (!in.skip(e.dataSize)) return refuse(ParseStatus::Invalid, "entry data beyond the file size");
    result.entries.push_back(std::move(e));
  }
  // After the counted entries the reader must sit exactly at the end of the file.
  if (in.left() != 0) return refuse(ParseStatus::Invalid, "bytes left after the last entry");
  result.status = ParseStatus::Ok;
  return result;
}

// Maps a new kFileReadBuffer-sized buffer for each call; a failed mapping returns false, just as
// an unreadable file does.
bool crcOfFile(const std::filesystem::path& path, std::uint64_t& size, std::uint32_t& crc) {
  const PageBuffer buffer(kFileReadBuffer);
  return buffer && crcOfFile(path, size, crc, buffer);
}

// size and crc are reset only after fopen succeeds; on a read error they keep the partial values
// of the bytes read so far.
bool crcOfFile(const std::filesystem::path& path, std::uint64_t& size, std::uint32_t& crc, const PageBuffer& buffer) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  size = 0;
  crc = 0;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
    crc = crcUpdate(crc, buffer.data(), n);
    size += n;
  }
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Closes a file whose finish never ran; its header then stays zeroed, and the magic check in
// parseContainer refuses it.
ContainerWriter::~ContainerWriter() {
  if (_file) std::fclose(_file);
}

// Only the first reason is kept; later failures still return false without replacing it.
bool ContainerWriter::fail(std::string reason) {
  if (_error.empty()) _error = std::move(reason);
  return false;
}

// The zeroed header holds its place until finish fills it in.
bool ContainerWriter::open(const std::filesystem::path& path) {
  _file = std::fopen(path.c_str(), "wb");
  if (!_file) return fail("cannot create " + path.string());
  const unsigned char zeros[kHeaderSize] = {};
  if (std::fwrite(zeros, 1, sizeof zeros, _file) != sizeof zeros) return fail("cannot write the header");
  return true;
}

// Every body byte passes through here, so _bodySize and _bodyCrc equal what parseContainer
// computes over the body.
bool ContainerWriter::writeBody(const void* data, size_t size) {
  if (!_file) return fail("not open");
  if (size && std::fwrite(data, 1, size, _file) != size) return fail("write failed");
  _bodyCrc = crcUpdate(_bodyCrc, static_cast<const unsigned char*>(data), size);
  _bodySize += size;
  return true;
}

// Checks the path with the same type the parser uses and writes the checked form, with its length
// in 2 bytes; _count rises even if a write then fails, but finish refuses after any failure.
bool ContainerWriter::writeEntryHead(EntryKind kind, const std::string& path) {
  const auto checked = platform::CheckedRelativePath::parse(path);
  if (!checked) return fail("path refused: " + path);
  const std::string& p = checked->str();
  unsigned char fixed[4] = {static_cast<unsigned char>(kind), 0, 0, 0};
  putLe(fixed + 2, p.size(), 2);
  ++_count;
  return writeBody(fixed, sizeof fixed) && writeBody(p.data(), p.size());
}

// Reads the source twice: first for the size and CRC that go before the data, then to copy it.
bool ContainerWriter::addWholeFile(const std::string& path, const std::filesystem::path& source) {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  if (!crcOfFile(source, size, crc)) return fail("cannot read " + source.string());
  unsigned char fields[12];
  putLe(fields, size, 8);
  putLe(fields + 8, crc, 4);
  if (!writeEntryHead(EntryKind::WholeFile, path) || !writeBody(fields, sizeof fields)) return false;
  std::FILE* f = std::fopen(source.c_str(), "rb");
  if (!f) return fail("cannot read " + source.string());
  std::vector<unsigned char> buffer(1 << 20);
  std::uint64_t copied = 0;
  size_t n;
  bool ok = true;
  // Stops at the first failed write; that failure's reason is the one already kept.
  while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
    ok = writeBody(buffer.data(), n);
    copied += n;
  }
  std::fclose(f);
  // A length differing between the two reads means the stored size would not match the data that
  // follows.
  if (ok && copied != size) return fail("file changed while it was read: " + source.string());
  return ok;
}

// An empty delta is refused because parseContainer rejects a delta whose data size is 0.
bool ContainerWriter::addDelta(const std::string& path, std::uint64_t oldSize, std::uint32_t oldCrc,
                               std::uint64_t newSize, std::uint32_t newCrc, const std::vector<unsigned char>& delta) {
  if (delta.empty()) return fail("empty delta for " + path);
  unsigned char fields[32];
  putLe(fields, oldSize, 8);
  putLe(fields + 8, oldCrc, 4);
  putLe(fields + 12, newSize, 8);
  putLe(fields + 20, newCrc, 4);
  putLe(fields + 24, delta.size(), 8);
  return writeEntryHead(EntryKind::Delta, path) && writeBody(fields, sizeof fields) &&
         writeBody(delta.data(), delta.size());
}

// A delete is just the entry head; the parser expects no fields or data after it.
bool ContainerWriter::addDelete(const std::string& path) { return writeEntryHead(EntryKind::Delete, path); }

// Refused when never opened or after any earlier failure, which leaves the zeroed header in place.
bool ContainerWriter::finish() {
  if (!_file || !_error.empty()) return fail("not open");
  unsigned char head[kHeaderSize] = {};
  std::memcpy(head, kMagic, sizeof kMagic);
  putLe(head + 8, kFormatVersion, 4);
  putLe(head + 12, _count, 4);
  putLe(head + 16, _bodySize, 8);
  putLe(head + 24, _bodyCrc, 4);
  // The flush and close results are both checked, so buffered write errors surface here; _file is
  // cleared so the destructor does not close it again.
  const bool ok = std::fseek(_file, 0, SEEK_SET) == 0 && std::fwrite(head, 1, sizeof head, _file) == sizeof head &&
                  std::fflush(_file) == 0;
  const bool closed = std::fclose(_file) == 0;
  _file = nullptr;
  // True when the header was written and the file closed; otherwise records the reason and returns
  // false.
  return (ok && closed) || fail("cannot finish the container");
}

}  // namespace expapply
