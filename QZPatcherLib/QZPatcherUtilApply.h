// Patch application: one downloaded patch file applied to the game folder, either through the
// binary-patch apply library (a name containing "qzp" or "QZP") or as an HDiffPatch directory diff
// applied in place (any other name). Both report the apply progress as message 28 at most every
// 500 ms and poll the cancel request (channel 1, id 16).
//
// Threads: applyPatch and the two progress handlers run on the patch worker thread (the handlers
// inside the library calls). setApplyServices, setApplyLibraryPath and setHPatchEntry are set up
// before the patch thread starts. The progress state is guarded by a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace QZPatcherUtil {

// Applies patchFile to workingPath (an empty path means the current folder). errCode receives the
// apply library's code on its failures; the HDiffPatch path leaves it unchanged.
bool applyPatch(const wchar_t* patchFile, const wchar_t* workingPath, std::int32_t& errCode);

// The apply library's callback: logs its messages, reports progress and file starts; returns 1
// to stop the apply after a cancel, 2 for messages 16 and 17, else 0.
std::uintptr_t onRTPatchMessage(std::uint32_t id, void* parm);

// HDiffPatch's cover-loop callback: 4 = cover start (value: 0-based index), 3 = progress (value:
// number of covers). A cancel only sets _g_patchHalted; the run stops at its next check.
std::int32_t onHPatchProgress(std::int32_t code, unsigned long long* value);

void resetApplyProgress();

// The error box for an apply result (nothing in silent mode); the yes/no box sets the automatic
// repair choice.
void ShowErrorMessageBox(std::int32_t retCode, const wchar_t* fileName);

bool getAutoCleanupChoice();
void setAutoCleanupChoice(bool choice);

// A copy of the apply-progress state (for the flows' logs and for tests).
struct ApplyProgressState {
  std::int32_t applyPercentNow = 0;
  std::int32_t applyAuxNow = 0;
  std::uint32_t coversStarted = 0;
  std::wstring currentPatchText;
};
ApplyProgressState getApplyProgressState();

// What applying needs from the launcher environment and the posting helpers; tests replace them.
struct ApplyServices {
  // (level 0 header .. 3 error, text)
  std::function<void(int, const std::wstring&)> writeLog;
  // (telemetry status, code, failed condition, context text)
  std::function<void(int, std::int64_t, const std::string&, const std::wstring&)> noteTelemetryStatus;
  std::function<bool()> isSilentMode;
  std::function<std::wstring(int)> getUiString;
  // (text, percent, nextPercent) -> false when the user cancelled
  std::function<bool(const wchar_t*, std::int32_t, std::int32_t)> postStatus;
};
// A service left empty is the launcher's own (patch log, telemetry, silent mode, UI texts,
// postStatus).
void setApplyServices(ApplyServices services);

// Where the apply library is loaded from; empty (the default) means "expapply.so" in the
// executable's folder.
void setApplyLibraryPath(const std::filesystem::path& path);

// The HDiffPatch command-line entry applyPatch calls (hpatchzCommandLine unless replaced, e.g. by
// a test that checks the arguments). Null restores the default.
using HPatchEntry = int (*)(int argc, const char* argv[], int (*progress)(int, unsigned long long*));
void setHPatchEntry(HPatchEntry entry);

}  // namespace QZPatcherUtil
