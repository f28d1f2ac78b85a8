// The package metadata file and the pack checks: reading the metadata, the cleanup flag kept in its
// version word, the quick and full check of one pack, the list of packs a repair or install must
// download, and the total size of such a list. File layouts: MetaDataPackageDesc.h.
// All answer true for success and log failures through QZPatcherUtil::writeFileLog; metadata
// failures also record telemetry status 25 with the failed condition's text.
// Threads: the patch or cleanup worker thread; no shared state besides the message queue.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "QZPatcherLib/MetaDataPackageDesc.h"

namespace QZPatcherUtil {

// Progress-and-cancel callback of the list build: (index, count, name) -> false to stop. The flows'
// pack-check callbacks all have this form (a callback that does not show a name ignores it), so
// the repair can also call its callback directly after each downloaded pack.
using PackCheckProgressCallback =
    std::function<bool(std::int32_t index, std::int32_t count, const std::wstring& name)>;

// Reads the metadata into `out` with its descriptors sorted by pack number (|package id|). Fails,
// leaving `out` untouched, on a missing or short file, a descriptor count larger than the bytes
// present, a pack number above MAX_PACKAGE_NUM, or a pack number met twice (ids 5 and -5 alike).
bool readPackageMetaData(const wchar_t* metaFileName, MetaDataPackageDescSet& out);

// Set, clear (bits 28 to 31 together) or test the cleanup flag of the version word in place.
bool createCleanupFlagInMeta(const wchar_t* metaFileName);
bool removeCleanupFlagInMeta(const wchar_t* metaFileName);
// True when the version word lies in 0x10000000..0x1FFFFFFF; false also when the file is unreadable.
bool isCleanupFlagInMeta(const wchar_t* metaFileName);

// Checks one pack against its entry: the size must equal the expected size (and be at least 12
// bytes); the quick check compares the 4-byte head with the expected checksum, the full check also
// hashes bytes 4..end (the whole pack is read into one block). Never changes the file.
bool checkPackageInfo(const QZPackEntry& entry, bool fullCheck);

// Checks every pack of the metadata in pack-number order, posting a status per pack (UI text 23
// and the pack name) and ePatcherMessage_PackChecked with its index. Without a list, the first bad pack fails the
// build; with one, the bad packs are appended to it. `progress` (may be empty) is called once with
// (0, 1, "") before the checks; false from it fails. A cancel seen while posting fails.
bool buildFileListToUpdate(const wchar_t* metaFileName, QZPackEntryList* packsToUpdate, bool fullCheck,
                           const PackCheckProgressCallback& progress);

// Adds the expected size of every entry to totalDownloadSize. The server location is not used.
// Always true.
bool getSizePatchList(const wchar_t* serverLocation, const QZPackEntryList& packs, double& totalDownloadSize);

}  // namespace QZPatcherUtil
