// The all-or-nothing commit of a patch to a folder, shared by the apply library and the patch
// engine (FORMAT.md beside this file describes the staging folder and the journal).
//
// A commit works in a staging folder inside the patched folder: the new files are built there,
// every file the commit replaces or deletes is kept there as a hard link, and a journal names every
// step. Only once all of that is on the disk are the results renamed into place. Whatever stops a
// commit (a kill, a power loss, a failed rename), recoverCommit finishes it or undoes it from the
// journal, so the folder is never left between two versions.
//
// Thread rules: one commit or recovery per folder at a time (the caller holds the folder); no
// shared state otherwise.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace expapply {

// The staging folder in the patched folder, and the journal in it.
inline constexpr const char* kStagingFolderName = ".qzcommit";
inline constexpr const char* kJournalFileName = "journal";

struct CommitJournal {
  // Forward: carry the renames out (a commit in progress). Back: undo them (a commit that failed,
  // or work that is only undone when interrupted).
  enum class Direction : char { Forward = 'F', Back = 'B' };
  enum class OpKind { Write, Delete };
  struct Op {
    OpKind kind = OpKind::Write;
    std::string path;          // checked relative path, '/'-separated
    bool hasPrevious = false;  // the file there before was kept as the op's backup
  };

  Direction direction = Direction::Forward;
  std::vector<std::string> newFolders;  // made going forward (parents first), removed going back
  std::vector<std::string> oldFolders;  // made again going back (parents first)
  std::vector<Op> ops;                  // op k's result is "n<k>" and its backup "o<k>" in the stage
  std::vector<std::string> scratch;     // folders of temporary work, removed going back

  std::string serialize() const;
  // Nothing when the text is cut short, damaged, or names a path that is not a plain relative path
  // outside the staging folder.
  static std::optional<CommitJournal> parse(std::string_view text);
  // Whether the text is a whole journal (its end line and checksum are there), whatever it names:
  // a journal that is not whole was cut short while it was written, before any rename.
  static bool isWhole(std::string_view text);
};

// True for a relative path ('/'-separated) inside the staging folder: patches may not name it.
bool isReservedPath(std::string_view checkedPath);

struct CommitError {
  int error = 0;     // errno of the failed step; 0 = none
  std::string what;  // what failed
  std::filesystem::path file;
  explicit operator bool() const { return error != 0; }
};

class CommitStage {
 public:
  explicit CommitStage(std::filesystem::path folder);
  // A stage that holds no journal yet is removed (nothing outside it was changed); one with a
  // journal is left for recoverCommit.
  ~CommitStage();
  CommitStage(const CommitStage&) = delete;
  CommitStage& operator=(const CommitStage&) = delete;

  const std::filesystem::path& folder() const { return _folder; }
  // Makes the staging folder; fails when one is there already (recoverCommit first).
  CommitError create();
  std::filesystem::path resultPath(size_t op) const;
  std::filesystem::path backupPath(size_t op) const;
  // Keeps the op's current file as its backup (a hard link). A file that cannot be replaced (an
  // immutable one) is refused here, before anything in the folder changed.
  CommitError keepPrevious(size_t op, const std::filesystem::path& target);

  // Flushes every result, writes the journal (forward) to the disk, renames the results into place,
  // deletes what the journal deletes, flushes the folders and removes the stage. When a step of the
  // renames fails the commit is undone (*rolledBack true) and the error returned; when even that
  // fails, the journal stays for recoverCommit.
  CommitError commit(CommitJournal journal, bool* rolledBack);

  // For work done by someone else in the folder: writes the journal (direction Back) to the disk, so
  // that an interruption from now on is undone by recoverCommit.
  CommitError protect(CommitJournal journal);
  // The protected work succeeded: flushes `written` (files it wrote) and the folders, removes the stage.
  CommitError finish(const std::vector<std::filesystem::path>& written);
  // The protected work failed: undoes it and removes the stage.
  CommitError rollBack();
  // Removes a stage that holds no journal.
  void discard();

 private:
  CommitError writeJournal(const CommitJournal& journal);
  CommitError finishStage(const CommitJournal& journal);

  std::filesystem::path _folder;
  std::filesystem::path _stage;
  bool _created = false;
  std::optional<CommitJournal> _journal;  // written to the disk
};

struct RecoveryResult {
  // Refused: a whole journal that the apply could not have written (a name that leads outside the
  // folder or into the stage, a result that is not a file of its own, a kept file that is neither
  // a file nor a link), or a journal that is not a file: nothing was moved and the stage is left
  // as it is (error names the cause). Whether the folder is whole cannot be told: it needs a
  // repair, and discardStage removes the stage once that is arranged.
  // Discarded: a stage without a journal, or with one cut short while it was written (before any
  // rename), or a staging folder that is a link or a file: only temporary files, removed.
  enum class Outcome { Nothing, Discarded, RolledForward, RolledBack, Refused, Failed };
  Outcome outcome = Outcome::Nothing;
  size_t steps = 0;  // journal steps carried out or undone
  CommitError error;
};

// Finishes (or, when that is impossible, undoes) a commit that was interrupted in `folder`, and
// removes the temporary files of an apply that stopped before its commit. Cheap when there is
// nothing to do.
RecoveryResult recoverCommit(const std::filesystem::path& folder);

// Whether whatever exists of `path` (a checked relative path, '/'-separated) below `folder` resolves
// inside the folder (`canonicalFolder`, which the caller resolves once) and, when `refusedEntry` is
// given, not into that entry of it. The name is walked piece by piece with lstat; only one that
// meets a symbolic link (or a piece that cannot be searched) is resolved as a whole. `realFolders`
// keeps the pieces found to be folders of their own, which most names share. The directory-diff
// guard and commit recovery both check ways with it, so they accept the same ones.
bool resolvesInside(const std::string& path, const std::filesystem::path& folder,
                    const std::filesystem::path& canonicalFolder, std::unordered_set<std::string>& realFolders,
                    std::string_view refusedEntry = {});

// Removes the staging folder (a refused one) without moving anything it names, and flushes the
// folder's entries.
CommitError discardStage(const std::filesystem::path& folder);

}  // namespace expapply
