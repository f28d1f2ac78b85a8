// The HDiffPatch command-line entry with our progress callback (built in cmake/BuildHDiffPatch.cmake):
// hpatchzCommandLine stores `progress` before anything else runs, then behaves as hpatchz with the
// given arguments (0 = success). The stream patch's cover loop calls progress(4, &coverIndex) and
// then progress(3, &coverCount) before each cover. Not reentrant: the callback is process-wide.
#pragma once

#include "patch.h"

// Codes the progress callback is called with (value points to two wide texts for 1 and 2; the cover
// loop sends only 3 and 4).
enum EHPatchProgress : int {
  eHPatchProgress_Warning = 1,
  eHPatchProgress_Error = 2,
  eHPatchProgress_CoverCount = 3,  // value: the number of covers
  eHPatchProgress_CoverStart = 4,  // value: the 0-based index of the cover that starts
};

extern "C" int hpatchzCommandLine(int argc, const char* argv[], hpatch_TProgressCallback progress);
// The errno of the last write (or close) that failed during the last hpatchzCommandLine call, 0
// when none failed: a full disk reads ENOSPC.
extern "C" int hpatchzLastWriteError(void);
