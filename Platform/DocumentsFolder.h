// The user's Documents folder, the Linux way: XDG_DOCUMENTS_DIR from the environment, then from
// the user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs, else ~/.config/user-dirs.dirs), else
// $HOME/Documents. Option files and the game's Documents folder live below it.
// Thread-safe: reads the environment and files only.
#pragma once

#include <string>

namespace platform {

// The folder as a UTF-8 path without a trailing '/', created (with its parents) when missing.
// Empty when no home folder is known and nothing names the folder.
std::string getDocumentsFolder();

// The value of XDG_DOCUMENTS_DIR in the text of a user-dirs file ("$HOME" expanded with `home`;
// only absolute results count), or empty when the file does not name it.
std::string parseUserDirsDocuments(const std::string& fileText, const std::string& home);

}  // namespace platform
