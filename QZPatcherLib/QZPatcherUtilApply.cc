/*
 * Applies one patch file to a game folder. A name containing "qzp" or "QZP" goes to a dynamically
 * loaded apply library; any other goes to an hpatchz entry. The hpatchz path first finishes or
 * undoes an interrupted commit, then is checked and protected by a directory-diff guard. Both
 * paths report through callbacks that record the current file and percent in one mutex-guarded
 * state. Those callbacks push ApplyProgress on channel 0 at most once per 500 ms timer and poll
 * channel 1 for the cancel. On failure, an error box may ask whether to delete the damaged files
 * and record that answer. The failure cause is noted as well. Services such as log, telemetry,
 * silent mode, UI texts and status can be replaced; the launcher's are used for any left empty.
 */
#include "QZPatcherLib/QZPatcherUtilApply.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "Platform/DynamicLibrary.h"
#include "Platform/MemoryStatus.h"
#include "Platform/Prompt.h"
#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"
#include "Platform/TickClock.h"
#include "Platform/WideFormat.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"
#include "QZPatcherLib/HPatchEntry.h"
#include "QZPatcherLib/QZDirDiffGuard.h"
#include "QZPatcherLib/QZFailureSite.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilPost.h"
#include "StandIns/expapply/CommitJournal.h"
#include "StandIns/expapply/ExpApply.h"

namespace QZPatcherUtil {
namespace {

namespace fs = std::filesystem;

// The least time between two reports from the same ReportTimer.
constexpr std::uint32_t kReportIntervalMs = 500;
// The current file name is cut to this many characters before it is stored.
constexpr size_t kMaxPatchText = 1023;
// A full path longer than this many wide characters is refused by fullPath.
constexpr size_t kMaxFullPath = 1023;
// Error-box texts keep at most one less than this, so 1023 characters.
constexpr size_t kMaxBoxText = 1024;
// The total size of the five hpatchz argument strings, each with its terminating null, may not
// exceed this.
constexpr size_t kHPatchArgumentBytes = 6144;
// The 256 MiB buffer handed to the apply library's setBuffering.
constexpr std::uint64_t kApplyBufferBytes = 1024ull * 1024 * 256;
// Loaded beside the executable when no library path has been set.
constexpr const char* kApplyLibraryName = "expapply.so";

// A timer that starts on its first use; due() is true when 500 ms have passed since the last report.
struct ReportTimer {
  // Unset until the first due() call, which only starts the timer, so the first event is never
  // reported.
  std::optional<std::uint32_t> last;
  bool due() {
    const std::uint32_t now = platform::getTickCount();
    if (!last) {
      last = now;
      return false;
    }
    // Unsigned subtraction keeps this right across a wrap of the tick count. Example: last
    // 0xFFFFFF00 and now 0x100 give 0x200 = 512 ms, so the report is due.
    if (now - *last < kReportIntervalMs) return false;
    last = now;
    return true;
  }
};

// One mutex guards every field. The four timers throttle RTPatch percents, RTPatch file starts,
// hpatch percents and hpatch cover starts independently.
struct ApplyState {
  std::mutex mutex;
  ApplyProgressState progress;
  ReportTimer rtPercent, rtFileStart, hpPercent, hpFileStart;
  bool autoCleanupChoice = false;
  ApplyServices services;
  fs::path libraryPath;
  HPatchEntry hpatchEntry = nullptr;
};

// A function-local static, built on first use and shared by every apply in the process.
ApplyState& state() {
  static ApplyState s;
  return s;
}

// The launcher's own log, telemetry, silent mode and UI texts, for every service not replaced.
ApplyServices withDefaults(ApplyServices s) {
  // Fills only the services left empty. postStatus is not filled here; the local postStatus falls
  // back to the launcher's itself.
  if (!s.writeLog)
    s.writeLog = [](int level, const std::wstring& text) {
      ::writeLog(__LINE__, static_cast<EPatchLogLevel>(level), L"%s", text.c_str());
    };
  if (!s.noteTelemetryStatus)
    s.noteTelemetryStatus = [](int status, std::int64_t code, const std::string& condition, const std::wstring& context) {
      TelemetryErrorDetail detail;
      detail.value = static_cast<std::uint64_t>(code);
      detail.text = condition;
      detail.wideText = context;
      ::noteTelemetryStatus(status, &detail);
    };
  if (!s.isSilentMode) s.isSilentMode = [] { return LauncherConfig::getInstance()->isSilentMode(); };
  if (!s.getUiString) s.getUiString = [](int number) { return LauncherConfig::getInstance()->getUiString(number, L""); };
  return s;
}

// Returns a copy taken under the lock, so a service runs without holding the state mutex. A
// service may therefore call back into functions that take it.
ApplyServices services() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return withDefaults(state().services);
}

// Formats first, then hands the finished text to writeLog, so a replaced logger never sees a
// format string.
void log(int level, const wchar_t* format, ...) {
  const ApplyServices s = services();
  if (!s.writeLog) return;
  va_list args;
  va_start(args, format);
  const std::wstring text = platform::vformatWide(format, args);
  va_end(args);
  s.writeLog(level, text);
}

// Every apply failure is filed as a patcher error; the failure site is turned into its text.
void noteTelemetry(std::int64_t code, EFailureSite site, const std::wstring& context) {
  const ApplyServices s = services();
  if (s.noteTelemetryStatus) s.noteTelemetryStatus(eTelemetry_PatcherError, code, failureSiteText(site), context);
}

std::wstring uiString(int number) {
  const ApplyServices s = services();
  return s.getUiString ? s.getUiString(number) : std::wstring();
}

bool isSilent() {
  const ApplyServices s = services();
  return s.isSilentMode && s.isSilentMode();
}

// Pops one request of channel 1; a cancel sets the halt flag and logs `logText`.
bool pollCancel(const wchar_t* logText) {
  // Any request on channel 1 is taken off the queue. Only a cancel answers true; any other id
  // popped here is dropped.
  if (QZPatcherMessageQueue::getInstance().pop(1, nullptr) != ePatcherMessage_Cancel) return false;
  haltPatchRun();
  log(ePatchLog_Info, L"%s", logText);
  return true;
}

// A replaced postStatus wins over the launcher's. applyRTPatch skips the error box when this
// answers false.
bool postStatus(const wchar_t* text, std::int32_t percent, std::int32_t nextPercent) {
  const ApplyServices s = services();
  if (s.postStatus) return s.postStatus(text, percent, nextPercent);
  return ::postStatus(text, percent, nextPercent);
}

// ApplyProgress merges applyPercent, applyAux and name into channel 0's state record.
void pushApplyProgress(std::int32_t percent, std::int32_t aux, const std::wstring& name) {
  QZPatcherMessage message;
  message.applyPercent = percent;
  message.applyAux = aux;
  message.name = name;
  QZPatcherMessageQueue::getInstance().push(0, ePatcherMessage_ApplyProgress, &message);
}

// UI texts are outside data: only their first text conversion (%s, %ls, %ws, %S) takes the file
// name and "%%" is a percent sign; every other '%' is shown as it is, so no text can make the
// formatter read arguments that were never passed.
std::wstring formatWithFileName(const std::wstring& format, const wchar_t* fileName) {
  // Example: "Cannot patch %s (100%%)" with "a.dat" gives "Cannot patch a.dat (100%)". A second
  // "%s" stays "%s", and "%d" stays "%d". A null file name is shown as "(null)".
  std::wstring out;
  bool used = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != L'%') {
      out.push_back(format[i]);
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == L'%') {
      out.push_back(L'%');
      ++i;
      continue;
    }
    size_t len = 0;
    if (i + 1 < format.size() && (format[i + 1] == L's' || format[i + 1] == L'S')) {
      len = 1;
    } else if (i + 2 < format.size() && (format[i + 1] == L'l' || format[i + 1] == L'w') && format[i + 2] == L's') {
      len = 2;
    }
    if (len && !used) {
      out += fileName ? fileName : L"(null)";
      used = true;
      i += len;
      continue;
    }
    out.push_back(L'%');
  }
  // The cut keeps the text within the box limit, 1023 characters.
  if (out.size() > kMaxBoxText - 1) out.resize(kMaxBoxText - 1);
  return out;
}

std::wstring truncated(std::wstring text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

// A copy taken under the lock, since callbacks replace the text while others read it.
std::wstring currentPatchText() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().progress.currentPatchText;
}

// Full path of a wide path (an empty one means the current folder); nothing when it is too long.
std::optional<fs::path> fullPath(const wchar_t* path) {
  // Example: "patches/1.qzp" with /game as the current folder gives /game/patches/1.qzp.
  const std::string utf8 = path && *path ? platform::wideToUtf8(path) : std::string(".");
  std::error_code ec;
  fs::path full = fs::absolute(fs::path(utf8), ec).lexically_normal();
  if (ec) return std::nullopt;
  // A trailing slash is dropped, but "/" itself is kept.
  if (full.native().size() > 1 && full.native().back() == '/') full = full.parent_path();
  // The length limit is checked on the wide form, the form the apply library receives.
  if (platform::utf8ToWide(full.string()).size() > kMaxFullPath) return std::nullopt;
  return full;
}

// Logged only when an RTPatch apply fails for lack of memory.
void logMemoryReport() {
  platform::MemoryStatus m;
  platform::queryMemoryStatus(m);
  log(ePatchLog_Info, L"-------------------------------");
  log(ePatchLog_Info, L"collecting memory status...");
  log(ePatchLog_Info, L"There is  %7ld percent of memory in use.", static_cast<long>(m.memoryLoadPercent));
  log(ePatchLog_Info, L"There are %7I64d total Kbytes of physical memory.",
      static_cast<long long>(m.totalPhysical / 1024));
  log(ePatchLog_Info, L"There are %7I64d free Kbytes of physical memory.",
      static_cast<long long>(m.availablePhysical / 1024));
  log(ePatchLog_Info, L"There are %7I64d total Kbytes of paging file.", static_cast<long long>(m.totalPageFile / 1024));
  log(ePatchLog_Info, L"There are %7I64d free Kbytes of paging file.",
      static_cast<long long>(m.availablePageFile / 1024));
  log(ePatchLog_Info, L"There are %7I64d total Kbytes of virtual memory.",
      static_cast<long long>(m.totalVirtual / 1024));
  log(ePatchLog_Info, L"There are %7I64d free Kbytes of virtual memory.",
      static_cast<long long>(m.availableVirtual / 1024));
  log(ePatchLog_Info, L"There are %7I64d free Kbytes of extended memory.",
      static_cast<long long>(m.availableExtendedVirtual / 1024));
  log(ePatchLog_Info, L"-------------------------------");
}

// Deletes a file after a failed apply when the user chose the automatic repair; only regular files.
// A name that came from the patch (`workingFolder` given) must lie inside the working folder.
void deleteAfterFailure(const fs::path& file, const fs::path* workingFolder) {
  std::error_code ec;
  const fs::path full = fs::absolute(file, ec).lexically_normal();
  // symlink_status does not follow links, so a link, a folder or a missing file is never deleted.
  if (ec || !fs::is_regular_file(fs::symlink_status(full, ec))) return;
  // Without a working folder, the placeholder "inside" always passes the check below.
  const fs::path relative = workingFolder ? full.lexically_relative(*workingFolder) : fs::path("inside");
  // Example: with working folder /game, "/game/../etc/x" normalizes to /etc/x and gives
  // "../etc/x", so it is refused. An empty result, where no relative path exists, is refused as
  // well.
  if (relative.empty() || *relative.begin() == "..") {
    log(ePatchLog_Error, L"refused to delete a file outside the working folder : %s",
        platform::utf8ToWide(full.string()).c_str());
    return;
  }
  log(ePatchLog_Info, L"Delete file : %s", platform::utf8ToWide(full.string()).c_str());
  platform::removeFileEntry(full.string());
}

// The apply library's entry points.
struct ApplyLibrary {
  std::unique_ptr<platform::DynamicLibrary> library;
  fs::path loadedFrom;  // the path set when it was loaded (empty: beside the executable)
  ExaPatchApplyOpenFileArrayAsStreamWFn openStream = nullptr;
  ExaPatchApplyOpenFn open = nullptr;
  ExaPatchApplySetBufferingFn setBuffering = nullptr;
  ExaPatchApplyDoEntireFileFn apply = nullptr;
  ExaPatchApplyCloseStreamFn closeStream = nullptr;
  ExaPatchApplyCloseFn close = nullptr;

  // Succeeds only when all six entry points resolve. Otherwise the library is released, so no
  // half-loaded handle is kept.
  bool load(const fs::path& path, std::string& error) {
    library = path.empty() ? platform::DynamicLibrary::openBesideExecutable(kApplyLibraryName, &error)
                           : platform::DynamicLibrary::openPath(path, &error);
    if (!library) return false;
    loadedFrom = path;
    openStream = reinterpret_cast<ExaPatchApplyOpenFileArrayAsStreamWFn>(
        library->symbol("ExaPatchApplyOpenFileArrayAsStreamW"));
    open = reinterpret_cast<ExaPatchApplyOpenFn>(library->symbol("ExaPatchApplyOpen"));
    setBuffering = reinterpret_cast<ExaPatchApplySetBufferingFn>(library->symbol("ExaPatchApplySetBuffering"));
    apply = reinterpret_cast<ExaPatchApplyDoEntireFileFn>(library->symbol("ExaPatchApplyDoEntireFile"));
    closeStream = reinterpret_cast<ExaPatchApplyCloseStreamFn>(library->symbol("ExaPatchApplyCloseStream"));
    close = reinterpret_cast<ExaPatchApplyCloseFn>(library->symbol("ExaPatchApplyClose"));
    if (openStream && open && setBuffering && apply && closeStream && close) return true;
    error = "the apply library lacks an entry point";
    library.reset();
    return false;
  }
};

// The apply library stays loaded for the rest of the run once loaded (applies only run on the
// patch thread); a changed library path loads it again.
const ApplyLibrary* applyLibrary(std::string& error) {
  // Static, so the handle and its entry points outlive each call.
  static ApplyLibrary lib;
  fs::path path;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    path = state().libraryPath;
  }
  if (lib.library && lib.loadedFrom == path) return &lib;
  // The old library is released before the new load. A failed load leaves nothing loaded, and the
  // next call tries again.
  lib.library.reset();
  return lib.load(path, error) ? &lib : nullptr;
}

bool isRTPatchName(const wchar_t* patchFile) {
  // Searches the whole path, folders included. Only all-lower or all-upper matches count:
  // "/dl/QZP_1.bin" goes to RTPatch, "/dl/Qzp_1.bin" goes to hpatch.
  return std::wcsstr(patchFile, L"qzp") != nullptr || std::wcsstr(patchFile, L"QZP") != nullptr;
}

// Opens in this order: stream, channel, buffering, apply, then close. Each failure closes what is
// already open. errCode is set only for codes the library returned; a path, load or channel
// failure leaves it untouched.
bool applyRTPatch(const wchar_t* patchFile, const wchar_t* workingPath, std::int32_t& errCode) {
  const auto patchFull = fullPath(patchFile);
  const auto workFull = fullPath(workingPath);
  if (!patchFull || !workFull) {
    log(ePatchLog_Error, L"PatchApply Error: path too long or invalid: %s", patchFile);
    return false;
  }
  const std::wstring widePatch = platform::utf8ToWide(patchFull->string());
  const std::wstring wideWork = platform::utf8ToWide(workFull->string());

  std::string loadError;
  const ApplyLibrary* loaded = applyLibrary(loadError);
  if (!loaded) {
    log(ePatchLog_Error, L"PatchApply Error: apply library not available: %S", loadError.c_str());
    noteTelemetry(0, eFailureSite_ApplyLibraryLoad, platform::utf8ToWide(loadError));
    return false;
  }
  const ApplyLibrary& lib = *loaded;

  void* stream = nullptr;
  const wchar_t* fileArr[1] = {widePatch.c_str()};
  // The patch is opened as a one-element array, read-only.
  std::int32_t retCode = lib.openStream(&stream, fileArr, 1, EXP_OPEN_READONLY, 0);
  if (retCode != 0) {
    errCode = retCode;
    log(ePatchLog_Error, L"PatchApplyOpenFile Error [code : %d]", retCode);
    noteTelemetry(retCode, eFailureSite_ApplyOpenStream, patchFile);
    // The stream is closed only if the library handed one back despite the error.
    if (stream) lib.closeStream(stream);
    return false;
  }
  void* applyChannel = lib.open();
  if (applyChannel == nullptr) {
    noteTelemetry(0, eFailureSite_ApplyOpenChannel, patchFile);
    log(ePatchLog_Error, L"PatchApplyOpen Error");
    lib.closeStream(stream);
    return false;
  }
  retCode = lib.setBuffering(applyChannel, kApplyBufferBytes, 1);
  if (retCode != 0) {
    noteTelemetry(retCode, eFailureSite_ApplySetBuffering, patchFile);
    log(ePatchLog_Error, L"PatchApplySetBuffering Error [ code : %d ]", retCode);
    lib.closeStream(stream);
    errCode = retCode;
    lib.close(applyChannel);
    return false;
  }
  // Every message of the apply arrives at onRTPatchMessage, with null as its context.
  retCode = lib.apply(applyChannel, stream, wideWork.c_str(), nullptr, nullptr, nullptr, 0, 0, &onRTPatchMessage,
                      nullptr);
  if (retCode != 0) {
    // A cancel during the apply was already taken off channel 1 by the callback: the halt flag
    // tells. Either way the handles are closed and no error box is shown.
    if (!postStatus(uiString(ePatcherUiText_ApplyError).c_str(), 0, 0) || _g_patchHalted == 1) {
      errCode = retCode;
      lib.closeStream(stream);
      lib.close(applyChannel);
      return false;
    }
    // The file recorded by the last file start or error message, possibly empty.
    const std::wstring failedFile = currentPatchText();
    log(ePatchLog_Error, L"PatchApply Error [code: %d]: %s", retCode, failedFile.c_str());
    lib.closeStream(stream);
    if (retCode == EXP_ERROR_NO_MEMORY) logMemoryReport();
    // For a repair code, this sets the auto-cleanup choice that is read just below.
    ShowErrorMessageBox(retCode, failedFile.c_str());
    errCode = retCode;
    lib.close(applyChannel);
    if (getAutoCleanupChoice()) {
      // The damaged file must lie inside the working folder. The patch file itself is deleted
      // without that check.
      if (!failedFile.empty()) deleteAfterFailure(fs::path(platform::wideToUtf8(failedFile)), &*workFull);
      deleteAfterFailure(*patchFull, nullptr);
    }
    return false;
  }
  // Both closes run before either code is looked at. A failed close is logged and reported, but
  // the apply still counts as done.
  for (const std::int32_t closeCode : {lib.closeStream(stream), lib.close(applyChannel)}) {
    if (closeCode != 0) {
      log(ePatchLog_Error, L"ApplyClose Error [code: %d]", closeCode);
      noteTelemetry(closeCode, eFailureSite_ApplyClose, patchFile);
    }
  }
  return true;
}

// Notes "<file>: <what>" as the failure cause (only `what` when no file is known).
void noteFileCause(const std::wstring& file, const std::wstring& what) {
  // Example: "data.pak" and "disk full" give "data.pak: disk full".
  noteFailureCause(file.empty() ? what : file + L": " + what);
}

// Always answers false, so callers can return it directly. The reason becomes the failure cause
// only when it is non-empty.
bool hpatchFailed(int result, const std::wstring& reason) {
  const std::wstring failedFile = currentPatchText();
  noteTelemetry(result, eFailureSite_HPatchApply, failedFile);
  log(ePatchLog_Error, L"HPatchApply Error [code: %d]: %s", result, failedFile.c_str());
  if (!reason.empty()) {
    log(ePatchLog_Error, L"HPatchApply: %s", reason.c_str());
    noteFileCause(failedFile, reason);
  }
  ShowErrorMessageBox(result, failedFile.c_str());
  return false;
}

bool applyHPatch(const wchar_t* patchFile, const wchar_t* workingPath) {
  // An empty working path means the current folder (an empty old path would make hpatchz build
  // the folder from nothing).
  const std::string work = workingPath && *workingPath ? platform::wideToUtf8(workingPath) : std::string(".");
  const std::string patch = platform::wideToUtf8(patchFile);
  const std::string parts[5] = {"", "-f", work, patch, work};
  size_t needed = 0;
  // Each string also counts its terminating null.
  for (const auto& p : parts) needed += p.size() + 1;
  if (needed > kHPatchArgumentBytes) {
    log(ePatchLog_Error, L"HPatchApply Error: arguments too long: %s", patchFile);
    return false;
  }
  // A commit an earlier run left unfinished is carried out (or undone) before this patch looks at
  // the folder.
  const expapply::RecoveryResult recovered = expapply::recoverCommit(work);
  // An unfinished commit is either finished or undone here. Failed means it could be neither, so
  // no patch starts.
  if (recovered.outcome == expapply::RecoveryResult::Outcome::Failed) {
    return hpatchFailed(QZDirDiffGuard::kFileWriteError,
                        L"an interrupted commit cannot be finished: " + platform::utf8ToWide(recovered.error.what));
  }
  // Nothing is patched over a folder whose refused journal leaves it unknown (the stage stays for
  // the run's recovery, which has the folder repaired).
  if (recovered.outcome == expapply::RecoveryResult::Outcome::Refused) {
    return hpatchFailed(QZDirDiffGuard::kFileWriteError,
                        L"the journal of an interrupted commit is refused: " +
                            platform::utf8ToWide(recovered.error.what + " (" + recovered.error.file.string() + ")"));
  }
  // The diff's directory data is checked before anything is written, and the patch is undone
  // unless it completes.
  QZDirDiffGuard guard(patch, work);
  int code = 0;
  std::string reason;
  // check must pass before protect, and protect before the entry runs. Each failure returns before
  // anything is written.
  if (!guard.check(code, reason)) return hpatchFailed(code, platform::utf8ToWide(reason));
  if (!guard.protect(reason)) return hpatchFailed(QZDirDiffGuard::kFileWriteError, platform::utf8ToWide(reason));

  const char* argv[5];
  for (int i = 0; i < 5; ++i) argv[i] = parts[i].c_str();
  HPatchEntry entry;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    // An entry set by setHPatchEntry replaces the built-in hpatchz command line.
    entry = state().hpatchEntry ? state().hpatchEntry : &hpatchzCommandLine;
  }
  int result = entry(5, argv, &onHPatchProgress);
  if (result == 0) {
    if (guard.finish(reason)) return true;
    // Not on the disk for sure: the journal undoes the patch at the next start.
    return hpatchFailed(QZDirDiffGuard::kFileWriteError, platform::utf8ToWide(reason));
  }
  std::wstring why;
  // A failed write (a full disk) is a write failure, whatever stage of the patch noticed it.
  if (const int writeError = entry == &hpatchzCommandLine ? hpatchzLastWriteError() : 0; writeError != 0) {
    result = QZDirDiffGuard::kFileWriteError;
    why = L"cannot write: " + platform::utf8ToWide(std::generic_category().message(writeError));
  }
  // A failed rollback is added to the reason, joined with "; ".
  if (!guard.rollBack(reason)) {
    why += (why.empty() ? L"" : L"; ") + platform::utf8ToWide("the folder could not be put back yet: " + reason);
  }
  return hpatchFailed(result, why);
}

// The library's error names the file and what failed: it becomes the cause a front end shows
// (the disk that is full, the file that cannot be written), and the file the question about a
// repair names when the error came before any file was started (a check of the folder).
void noteApplyError(const wchar_t* what, const wchar_t* file) {
  const std::wstring whatText = what ? what : L"";
  const std::wstring fileText = file ? file : L"";
  if (!whatText.empty()) noteFileCause(fileText, whatText);
  if (fileText.empty()) return;
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.progress.currentPatchText.empty()) s.progress.currentPatchText = truncated(fileText, kMaxPatchText);
}

// Sets the current file and counts a start; returns whether a start report is due and the values
// it carries.
bool noteStart(std::wstring name, ReportTimer ApplyState::*timer, std::int32_t& percent, std::wstring& text) {
  auto& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.progress.coversStarted;
  s.progress.applyAuxNow = -1;
  s.progress.currentPatchText = truncated(std::move(name), kMaxPatchText);
  if (!(s.*timer).due()) return false;
  // Before any progress report has set a percent, the start report carries coversStarted * 100;
  // the third start gives 300. Once a percent is known, -1 means no push.
  percent = s.progress.applyPercentNow == 0 ? static_cast<std::int32_t>(s.progress.coversStarted * 100) : -1;
  text = s.progress.currentPatchText;
  return true;
}

// Every text from the libraries goes through this before it is formatted.
const wchar_t* textOr(const wchar_t* text) { return text ? text : L"(null)"; }

// Error codes on a file to patch: the error box offers a repair.
bool offersRepair(std::int32_t code) {
  switch (code) {
    case EXP_ERROR_FILE_MISSING:
    case EXP_ERROR_FILE_MISMATCH:
    case EXP_ERROR_WRITE:
    case EXP_ERROR_DELTA:
      return true;
    default:
      // Besides the four codes, any code in EXP_ERROR_FILE_OTHER also offers the repair.
      return std::find(std::begin(EXP_ERROR_FILE_OTHER), std::end(EXP_ERROR_FILE_OTHER), code) !=
             std::end(EXP_ERROR_FILE_OTHER);
  }
}

}  // namespace

// How parm is read depends on the id: two strings for warnings, errors, confirmations and
// locations; one string for file start, info and comment; two 32-bit counts for progress. Only
// progress and file start can stop the apply.
std::uintptr_t onRTPatchMessage(std::uint32_t id, void* parm) {
  const auto* texts = static_cast<const wchar_t* const*>(parm);
  const auto* text = static_cast<const wchar_t*>(parm);
  switch (id) {
    case EXP_MSG_WARNING:
      log(ePatchLog_Warn, L"RTPATCH WARNING: %ls - %ls (%s)", textOr(texts ? texts[0] : nullptr),
          textOr(texts ? texts[1] : nullptr), currentPatchText().c_str());
      return EXP_REPLY_CONTINUE;
    case EXP_MSG_ERROR:
      log(ePatchLog_Error, L"RTPATCH ERROR: %ls - %ls (%s)", textOr(texts ? texts[0] : nullptr),
          textOr(texts ? texts[1] : nullptr), currentPatchText().c_str());
      noteApplyError(texts ? texts[0] : nullptr, texts ? texts[1] : nullptr);
      return EXP_REPLY_CONTINUE;
    case EXP_MSG_PROGRESS: {
      // A null parm is passed over without a report.
      if (!parm) return EXP_REPLY_CONTINUE;
      const auto* parts = static_cast<const std::uint32_t*>(parm);
      std::int32_t percent = 0, aux = 0;
      std::wstring name;
      {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // A report that is not due returns before any state changes and before the cancel is
        // polled.
        if (!s.rtPercent.due()) return EXP_REPLY_CONTINUE;
        // The counts are fixed point, with 32768 as whole. Example: 16384 * 100 = 1638400, and
        // shifting right by 15 gives 50.
        s.progress.applyPercentNow = static_cast<std::int32_t>((static_cast<std::uint64_t>(parts[0]) * 100) >> 15);
        s.progress.applyAuxNow = static_cast<std::int32_t>((static_cast<std::uint64_t>(parts[1]) * 100) >> 15);
        percent = s.progress.applyPercentNow;
        aux = s.progress.applyAuxNow;
        name = s.progress.currentPatchText;
      }
      // The push happens after the lock is released, so the queue's lock is never taken inside the
      // state mutex.
      pushApplyProgress(percent, aux, name);
      return pollCancel(L"//// user aborted(patch_progress)") ? EXP_REPLY_STOP : EXP_REPLY_CONTINUE;
    }
    case EXP_MSG_FILE_START: {
      std::int32_t percent = -1;
      std::wstring name;
      if (!noteStart(textOr(text), &ApplyState::rtFileStart, percent, name)) return EXP_REPLY_CONTINUE;
      // A start report carries a percent only when noteStart returned one.
      if (percent >= 0) pushApplyProgress(percent, 0, name);
      return pollCancel(L"//// user aborted(patch_file_start)") ? EXP_REPLY_STOP : EXP_REPLY_CONTINUE;
    }
    case EXP_MSG_INFO:
      log(ePatchLog_Info, L"Info: %ls", textOr(text));
      return EXP_REPLY_CONTINUE;
    case EXP_MSG_COMMENT:
      // Comments from the patch go to standard output, not to the log.
      std::fputs(platform::wideToUtf8(platform::formatWide(L"Comment: %ls\n", textOr(text))).c_str(), stdout);
      return EXP_REPLY_CONTINUE;
    case EXP_MSG_INVALID_PATCH:
      log(ePatchLog_Error, L"RTPATCH: Invalid Patch File");
      return EXP_REPLY_CONTINUE;
    case EXP_MSG_PASSWORD:
      log(ePatchLog_Error, L"RTPATCH: PASSWORD");
      return EXP_REPLY_CONTINUE;
    case EXP_MSG_INVALID_PASSWORD:
      log(ePatchLog_Error, L"RTPATCH: INVALID PASSWORD");
      return EXP_REPLY_CONTINUE;
    case EXP_MSG_SYSTEM_CONFIRM:
      log(ePatchLog_Error, L"RTPATCH: System Confirmation: %ls is located at %ls?", textOr(texts ? texts[0] : nullptr),
          textOr(texts ? texts[1] : nullptr));
      return EXP_REPLY_CONTINUE;
    case EXP_MSG_SYSTEM_LOCATION:
      log(ePatchLog_Error, L"RTPATCH: Enter location of system %ls:", textOr(texts ? texts[0] : nullptr));
      return EXP_REPLY_CONTINUE;
    case EXP_MSG_DELAYED_PATCHING:
      log(ePatchLog_Info, L"Delayed Patching Used");
      return EXP_REPLY_CONTINUE;
    case EXP_MSG_SEARCHING_SYSTEMS:
      log(ePatchLog_Info, L"Searching for Systems to Patch...");
      return EXP_REPLY_CONTINUE;
    // Both queries are declined, so no question from the library ever waits for an answer.
    case EXP_MSG_QUERY_A:
    case EXP_MSG_QUERY_B:
      return EXP_REPLY_DECLINE;
    default:
      return EXP_REPLY_CONTINUE;
  }
}

// Answers 0 for every code. A cancel found here only sets the halt flag; the return value never
// stops hpatchz.
std::int32_t onHPatchProgress(std::int32_t code, unsigned long long* value) {
  switch (code) {
    case eHPatchProgress_Warning:
    case eHPatchProgress_Error: {
      // Warnings and errors alike are logged at error level; only the prefix differs.
      const auto* texts = reinterpret_cast<const wchar_t* const*>(value);
      log(ePatchLog_Error,
          code == eHPatchProgress_Warning ? L"RTPATCH WARNING: %ls - %ls (%s)" : L"RTPATCH: %ls - %ls (%s)",
          textOr(texts ? texts[0] : nullptr), textOr(texts ? texts[1] : nullptr), currentPatchText().c_str());
      return 0;
    }
    case eHPatchProgress_CoverCount: {
      // A null or zero cover count is skipped, so the division below never divides by zero.
      if (!value || *value == 0) return 0;
      std::int32_t percent = 0;
      std::wstring name;
      {
        auto& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.hpPercent.due()) return 0;
        // Example: 3 covers started of 12 gives 300 / 12 = 25. The product is cut to 32 bits
        // before the division.
        const std::uint64_t product = static_cast<std::uint32_t>(s.progress.coversStarted * 100u);
        s.progress.applyPercentNow = static_cast<std::int32_t>(product / *value);
        s.progress.applyAuxNow = 0;
        percent = s.progress.applyPercentNow;
        name = s.progress.currentPatchText;
      }
      pushApplyProgress(percent, 0, name);
      pollCancel(L"//// user aborted(patch_progress)");
      return 0;
    }
    case eHPatchProgress_CoverStart: {
      if (!value) return 0;
      std::int32_t percent = -1;
      std::wstring name;
      // The start of cover 7 is recorded as "\7.patch".
      if (!noteStart(platform::formatWide(L"\\%d.patch", static_cast<int>(*value)), &ApplyState::hpFileStart, percent,
                     name))
        return 0;
      if (percent >= 0) pushApplyProgress(percent, 0, name);
      pollCancel(L"//// user aborted(patch_file_start)");
      return 0;
    }
    default:
      return 0;
  }
}

void resetApplyProgress() {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Only the progress fields are reset. The report timers, the auto-cleanup choice and the
  // services keep their values.
  state().progress = ApplyProgressState{};
}

ApplyProgressState getApplyProgressState() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().progress;
}

void ShowErrorMessageBox(std::int32_t retCode, const wchar_t* fileName) {
  // In silent mode nothing is shown, no telemetry is noted, and the auto-cleanup choice keeps its
  // earlier value.
  if (isSilent()) return;
  noteTelemetry(retCode, eFailureSite_ApplyErrorBox, fileName ? fileName : L"");
  platform::PromptRequest request;
  request.icon = platform::PromptIcon::Error;
  // For repair codes the box asks Yes or No, and the answer becomes the auto-cleanup choice. Any
  // code neither here nor in the switch below shows nothing.
  if (offersRepair(retCode)) {
    request.buttons = platform::PromptButtons::YesNo;
    request.icon = platform::PromptIcon::Question;
    request.caption = L"error";
    request.text = formatWithFileName(uiString(ePatcherUiText_ApplyFileRepairQuestion), fileName);
    // Without a user to ask, nothing is deleted.
    request.defaultAnswer = platform::PromptAnswer::No;
    setAutoCleanupChoice(platform::showPrompt(request) == platform::PromptAnswer::Yes);
    return;
  }
  switch (retCode) {
    case EXP_ERROR_INVALID_PATCH:
      request.caption = L"error";
      request.text = truncated(uiString(ePatcherUiText_ApplyInvalidPatch), kMaxBoxText - 1);
      break;
    case EXP_ERROR_OPEN_PATCH:
      request.caption = L"error";
      request.text = formatWithFileName(uiString(ePatcherUiText_ApplyPatchUnreadable), fileName);
      break;
    case EXP_ERROR_FOLDER:
      request.text = formatWithFileName(uiString(ePatcherUiText_ApplyFolderMissing), fileName);
      break;
    case EXP_ERROR_NO_MEMORY:
      request.text = formatWithFileName(uiString(ePatcherUiText_ApplyOutOfMemory), fileName);
      break;
    default:
      return;
  }
  platform::showPrompt(request);
}

bool getAutoCleanupChoice() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().autoCleanupChoice;
}

void setAutoCleanupChoice(bool choice) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().autoCleanupChoice = choice;
}

// Members left empty fall back to the launcher's services at each use, not once here.
void setApplyServices(ApplyServices services) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().services = std::move(services);
}

// Takes effect at the next RTPatch apply, which reloads the library once the path differs. An
// empty path loads the library beside the executable.
void setApplyLibraryPath(const std::filesystem::path& path) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().libraryPath = path;
}

// A null entry brings back the built-in hpatchz command line.
void setHPatchEntry(HPatchEntry entry) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().hpatchEntry = entry;
}

bool applyPatch(const wchar_t* patchFile, const wchar_t* workingPath, std::int32_t& errCode) {
  // Runs before the checks, so even a refused call starts from empty progress.
  resetApplyProgress();
  if (!patchFile || !*patchFile) {
    log(ePatchLog_Error, L"PatchApply Error: no patch file");
    return false;
  }
  // errCode is written only on the RTPatch path; an hpatch failure leaves the caller's value as it
  // was.
  return isRTPatchName(patchFile) ? applyRTPatch(patchFile, workingPath, errCode)
                                  : applyHPatch(patchFile, workingPath);
}

}  // namespace QZPatcherUtil
