// The single-instance guard of the launcher's start. Up to three launcher processes (image name
// kLauncherImageName, this one included) and one companion launcher (kCompanionLauncherImageName)
// run without a question. A fourth launcher asks (UI text 88) whether to end the others, and
// silent mode ends them without asking; a second companion launcher asks (UI text 87) whether to
// end it. Any answer but Yes ends this start (the caller returns kSingleInstanceDeclinedExitCode).
// With DEBUG in the settings nothing is checked.
//
// Processes are listed and ended through the installed platform::ProcessTable, which ends only
// processes of the same user (SIGKILL) and never this one; questions go through the installed
// platform::Prompt (a headless run answers No, so nothing is ended). Main thread, at start-up,
// before any other thread exists.
#pragma once

namespace client {

inline constexpr int kSingleInstanceDeclinedExitCode = -1;

// False: this start ends at once.
bool EnsureSingleInstance();
// Running processes named kLauncherImageName, this one included.
int CountPatcherProcesses();
// Ends every process named kLauncherImageName but this one (those the table may end).
void TerminateOtherPatcherProcesses();

}  // namespace client
