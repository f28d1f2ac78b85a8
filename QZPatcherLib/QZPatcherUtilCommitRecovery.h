// Recovery of an interrupted patch commit. Patches are committed all at once (the apply library's
// commit and the directory-diff path of applyPatch both keep a journal in the game folder); a run
// that was killed, lost power or had a rename refused midway leaves that journal behind. Before
// anything else touches the folder, each flow calls recoverInterruptedCommit, which finishes such a
// commit (or undoes it when it cannot be finished) and removes the temporary files of an apply that
// stopped before its commit.
//
// Threads: the flow's own thread (patch or cleanup), while the flow has the game folder to itself.
#pragma once

namespace QZPatcherUtil {

// workingPath: the game folder ("" = the current folder). True when the folder holds no
// unfinished commit (any more). False (logged) when one is there that can be neither finished nor
// undone: nothing may change the folder then.
bool recoverInterruptedCommit(const wchar_t* workingPath);

}  // namespace QZPatcherUtil
