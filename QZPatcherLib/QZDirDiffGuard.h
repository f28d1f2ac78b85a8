// The guard around HDiffPatch's in-place directory patch (the HDiffPatch path of applyPatch).
// HDiffPatch trusts the diff and replaces the folder's files one by one at its end; the guard
//   - reads the diff's directory data before anything is written and refuses it when its tables
//     are larger than any real folder needs, when it does not load, or when a name is absolute,
//     contains "..", lies in our staging folder, or resolves through a symbolic link out of the
//     folder;
//   - keeps every file the patch may replace or delete (hard links in the commit's staging folder)
//     and writes a journal (CommitJournal.h) that undoes the patch, so that a failure, a kill or a
//     power loss leaves the folder at its old version; after success the new files and the folders
//     are flushed to the disk and the journal is removed.
// Threads: the patch thread (like applyPatch); one guard per apply.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "StandIns/expapply/CommitJournal.h"

class QZDirDiffGuard {
 public:
  // HDiffPatch's result codes the guard gives for what it refuses.
  static constexpr int kOpenReadError = 2;         // the diff cannot be opened or read
  static constexpr int kFileWriteError = 5;        // a write or a replace in the folder failed
  static constexpr int kCompressTypeError = 10;    // the diff's directory data needs a decompressor we lack
  static constexpr int kPathTypeError = 12;        // not a folder-to-folder diff
  static constexpr int kDirDiffInfoError = 101;    // not a directory diff, or unsafe directory data
  static constexpr int kLoadDirDataError = 109;    // the directory data does not load

  // `folder` is the patched folder as the HDiffPatch entry gets it ("." for the current one).
  QZDirDiffGuard(std::filesystem::path diffFile, std::filesystem::path folder);
  ~QZDirDiffGuard();
  QZDirDiffGuard(const QZDirDiffGuard&) = delete;
  QZDirDiffGuard& operator=(const QZDirDiffGuard&) = delete;

  // Reads and checks the directory data. False with an HDiffPatch result code and a reason.
  bool check(int& code, std::string& reason);
  // Keeps the files the patch may replace or delete and writes the journal. False (code 5) when a
  // file cannot be kept (an immutable one) or the journal cannot be written; nothing changed then.
  bool protect(std::string& reason);
  // After HDiffPatch succeeded: flushes the new files and the folders, removes the journal.
  bool finish(std::string& reason);
  // After HDiffPatch failed: puts the folder back as it was.
  bool rollBack(std::string& reason);

  // Upper bounds of the directory tables a diff may ask for.
  static constexpr std::uint64_t kMaxPaths = 1'000'000;
  static constexpr std::uint64_t kMaxDirectoryDataBytes = 64ull << 20;

 private:
  std::filesystem::path _diffFile;
  std::filesystem::path _folder;
  std::filesystem::path _canonicalFolder;
  expapply::CommitJournal _journal;
  std::vector<std::filesystem::path> _written;
  std::unique_ptr<expapply::CommitStage> _stage;
};
