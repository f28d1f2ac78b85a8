/*
 * Holds the out-of-line helpers of QZPatchFlow that the large flows share, plus two free functions
 * they use. Step percents spread a low..high range over a step count. Every server address starts
 * from QZCurlTransfer's one base URL, widened from UTF-8. checkDiskSpace may block on a yes/no
 * prompt when the disk is short.
 */
#include "QZPatcherLib/QZPatchFlow.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "Foundation/StringUtil.h"
#include "Platform/DiskSpace.h"
#include "Platform/NoFollowFile.h"
#include "Platform/Prompt.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZPatcherLib/QZCurlTransfer.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilApply.h"

namespace fs = std::filesystem;

namespace {

// The downloaders' base address (CONFIG "PATCH_URL", else the game-service patch URL, ending in "/").
std::wstring patchBaseUrl() { return platform::utf8ToWide(QZCurlTransfer::patchBaseUrl()); }

}  // namespace

QZPatchFlow::QZPatchFlow() = default;

// Leaves _repairDepth and the folder lock untouched; the step range becomes 0..0, while a fresh
// object starts at 0..100.
void QZPatchFlow::resetState() {
  _repeat = true;
  _removeTemp = true;
  _stepLow = 0;
  _stepHigh = 0;
  _stepCount = 1;
  _stepIndex = 0;
  QZPatcherUtil::setAutoCleanupChoice(false);
  QZPatcherUtil::resetPatchRun();  // the cancel flag and the failure cause
}

void QZPatchFlow::setLogFile(const wchar_t* path) { setLogFilePath(path); }

// Example with low 10, high 90 and count 4: span is 20, so step 1 gives 20*1+10+0.5 = 30.5,
// truncated to 30, and step 4 or more gives 90. The added 0.5 rounds to nearest.
std::uint32_t QZPatchFlow::stepPercent(std::uint32_t step) {
  // Capped before a zero count is raised to 1, so with a count of 0 every step becomes 0 and
  // yields _stepLow.
  if (step > _stepCount) step = _stepCount;
  if (_stepCount < 1) _stepCount = 1;
  // The swap stays in the fields, and it keeps the unsigned subtraction below from wrapping.
  if (_stepHigh < _stepLow) std::swap(_stepHigh, _stepLow);
  if (step >= _stepCount) return _stepHigh;
  const float span = static_cast<float>(_stepHigh - _stepLow) / static_cast<float>(_stepCount);
  return static_cast<std::uint32_t>(span * static_cast<float>(step) + static_cast<float>(_stepLow) + 0.5f);
}

void QZPatchFlow::formatStepText(std::uint32_t shown) {
  _stepText = qz::formatStringW(L"%s (%d/%d)", getPatcherUiString(ePatcherUiText_ApplyingStep).c_str(),
                                static_cast<int>(shown), static_cast<int>(_stepCount));
}

bool QZPatchFlow::checkPatchFileSize(const wchar_t* fileName, double expectedSize) {
  const fs::path path = platform::wideToUtf8(fileName ? fileName : L"");
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) {
    // With no system error, the entry is either something other than a regular file (logged as
    // EISDIR) or missing (ENOENT); neither case deletes anything.
    const int code = ec ? ec.value() : (fs::exists(status) ? EISDIR : ENOENT);
    writeLog(__LINE__, ePatchLog_Error, L"failed to check patch file - %d", code);
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    writeLog(__LINE__, ePatchLog_Error, L"failed to check patch file - %d", ec.value());
    return false;
  }
  if (!std::isfinite(expectedSize) || expectedSize < 0) {
    // The server did not give the size: nothing proves the file wrong, so it stays.
    writeLog(__LINE__, ePatchLog_Warn, L"patch file size unknown - file(%s) current size:%lld", fileName,
             static_cast<long long>(size));
    return true;
  }
  // The cast drops any fraction, so an expected 1048576.9 matches a file of 1048576 bytes.
  if (static_cast<std::uint64_t>(expectedSize) == size) return true;
  writeLog(__LINE__, ePatchLog_Error, L"failed to check patch file size - file(%s) origin size:%.f / current size:%lld",
           fileName, expectedSize, static_cast<long long>(size));
  platform::removeFileEntry(path.string());  // never through a link (Platform/NoFollowFile.h)
  return false;
}

std::wstring QZPatchFlow::makeAdditionFileUrl(const wchar_t* fileName) const {
  std::wstring url = patchBaseUrl() + L"ads/" + (fileName ? fileName : L"");
  qz::replaceChar(url, L'\\', L'/');
  return url;
}

std::wstring QZPatchFlow::makeClientFileUrl(const std::wstring& version, const wchar_t* path) const {
  std::wstring url = patchBaseUrl() + L"client/" + version + L"/" + (path ? path : L"");
  qz::replaceChar(url, L'\\', L'/');
  return url;
}

bool checkDiskSpace() {
  std::error_code ec;
  const fs::path folder = fs::current_path(ec);
  std::uint64_t freeBytes = 0;
  if (ec || !platform::queryFreeDiskSpace(folder, freeBytes)) return true;
  // Counts whole mebibytes, rounded down: 61439.9 MiB free counts as 61439, which falls short of
  // the 61440 required.
  const std::uint64_t freeMiB = freeBytes / 1024 / 1024;
  if (freeMiB >= kRequiredFreeDiskMiB) return true;
  writeLog(__LINE__, ePatchLog_Error, L"disk Space not enough");
  if (LauncherConfig::getInstance()->isSilentMode()) return true;
  platform::PromptRequest request;
  request.buttons = platform::PromptButtons::YesNo;
  request.icon = platform::PromptIcon::Warning;
  request.caption = L"Launcher";
  request.text = getPatcherUiString(ePatcherUiText_DiskSpaceQuestion);
  request.defaultAnswer = platform::PromptAnswer::Yes;
  return platform::showPrompt(request) != platform::PromptAnswer::No;
}

std::wstring makeAdditionFilePath(const std::wstring& name, std::int32_t version) {
  // Example: "a.ini" at version 3 gives ".ini/3/a.ini"; a four-character name such as ".txt" is
  // its own prefix.
  if (name.size() < 4) return std::wstring();
  return name.substr(name.size() - 4) + L"/" + std::to_wstring(version) + L"/" + name;
}
