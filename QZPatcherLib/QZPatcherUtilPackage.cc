/*
 * Reads and checks package metadata files, sets and clears a cleanup flag in their 8-byte head,
 * and compares pack files on disk with their descriptors. A metadata file is a little-endian head
 * (version word, package count) followed by fixed-size descriptors, decoded with readLe32.
 * readPackageMetaData validates the descriptors and sorts them. buildFileListToUpdate then names
 * each pack below kClientPackageFolderNameW, reports progress through postStatus and the message
 * queue, and collects the packs checkPackageInfo rejects.
 */
#include "QZPatcherLib/QZPatcherUtilPackage.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "Foundation/FileUtil.h"
#include "Foundation/QZHash.h"
#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"
#include "Platform/TickClock.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"
#include "QZPatcherLib/QZPatcherUtilPost.h"
#include "QZPatcherLib/QZPatcherUtilReport.h"

namespace QZPatcherUtil {
namespace {

struct FileCloser {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opened for reading only, never through a link and without blocking: anything but a regular file
// fails as an unreadable one (Platform/NoFollowFile.h).
FilePtr openFile(const wchar_t* name) { return FilePtr(platform::openStreamForReading(platform::wideToUtf8(name))); }

// Bytes are assembled lowest first, so the file's byte order holds on any host; the bytes 01 00 00
// 00 read as 1.
std::uint32_t readLe32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void writeLe32(unsigned char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool readHead(std::FILE* fp, MetaDataVersionInfo& head) {
  unsigned char bytes[8];
  // Reading one 8-byte item means a short file fails outright instead of giving a partial head.
  if (std::fread(bytes, sizeof(bytes), 1, fp) != 1) return false;
  head._version = readLe32(bytes);
  head._numPackages = readLe32(bytes + 4);
  return true;
}

// Reads up to `count` descriptors, growing the array only as bytes actually arrive, so a count
// larger than the file never allocates more than the file holds. Returns the number read.
std::uint32_t readDescriptors(std::FILE* fp, std::uint32_t count, std::vector<MetaDataPackageDesc>& out) {
  constexpr std::uint32_t kChunk = 4096;
  // Scratch space for one chunk of up to 4096 raw descriptors, reused each round.
  std::vector<unsigned char> bytes(static_cast<size_t>(kChunk) * sizeof(MetaDataPackageDesc));
  std::uint32_t done = 0;
  while (done < count) {
    const std::uint32_t want = std::min(kChunk, count - done);
    const size_t got = std::fread(bytes.data(), sizeof(MetaDataPackageDesc), want, fp);
    for (size_t i = 0; i < got; ++i) {
      const unsigned char* p = bytes.data() + i * sizeof(MetaDataPackageDesc);
      // The first word becomes the package id, reinterpreted as signed; the next two words fill
      // the remaining fields in declaration order.
      out.push_back({static_cast<std::int32_t>(readLe32(p)), readLe32(p + 4), readLe32(p + 8)});
    }
    done += static_cast<std::uint32_t>(got);
    // A short read means end of file or an error; the caller compares the returned count with the
    // count in the head.
    if (got < want) break;
  }
  return done;
}

// The pack number of a package id: its magnitude, taken in 64 bits so that INT_MIN cannot overflow.
std::int64_t packNumber(std::int32_t packageId) { return std::llabs(static_cast<std::int64_t>(packageId)); }

// Reads the 8-byte head of a metadata file, logging the failures the flag functions share.
bool readMetaHead(const wchar_t* name, MetaDataVersionInfo& head) {
  FilePtr fp = openFile(name);
  if (!fp) {
    writeFileLog(ePatchLog_Error, L"failed to open the metadata: %s", name);
    return false;
  }
  if (!readHead(fp.get(), head)) {
    writeFileLog(ePatchLog_Error, L"failed to read MetaDataVersionInfo: %s", name);
    return false;
  }
  return true;
}

bool writeMetaHead(const wchar_t* name, const MetaDataVersionInfo& head) {
  unsigned char bytes[8];
  writeLe32(bytes, head._version);
  writeLe32(bytes + 4, head._numPackages);
  // Written in place, never through a link; a metadata file with other names is first replaced by a
  // copy of its own (Platform/NoFollowFile.h).
  const int fd = platform::openForWriting(platform::wideToUtf8(name), platform::WriteOpen::Existing).fd;
  // pwrite at offset 0 replaces only the 8 head bytes and leaves the descriptors untouched; a
  // short write counts as a failure.
  bool ok = fd >= 0 && ::pwrite(fd, bytes, sizeof(bytes), 0) == static_cast<ssize_t>(sizeof(bytes));
  // close can report a write error late, so a failing close also fails the call.
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) writeFileLog(ePatchLog_Error, L"failed to write version-info: %s", name);
  return ok;
}

const wchar_t* orEmpty(const wchar_t* text) { return text ? text : L""; }

}  // namespace

bool readPackageMetaData(const wchar_t* metaFileName, MetaDataPackageDescSet& out) {
  const wchar_t* name = orEmpty(metaFileName);
  FilePtr fp = openFile(name);
  if (!fp) {
    writeFileLog(ePatchLog_Error, L"failed to open the metadata: %s", name);
    return false;
  }
  MetaDataPackageDescSet descSet;
  if (!readHead(fp.get(), descSet._versionInfo)) {
    writeFileLog(ePatchLog_Error, L"failed to read MetaDataVersionInfo: %s", name);
    notePatchStatus(eTelemetry_PatcherError, 0, eFailureSite_MetaHead, name);
    return false;
  }
  const std::uint32_t expected = descSet._versionInfo._numPackages;
  // A zero count skips the descriptor read; the set then holds no packs and passes every later
  // check.
  if (expected != 0) {
    const std::uint32_t readElements = readDescriptors(fp.get(), expected, descSet._packageDescs);
    if (readElements != expected) {
      writeFileLog(ePatchLog_Error, L"failed to read MetaDataPackageDescs: %s, (%u/%u)", name, readElements, expected);
      notePatchStatus(eTelemetry_PatcherError, 0, eFailureSite_MetaDescriptors, name);
      return false;
    }
  }
  fp.reset();

  // One flag for each pack number from 0 to MAX_PACKAGE_NUM, so a larger number must be rejected
  // before it is used as an index.
  std::vector<bool> seen(static_cast<size_t>(MAX_PACKAGE_NUM) + 1, false);
  for (size_t i = 0; i < descSet._packageDescs.size(); ++i) {
    const std::int32_t id = descSet._packageDescs[i]._packageId;
    const std::int64_t packId = packNumber(id);
    if (packId > MAX_PACKAGE_NUM) {
      writeFileLog(ePatchLog_Error, L"invalid package-id[%d]: %s, (%d)", static_cast<int>(i), name, id);
      notePatchStatus(eTelemetry_PatcherError, 0, eFailureSite_MetaPackNumber, name);
      return false;
    }
    if (seen[static_cast<size_t>(packId)]) {
      writeFileLog(ePatchLog_Error, L"duplicated package index[%d]: %s, (%d)", static_cast<int>(i), name, id);
      notePatchStatus(eTelemetry_PatcherError, 0, eFailureSite_MetaDuplicatePack, name);
      return false;
    }
    seen[static_cast<size_t>(packId)] = true;
  }
  // The packs are sorted by pack number, whatever their order in the file; duplicates were already
  // refused, so no two packs compare equal.
  std::sort(descSet._packageDescs.begin(), descSet._packageDescs.end(),
            [](const MetaDataPackageDesc& a, const MetaDataPackageDesc& b) {
              return packNumber(a._packageId) < packNumber(b._packageId);
            });
  // out is assigned only after every check has passed, so a failure leaves it as it was.
  out = std::move(descSet);
  return true;
}

bool createCleanupFlagInMeta(const wchar_t* metaFileName) {
  const wchar_t* name = orEmpty(metaFileName);
  MetaDataVersionInfo head;
  if (!readMetaHead(name, head)) return false;
  // The head is rewritten in place with the flag bits set; the package count goes back unchanged.
  head._version |= kMetaCleanupFlag;
  return writeMetaHead(name, head);
}

bool removeCleanupFlagInMeta(const wchar_t* metaFileName) {
  const wchar_t* name = orEmpty(metaFileName);
  MetaDataVersionInfo head;
  if (!readMetaHead(name, head)) return false;
  // Keeps the low 28 bits of the version word and clears the top four.
  head._version &= 0x0FFFFFFFu;
  return writeMetaHead(name, head);
}

bool isCleanupFlagInMeta(const wchar_t* metaFileName) {
  MetaDataVersionInfo head;
  if (!readMetaHead(orEmpty(metaFileName), head)) return false;
  // Only a version word from kMetaCleanupFlag up to 0x1FFFFFFF counts as flagged; a larger one, or
  // a head that cannot be read, answers false.
  return head._version >= kMetaCleanupFlag && head._version <= 0x1FFFFFFFu;
}

bool checkPackageInfo(const QZPackEntry& entry, bool fullCheck) {
  const wchar_t* name = entry._fileName.c_str();
  FilePtr fp = openFile(name);
  if (!fp) {
    writeFileLog(ePatchLog_Info, L"failed to open pack: %s", name);
    return false;
  }
  // The size comes from seeking to the end; the seek back to the start leaves the stream ready for
  // the checksum read.
  if (fseeko(fp.get(), 0, SEEK_END) != 0) {
    writeFileLog(ePatchLog_Info, L"failed to seek end of file: %s", name);
    return false;
  }
  const off_t size = ftello(fp.get());
  if (size < 0) {
    writeFileLog(ePatchLog_Info, L"failed to tell file: %s", name);
    return false;
  }
  if (fseeko(fp.get(), 0, SEEK_SET) != 0) {
    writeFileLog(ePatchLog_Info, L"failed to seek file: %s", name);
    return false;
  }
  // At this point the file's length must equal the descriptor's, before any byte is read.
  if (static_cast<std::uint64_t>(size) != entry._size) {
    writeFileLog(ePatchLog_Info, L"different file size: %s(%I64d, expected: %I64u)", name,
                 static_cast<std::int64_t>(size), static_cast<unsigned long long>(entry._size));
    return false;
  }
  // Since the size already matches the descriptor, this catches descriptors that themselves
  // announce a pack that is too small.
  if (size < kMinPackSize) {
    writeFileLog(ePatchLog_Info, L"too small size of pack: %s", name);
    return false;
  }

  if (fullCheck) {
    // Read in large pieces and hash as they come: memory stays small whatever the pack's size,
    // and a file that shrinks meanwhile is a read failure, never a fault.
    constexpr size_t kPiece = 1 << 20;
    std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[kPiece]);
    unsigned char head[4];
    // The first 4 bytes hold the stored checksum, little-endian, and are left out of the hash,
    // which covers the remaining size - 4 bytes.
    if (!piece || std::fread(head, sizeof(head), 1, fp.get()) != 1) {
      writeFileLog(ePatchLog_Info, L"failed to read pack: %s", name);
      return false;
    }
    qz::HashLittleStream hash(static_cast<size_t>(size) - 4, qz::kHashInitialValue);
    for (std::uint64_t left = static_cast<std::uint64_t>(size) - 4; left > 0;) {
      // A pack of 2.5 MiB is hashed in three pieces: 1 MiB, 1 MiB, then the rest less the 4 header
      // bytes.
      const size_t want = static_cast<size_t>(std::min<std::uint64_t>(left, kPiece));
      if (std::fread(piece.get(), 1, want, fp.get()) != want) {
        writeFileLog(ePatchLog_Info, L"failed to read pack: %s", name);
        return false;
      }
      hash.update(piece.get(), want);
      left -= want;
    }
    const std::uint32_t header = readLe32(head);
    const std::uint32_t computed = hash.value();
    // The full check needs three values to agree: the descriptor's checksum, the stored header and
    // the computed hash. A header that matches the descriptor but not the contents still fails.
    if (entry._checksum == header && header == computed) return true;
    writeFileLog(ePatchLog_Info, L"failed to check crc: %s(expected:0x%08x, header:0x%08x, computed:0x%08x)", name,
                 entry._checksum, header, computed);
    return false;
  }

  // The quick check compares only the stored 4-byte checksum with the descriptor; the contents are
  // never read.
  unsigned char head[4];
  if (std::fread(head, sizeof(head), 1, fp.get()) != 1) {
    writeFileLog(ePatchLog_Info, L"failed to read pack: %s", name);
    return false;
  }
  const std::uint32_t header = readLe32(head);
  if (header == entry._checksum) return true;
  writeFileLog(ePatchLog_Info, L"different pack-crc: %s(%d, expected:%d)", name, static_cast<std::int32_t>(header),
               static_cast<std::int32_t>(entry._checksum));
  return false;
}

bool buildFileListToUpdate(const wchar_t* metaFileName, QZPackEntryList* packsToUpdate, bool fullCheck,
                           const PackCheckProgressCallback& progress) {
  const wchar_t* metaName = orEmpty(metaFileName);
  MetaDataPackageDescSet descSet;
  if (!readPackageMetaData(metaName, descSet)) {
    writeFileLog(ePatchLog_Error, L"faile to parse metadata: %s", metaName);
    return false;
  }
  // Called with 0 of 1 before any pack is checked; a false answer ends the build right away.
  if (progress && !progress(0, 1, std::wstring())) return false;

  QZPatcherMessage timer;
  timer.startTick = platform::getTickCount();
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_TimerStart, &timer);

  const std::wstring checkingText = getPatcherUiString(ePatcherUiText_CheckingFiles);
  const size_t count = descSet._packageDescs.size();
  for (size_t pos = 0; pos < count; ++pos) {
    const MetaDataPackageDesc& desc = descSet._packageDescs[pos];
    wchar_t packName[32] = {};
    if (!qz::makePackFileName(desc._packageId, packName, 32)) {
      writeFileLog(ePatchLog_Error, L"failed to parse package name: %d", desc._packageId);
      return false;
    }
    // With 4 packs the percents are 25, 50, 75 and 100, truncated toward zero; inside the loop
    // count is at least 1, so it never divides by zero.
    const int percent = static_cast<int>(static_cast<double>(pos + 1) / static_cast<double>(count) * 100.0);
    const std::wstring status = checkingText + L": " + packName;
    // A false answer from postStatus stops the walk, and packsToUpdate keeps the packs collected
    // so far.
    if (!postStatus(status.c_str(), percent, 0)) return false;

    QZPatcherMessage step;
    step.index = static_cast<std::int32_t>(pos);
    step.count = static_cast<std::int32_t>(count);
    QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_PackChecked, &step);

    QZPackEntry entry;
    entry._fileName = std::wstring(kClientPackageFolderNameW) + L"/" + packName;
    entry._size = desc._size;
    entry._checksum = desc._checksum;
    if (!checkPackageInfo(entry, fullCheck)) {
      // With no list to fill, the first pack that fails the check ends the walk with false;
      // otherwise failing packs are collected and the walk goes on.
      if (!packsToUpdate) return false;
      packsToUpdate->push_back(std::move(entry));
    }
  }
  return true;
}

bool getSizePatchList(const wchar_t*, const QZPackEntryList& packs, double& totalDownloadSize) {
  // Adds to the caller's value rather than resetting it: starting at 0 with packs of 100 and 250
  // bytes gives 350.
  for (const QZPackEntry& pack : packs) totalDownloadSize += static_cast<double>(pack._size);
  return true;
}

}  // namespace QZPatcherUtil
