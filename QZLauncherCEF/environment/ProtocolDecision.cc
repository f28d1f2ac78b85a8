/*
 * Decides, under one recursive mutex, whether the scheme must change, using a build number that is
 * either queried lazily or set with setSystemInformationBuild; the mutex must be recursive because
 * needsProtocolChange calls getOsBuildNumber while holding it.
 */
#include "QZLauncherCEF/environment/ProtocolDecision.h"

#include "QZLauncherCEF/environment/PatchLog.h"

namespace {
constexpr wchar_t kTag[] = L"TREL";
}

ProtocolDecision::ProtocolDecision(std::function<int()> queryBuild, bool usesWindowsBuilds)
    : _queryBuild(std::move(queryBuild)), _usesWindowsBuilds(usesWindowsBuilds) {}

bool ProtocolDecision::getOsBuildNumber() {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  // Zero means unknown, so after setSystemInformationBuild(0) the next call queries again; a
  // missing query function also yields 0 and fails.
  if (_knownBuild != 0) return true;
  const int build = _queryBuild ? _queryBuild() : 0;
  if (build == 0) {
    writeLog(__LINE__, ePatchLog_Error, L"[%s] failed. Get System Version", kTag);
    return false;
  }
  _knownBuild = build;
  writeLog(__LINE__, ePatchLog_Info, L"[%s] Get System Version : %d", kTag, build);
  return true;
}

void ProtocolDecision::setSystemInformationBuild(int build) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  _knownBuild = build;
  writeLog(__LINE__, ePatchLog_Info, L"[%s] SystemInformation : %d", kTag, build);
}

int ProtocolDecision::getKnownBuild() const {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  return _knownBuild;
}

// A test takes the known build at its first call that finds one and keeps it.
bool ProtocolDecision::latchedEquals(std::optional<int>& latch, int build) {
  // Called with _mutex held; the latch stays empty while the build is unknown.
  if (!latch && _knownBuild != 0) latch = _knownBuild;
  return latch && *latch == build;
}

bool ProtocolDecision::latchedGreater(std::optional<int>& latch, int build) {
  if (!latch && _knownBuild != 0) latch = _knownBuild;
  return latch && *latch > build;
}

bool ProtocolDecision::needsProtocolChange() {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  if (!_usesWindowsBuilds) {
    writeLog(__LINE__, ePatchLog_Info, L"[%s] No need to change protocols.", kTag);
    return false;
  }
  // The equality tests run before the query, so on a first call with an unknown build they are
  // false and only a failed query decides here. Example: the query gives 7601, latchedGreater
  // latches 7601, 7601 > 9599 fails, and the final branch answers change.
  if (latchedEquals(_build7601, 7601) || latchedEquals(_build9200, 9200) || !getOsBuildNumber()) {
    writeLog(__LINE__, ePatchLog_Info, L"[%s] The protocol needs to be changed.", kTag);
    return true;
  }
  if (latchedGreater(_buildAbove9599, 9599)) {
    writeLog(__LINE__, ePatchLog_Info, L"[%s] No need to change protocols.", kTag);
    return false;
  }
  writeLog(__LINE__, ePatchLog_Info, L"[%s] The protocol needs to be changed.", kTag);
  return true;
}
