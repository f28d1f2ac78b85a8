/*
 * Reads, writes and compares the launcher's version pair. readVersionFile reads at most 4096 bytes
 * and uses scanNumber to take up to two numbers in turn, with pos carried from one call to the
 * next. writeVersionFile replaces the local file atomically. modifyPatcherVersionInfo builds the
 * new pair from the stored server and local values, and stores it in the object only after the
 * file is written.
 */
#include "QZPatcherLib/QZPatcherVersionManager.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/NoFollowFile.h"
#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"

namespace {

using QZPatcherUtil::writeFileLog;

// A version file is a few bytes; anything beyond this is not read.
constexpr size_t kMaxVersionFileBytes = 4096;

// Reads the next decimal number (after white space) of text from pos, as "%d" would, but with an
// explicit int32 range check. False when there is none.
bool scanNumber(const std::string& text, size_t& pos, std::int32_t& value) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  // Text that holds only white space counts as no number.
  if (pos >= text.size()) return false;
  const char* start = text.c_str() + pos;
  char* end = nullptr;
  errno = 0;
  const long long number = std::strtoll(start, &end, 10);
  // For example, "3000000000" fails; unlike parseVersionNumber, 0 and the int32 extremes pass
  // here.
  if (end == start || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return false;
  // pos moves past the digits, so the next call starts after this number.
  pos += static_cast<size_t>(end - start);
  value = static_cast<std::int32_t>(number);
  return true;
}

}  // namespace

// For example, server {5,3} and local {5,4} give 2; if both parts differ the result is 3.
std::int32_t QZPatcherVersionManager::compareVersionPairs(const std::int32_t server[2], const std::int32_t local[2]) {
  std::int32_t result = 0;
  if (server[0] != local[0]) result |= kPatcherDiffers;
  if (server[1] != local[1]) result |= kLauncherDiffers;
  return result;
}

bool QZPatcherVersionManager::readVersionFile(const wchar_t* fileName, std::int32_t out[2]) {
  int numbersRead = 0;
  return readVersionFile(fileName, out, numbersRead);
}

bool QZPatcherVersionManager::readVersionFile(const wchar_t* fileName, std::int32_t out[2], int& numbersRead) {
  numbersRead = 0;
  if (!fileName) return false;
  // Never through a link and without blocking (Platform/NoFollowFile.h).
  std::FILE* fp = platform::openStreamForReading(platform::wideToUtf8(fileName));
  if (!fp) return false;
  std::string text(kMaxVersionFileBytes, '\0');
  // The buffer shrinks to the bytes actually read, so a short or failed read just gives fewer
  // numbers.
  text.resize(std::fread(text.data(), 1, text.size(), fp));
  std::fclose(fp);
  size_t pos = 0;
  for (int i = 0; i < 2; ++i) {
    std::int32_t value = 0;
    // The second number is tried only after the first succeeds; an entry that fails keeps its old
    // value.
    if (!scanNumber(text, pos, value)) break;
    out[i] = value;
    ++numbersRead;
  }
  // The result is true even when no number was read; numbersRead tells how many were.
  return true;
}

bool QZPatcherVersionManager::writeVersionFile(const std::int32_t pair[2]) {
  char text[64];
  std::snprintf(text, sizeof(text), "%d\n%d", pair[0], pair[1]);
  return QZPatcherUtil::writeVersionFileAtomically(kPatcherVersionFileNameW, text);
}

bool QZPatcherVersionManager::modifyPatcherVersionInfo(bool patcher, bool launcher) {
  if (!_loaded) return false;
  // Starting from the local pair leaves the part not being updated at its local value.
  std::int32_t pair[2] = {_localPatcherVersion, _localLauncherVersion};
  if (patcher) {
    pair[0] = _serverPatcherVersion;
    writeFileLog(ePatchLog_Info, L"updating patcher version: %d", pair[0]);
  }
  if (launcher) {
    pair[1] = _serverLauncherVersion;
    writeFileLog(ePatchLog_Info, L"updating launcher version: %d", pair[1]);
  }
  if (!writeVersionFile(pair)) {
    writeFileLog(ePatchLog_Error, L"failed to modify patcher version.");
    return false;
  }
  _localPatcherVersion = pair[0];
  _localLauncherVersion = pair[1];
  return true;
}
