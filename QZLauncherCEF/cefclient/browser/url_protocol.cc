/*
 * Builds the protocol name from the launcher's country and service settings and checks both it and
 * the target folder. It then compares the stored command with the one for the companion launcher,
 * creating or rewriting the entry only when they differ, and logs each step to the patch log.
 */
#include "QZLauncherCEF/cefclient/browser/url_protocol.h"

#include "Platform/ExecutablePath.h"
#include "Platform/TextCodec.h"
#include "Platform/UrlProtocolStore.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZPatcherLib/QZPatcherUtilLauncherUpdate.h"

namespace client {

namespace {

void LogStoreFailure(const std::string& protocol, const std::string& error) {
  writeLog(__LINE__, ePatchLog_Warn, L"[LAUNCHER] URL protocol %S: %S", protocol.c_str(), error.c_str());
}

}  // namespace

std::string UrlProtocolName() {
  LauncherConfig* config = LauncherConfig::getInstance();
  // For example, COUNTRY "ID" with SERVICE "LIVE" gives "lumenforge-smw-SEA"; COUNTRY "KR" with
  // SERVICE "TEST" gives "lumenforge-smw-KR-TEST".
  const std::wstring region = config->isCountry(L"ID") ? std::wstring(L"SEA") : config->getCountry();
  const std::wstring suffix = config->isService(L"LIVE") ? std::wstring() : L"-" + config->getService();
  return "lumenforge-smw-" + platform::wideToUtf8(region + suffix);
}

void registerUrlProtocol() { registerUrlProtocol(platform::getExecutableFolder()); }

void registerUrlProtocol(const std::filesystem::path& folder) {
  const std::string protocol = UrlProtocolName();
  // The name comes from the settings and becomes a file name and a list key: only a real scheme
  // name is registered.
  if (!platform::isValidUrlProtocolName(protocol)) {
    writeLog(__LINE__, ePatchLog_Error, L"[LAUNCHER] URL protocol not registered: \"%S\" is no scheme name",
             protocol.c_str());
    return;
  }
  // Without the executable's folder the command would name a program found anywhere on the path.
  if (folder.empty() || !folder.is_absolute()) {
    writeLog(__LINE__, ePatchLog_Error, L"[LAUNCHER] URL protocol not registered: the program's folder is unknown");
    return;
  }
  const std::string command =
      platform::urlProtocolCommandFor(folder / platform::wideToUtf8(kLauncherFileNameW));

  std::string error;
  std::string old_command;
  if (platform::readUrlProtocolCommand(protocol, old_command)) {
    // An entry that already points at this launcher is left alone and nothing is logged.
    if (old_command == command) return;
    const bool written = platform::writeUrlProtocolCommand(protocol, command, &error);
    // The rewrite is logged with both commands whether or not the write succeeded; a failure adds
    // a warning with the store's message.
    writeLog(__LINE__, ePatchLog_Info, L"Rewrite Custom Registry [ old: %S , new: %S ]", old_command.c_str(),
             command.c_str());
    if (!written) LogStoreFailure(protocol, error);
    return;
  }
  // `&&` skips the write when creating the entry fails, so `error` holds the message of whichever
  // step failed.
  const bool created = platform::createUrlProtocolEntry(protocol, &error) &&
                       platform::writeUrlProtocolCommand(protocol, command, &error);
  writeLog(__LINE__, ePatchLog_Info, L"Create Custom Registry [ new: %S ]", command.c_str());
  if (!created) LogStoreFailure(protocol, error);
}

}  // namespace client
