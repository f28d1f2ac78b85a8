// The HDiffPatch command-line entry with our progress callback (built in cmake/HDiffPatch.cmake):
// hpatchzCommandLine stores `progress` before anything else runs, then behaves as hpatchz with the
// given arguments (0 = success). The stream patch's cover loop calls progress(4, &coverIndex) and
// then progress(3, &coverCount) before each cover. Not reentrant: the callback is process-wide.
#pragma once

#include "patch.h"

extern "C" int hpatchzCommandLine(int argc, const char* argv[], hpatch_TProgressCallback progress);
// The errno of the last write (or close) that failed during the last hpatchzCommandLine call, 0
// when none failed: a full disk reads ENOSPC.
extern "C" int hpatchzLastWriteError(void);
