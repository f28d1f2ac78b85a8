#include "QZPatcherLib/QZDirDiffGuard.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "Platform/CheckedPath.h"
#include "StandIns/expapply/CommitJournal.h"
#include "StandIns/expapply/HDiffDecompress.h"
#include "dirDiffPatch/dir_patch/dir_patch.h"
#include "file_for_patch.h"

namespace fs = std::filesystem;

namespace {

// HDiffPatch names its temporary folder for an in-place patch of `path` path + "NNN.tmp", the
// first such name that is free (counting from 001).
std::string hpatchTempFolderName(const std::string& path) {
  std::string base = path;
  if (!base.empty() && base.back() == '/') base.pop_back();
  for (int i = 1; i < 1000; ++i) {
    char adding[8];
    std::snprintf(adding, sizeof adding, "%03d.tmp", i);
    struct stat st {};
    if (::lstat((base + adding).c_str(), &st) != 0) return base + adding;
  }
  return {};
}

// Closes the diff and the directory patcher whatever happens in check().
struct DiffReader {
  hpatch_TFileStreamInput file;
  TDirPatcher patcher;
  bool open = false;
  DiffReader() {
    hpatch_TFileStreamInput_init(&file);
    TDirPatcher_init(&patcher);
  }
  ~DiffReader() {
    TDirPatcher_close(&patcher);
    if (open) hpatch_TFileStreamInput_close(&file);
  }
};

// Every table is sized by counts from the diff: they must fit the bytes that hold them, and the
// whole stay within what a real folder needs.
bool tablesFit(const _TDirDiffHead& h, const TDirDiffInfo& info, std::uint64_t diffSize) {
  const std::uint64_t pathBytes = static_cast<std::uint64_t>(h.oldPathSumSize) + h.newPathSumSize;
  const std::uint64_t paths = static_cast<std::uint64_t>(h.oldPathCount) + h.newPathCount;
  const std::uint64_t stored = h.headDataCompressedSize > 0 ? h.headDataCompressedSize : h.headDataSize;
  return h.oldPathSumSize <= QZDirDiffGuard::kMaxDirectoryDataBytes &&
         h.newPathSumSize <= QZDirDiffGuard::kMaxDirectoryDataBytes && paths <= QZDirDiffGuard::kMaxPaths &&
         paths <= pathBytes && h.oldRefFileCount <= h.oldPathCount && h.newRefFileCount <= h.newPathCount &&
         h.sameFilePairCount <= h.newPathCount && h.newExecuteCount <= h.newPathCount && pathBytes <= h.headDataSize &&
         h.headDataSize <= QZDirDiffGuard::kMaxDirectoryDataBytes && h.headDataOffset <= diffSize &&
         stored <= diffSize - h.headDataOffset && info.checksumByteSize <= 64 && h.hdiffDataOffset <= diffSize;
}

struct Name {
  std::string path;  // checked, '/'-separated; empty for the folder itself
  bool isFolder = false;
};

// A name of the diff is usable when it is a checked relative path outside our staging folder and
// whatever exists of it resolves inside the folder.
bool checkName(const char* raw, const fs::path& folder, const fs::path& canonicalFolder,
               std::unordered_set<std::string>& realFolders, Name& out) {
  std::string_view name = raw ? raw : "";
  out.isFolder = !name.empty() && name.back() == kPatch_dirSeparator;
  if (out.isFolder) name.remove_suffix(1);
  if (name.empty()) {  // the folder itself
    out.isFolder = true;
    return true;
  }
  const auto checked = platform::CheckedRelativePath::parse(name);
  if (!checked || expapply::isReservedPath(checked->str())) return false;
  out.path = checked->str();
  return expapply::resolvesInside(out.path, folder, canonicalFolder, realFolders);
}

// Checks the old and the new names of the diff; the first unusable one, or null.
const char* checkNames(const TDirPatcher& patcher, const fs::path& folder, const fs::path& canonicalFolder,
                       std::vector<Name>& oldNames, std::vector<Name>& newNames) {
  oldNames.resize(patcher.dirDiffHead.oldPathCount);
  newNames.resize(patcher.dirDiffHead.newPathCount);
  std::unordered_set<std::string> realFolders;
  for (size_t i = 0; i < oldNames.size(); ++i) {
    const char* raw = patcher.oldUtf8PathList[i];
    if (!checkName(raw, folder, canonicalFolder, realFolders, oldNames[i])) return raw ? raw : "";
  }
  for (size_t i = 0; i < newNames.size(); ++i) {
    const char* raw = patcher._newDir.newUtf8PathList[i];
    if (!checkName(raw, folder, canonicalFolder, realFolders, newNames[i])) return raw ? raw : "";
  }
  return nullptr;
}

// What the patch may change: every old file is deleted or replaced, a new file may replace one
// that is there although the old folder did not have it, old folders may be removed, new ones are
// made. Each is noted so that it can be undone; `written` gets every file the patch writes.
void noteChanges(const fs::path& folder, const std::vector<Name>& oldNames, const std::vector<Name>& newNames,
                 expapply::CommitJournal& journal, std::vector<fs::path>& written) {
  std::set<std::string> oldFiles;
  for (const Name& n : oldNames) {
    struct stat st {};
    const bool there = !n.path.empty() && ::lstat((folder / n.path).c_str(), &st) == 0;
    if (n.isFolder) {
      if (!n.path.empty() && there && S_ISDIR(st.st_mode)) journal.oldFolders.push_back(n.path);
      continue;
    }
    oldFiles.insert(n.path);
    journal.ops.push_back({expapply::CommitJournal::OpKind::Delete, n.path, there && !S_ISDIR(st.st_mode)});
  }
  for (const Name& n : newNames) {
    if (n.path.empty()) continue;
    struct stat st {};
    const bool there = ::lstat((folder / n.path).c_str(), &st) == 0;
    if (n.isFolder) {
      if (!there) journal.newFolders.push_back(n.path);
      continue;
    }
    written.push_back(folder / n.path);
    if (oldFiles.count(n.path) == 0)
      journal.ops.push_back({expapply::CommitJournal::OpKind::Write, n.path, there && !S_ISDIR(st.st_mode)});
  }
}

// A failed commit step as one line: what failed, the system's words for it, the file.
std::string describe(const expapply::CommitError& e) {
  return e.what + ": " + std::generic_category().message(e.error) + " (" + e.file.string() + ")";
}

}  // namespace

QZDirDiffGuard::QZDirDiffGuard(fs::path diffFile, fs::path folder)
    : _diffFile(std::move(diffFile)), _folder(std::move(folder)) {}

QZDirDiffGuard::~QZDirDiffGuard() = default;

bool QZDirDiffGuard::check(int& code, std::string& reason) {
  auto refuse = [&](int c, std::string why) {
    code = c;
    reason = std::move(why);
    return false;
  };
  std::error_code ec;
  _canonicalFolder = fs::canonical(_folder, ec);
  if (ec) return refuse(kPathTypeError, "the folder to patch cannot be read");

  DiffReader diff;
  if (!hpatch_TFileStreamInput_open(&diff.file, _diffFile.c_str())) return refuse(kOpenReadError, "cannot open the diff");
  diff.open = true;
  const TDirDiffInfo* info = nullptr;
  if (!TDirPatcher_open(&diff.patcher, &diff.file.base, &info) || !info->isDirDiff)
    return refuse(kDirDiffInfoError, "not a directory diff");
  if (!info->oldPathIsDir || !info->newPathIsDir) return refuse(kPathTypeError, "not a folder-to-folder diff");
  if (!tablesFit(diff.patcher.dirDiffHead, *info, diff.file.base.streamSize))
    return refuse(kDirDiffInfoError, "the diff's directory tables do not fit the diff");

  hpatch_TDecompress* plugin = nullptr;
  if (info->dirDataIsCompressed) {
    plugin = qzFindDecompressPlugin(info->hdiffInfo.compressType);
    if (!plugin) return refuse(kCompressTypeError, "no decompressor for the diff's directory data");
  }
  // Loaded here first, so that a diff whose directory data does not load never reaches HDiffPatch.
  const std::string folderText = _folder.string();
  if (!TDirPatcher_loadDirData(&diff.patcher, plugin, folderText.c_str(), folderText.c_str()))
    return refuse(kLoadDirDataError, "the diff's directory data does not load");

  std::vector<Name> oldNames, newNames;
  if (const char* unsafe = checkNames(diff.patcher, _folder, _canonicalFolder, oldNames, newNames))
    return refuse(kDirDiffInfoError, std::string("unsafe name in the diff: ") + unsafe);
  noteChanges(_folder, oldNames, newNames, _journal, _written);
  // HDiffPatch builds the new files in a folder of its own; inside the patched folder (the current
  // folder) it is removed when the patch is undone.
  if (folderText == ".") {
    const std::string temp = hpatchTempFolderName(folderText);
    if (const auto checked = platform::CheckedRelativePath::parse(temp)) _journal.scratch.push_back(checked->str());
  }
  return true;
}

bool QZDirDiffGuard::protect(std::string& reason) {
  _stage = std::make_unique<expapply::CommitStage>(_folder);
  auto failed = [&](const expapply::CommitError& e) {
    reason = describe(e);
    return false;
  };
  if (const auto e = _stage->create()) return failed(e);
  for (size_t k = 0; k < _journal.ops.size(); ++k) {
    const auto& op = _journal.ops[k];
    if (!op.hasPrevious) continue;
    if (const auto e = _stage->keepPrevious(k, platform::CheckedRelativePath::parse(op.path)->under(_folder)))
      return failed(e);
  }
  if (const auto e = _stage->protect(_journal)) return failed(e);
  return true;
}

bool QZDirDiffGuard::finish(std::string& reason) {
  std::vector<fs::path> written;
  for (const fs::path& file : _written) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) written.push_back(file);
  }
  if (const auto e = _stage->finish(written)) {
    reason = describe(e);
    return false;
  }
  return true;
}

bool QZDirDiffGuard::rollBack(std::string& reason) {
  if (const auto e = _stage->rollBack()) {
    reason = describe(e);
    return false;
  }
  return true;
}
