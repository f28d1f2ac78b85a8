// Recovery of an interrupted patch commit. Patches are committed all at once (the apply library's
// commit and the directory-diff path of applyPatch both keep a journal in the game folder); a run
// that was killed, lost power or had a rename refused midway leaves that journal behind. Before
// anything else touches the folder, each flow calls recoverInterruptedCommit, which finishes such a
// commit (or undoes it when it cannot be finished) and removes the temporary files of an apply that
// stopped before its commit.
//
// A journal that recovery refuses (one the apply could not have written) moves nothing, and the
// folder cannot be vouched for: the repair is arranged (the flag file of QZPatcherUtilRepairFlag.h)
// before the refused stage is removed, so that no run takes the folder as whole until a repair made
// it so.
//
// Threads: the flow's own thread (patch or cleanup), while the flow has the game folder to itself.
#pragma once

namespace QZPatcherUtil {

enum class CommitRecovery {
  Whole,         // no unfinished commit (any more): the folder is at one version
  RepairNeeded,  // a journal was refused: the repair flag is set, the stage removed, the cause noted
  Stuck,         // an unfinished commit can be neither finished nor undone, or a refused one's repair
                 // cannot be arranged: nothing may change the folder (logged, the cause noted)
};

// workingPath: the game folder ("" = the current folder).
CommitRecovery recoverInterruptedCommit(const wchar_t* workingPath);

}  // namespace QZPatcherUtil
