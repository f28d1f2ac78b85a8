// Our stand-ins for the vendor's support library, error reporter and sign-in component. Like the originals they are
// found by name in the executable's folder (never on a search path); tests point the lookup at the
// build's folder of stand-ins. Any thread.
#pragma once

#include <filesystem>

namespace client {

// The support library: exports "reprocessingAuthData" (one text in, one text out).
inline constexpr char kSupportLibraryName[] = "QZSupport.so";
// The error reporter program: collects the launcher's logs into a report archive in the current
// folder and exits.
inline constexpr char kErrorReporterName[] = "TREL.exe";
// The sign-in component: runs the social and OAuth logins (StandIns/auth/AuthComponentApi.h).
inline constexpr char kAuthComponentName[] = "QZGAuth.so";

// The folder the stand-ins are found in: the executable's folder unless a test set another.
std::filesystem::path GetStandInFolder();
// The stand-in `name` in that folder; empty when the folder is unknown (never a bare name, which
// would be looked for in the current folder).
std::filesystem::path GetStandInPath(const char* name);
// Empty: back to the executable's folder.
void SetStandInFolderForTest(const std::filesystem::path& folder);

}  // namespace client
