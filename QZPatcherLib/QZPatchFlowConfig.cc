// The configuration refreshes of the flow object: "service.ini" and "Resource.ini" from the server.
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatcherUtilServer.h"

bool QZPatchFlow::updateServiceIni(std::string serviceType) {
  const std::wstring type = platform::utf8ToWide(serviceType);
  if (QZPatcherUtil::downloadServiceIni(type)) return true;
  writeLog(__LINE__, ePatchLog_Info, L"failed download(service.ini - type(%s))", type.c_str());
  return false;
}

bool QZPatchFlow::updateServiceIniByIndex(int which) {
  if (QZPatcherUtil::downloadServiceIniByIndex(which)) return true;
  writeLog(__LINE__, ePatchLog_Info, L"failed download(service.ini - type(%d))", which);
  return false;
}

bool QZPatchFlow::updateResourceIni(const wchar_t* localPrefix, const wchar_t* serverPrefix) {
  // The download goes to a temporary name and replaces the file only once complete, so the current
  // file is not deleted first: a failed download keeps it, and a missing one is simply fetched.
  return QZPatcherUtil::downloadResourceIni(localPrefix, serverPrefix);
}
