#include "QZPatcherLib/QZPatcherUtilRepairFlag.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Platform/FileFlush.h"
#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/PatchLog.h"

namespace QZPatcherUtil {

bool setRepairFlag(const wchar_t* workingPath) {
  const std::wstring flag = std::wstring(workingPath ? workingPath : L"") + kRepairFlagFileNameW;
  const std::filesystem::path path(platform::wideToUtf8(flag));
  // Only its presence counts: a file already there is kept as it is, never emptied (it may have
  // another name beside the game folder).
  const platform::OpenedForWriting opened = platform::openForWriting(path.string(), platform::WriteOpen::Keep);
  int error = opened.error;
  if (opened.fd >= 0) {
    if (::fsync(opened.fd) != 0) error = errno;
    if (::close(opened.fd) != 0 && error == 0) error = errno;
  }
  if (error == 0) error = platform::flushFolder(path.parent_path());
  if (error != 0) {
    writeLog(__LINE__, ePatchLog_Error, L"failed to create cleanup-flag file: %s (%S)", flag.c_str(),
             std::strerror(error));
    return false;
  }
  writeLog(__LINE__, ePatchLog_Info, L"[FLOW] cleanup-flag file created: the next run repairs the game folder");
  return true;
}

}  // namespace QZPatcherUtil
