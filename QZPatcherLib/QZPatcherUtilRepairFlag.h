// The flag file "cleanup" in the game folder: while it is there, every patch run starts with the
// repair (QZPatchFlow::doPatch), which removes it once the folder is whole again. Set where a run
// finds the folder in a state it cannot vouch for (a refused commit journal, a patch whose package
// metadata names another version than the patch), so that no later run takes the folder as whole.
//
// Threads: the flow's own thread, while the flow holds the game folder.
#pragma once

namespace QZPatcherUtil {

// The flag file's name below the working path.
inline constexpr wchar_t kRepairFlagFileNameW[] = L"cleanup";

// Creates workingPath + "cleanup" as a file of its own (a link there is replaced, never followed;
// a file already there is kept, its bytes untouched) and flushes it and its folder to the disk.
// False (logged) when it cannot be made.
bool setRepairFlag(const wchar_t* workingPath);

}  // namespace QZPatcherUtil
