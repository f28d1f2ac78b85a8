// The game start ("Start") and the forced game close ("ForceGameClose"). UI thread.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "Foundation/FileUtil.h"
#include "Platform/ProcessStarter.h"
#include "Platform/ProcessTable.h"
#include "Platform/Prompt.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/cefclient/browser/game_command_line.h"
#include "QZLauncherCEF/cefclient/browser/game_processes.h"
#include "QZLauncherCEF/cefclient/browser/launch_token_filter.h"
#include "QZLauncherCEF/cefclient/browser/main_context.h"
#include "QZLauncherCEF/cefclient/browser/resource_language.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"
#include "QZPatcherLib/QZFailureSite.h"
#include "QZPatcherLib/QZPatchFlow.h"

namespace client {

namespace {

constexpr wchar_t kLogTag[] = L"LAUNCHER";
// How long ForceGameClose waits for the ended game to be gone before it answers.
constexpr std::uint32_t kGameEndWaitMs = 2000;

bool IsReadable(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  std::fclose(file);
  return true;
}

// The failure of the game start: telemetry event 25 with its detail, the log, and texts 2 and 40
// unless silent. Always false.
bool FailGameStart(EFailureSite site, const std::wstring& detail, const std::wstring& reason) {
  TelemetryErrorDetail telemetry;
  telemetry.value = 2;
  telemetry.text = failureSiteText(site);
  telemetry.wideText = detail;
  noteTelemetryStatus(eTelemetry_PatcherError, &telemetry);
  writeLog(__LINE__, ePatchLog_Error, L"[%s] the game could not be started: %s (%s)", kLogTag, detail.c_str(),
           reason.c_str());
  LauncherConfig* config = LauncherConfig::getInstance();
  if (!config->isSilentMode()) {
    platform::PromptRequest request;
    request.caption = L"error";
    request.text = getPatcherUiString(ePatcherUiText_GameStartFailed) + L"\r\n" +
                   getPatcherUiString(ePatcherUiText_GameStartHint);
    request.icon = platform::PromptIcon::Error;
    platform::showPrompt(request);
  }
  return false;
}

// COUNTRY "NA": a resource language the game does not offer there falls back to English.
void ApplyNaResourceLanguage() {
  const std::string code = ReadResourceLanguage();
  if (code == "EN" || code == "SP" || code == "FR" || code == "DE") return;
  GameOption::getInstance()->writeResourceIni("_EN_");
}

}  // namespace

bool RootWindowWin::StartGame(const std::string& argument) {
  if (popup_) return false;
  if (GameCountsAsRunning()) return false;  // the page learns of it through "ClientCheck"
  auto self = shared_from_this();  // message boxes and the service refresh may run the loop

  const PatchThreadState state = GetPatchThreadState();
  if ((state.patch_started && !state.patch_finished) || state.cleanup_running) {
    // A run is writing the game folder: the game does not start, and its version files are not
    // touched by a comparison now. The page hears that a run is under way.
    StartPatch();
    return false;
  }
  {
    QZPatchFlow flow;
    if (!flow.isClientUpToDate()) {
      writeLog(__LINE__, ePatchLog_Info, L"[%s] the client is not up to date: patching instead of starting the game",
               kLogTag);
      StartPatch();
      return false;
    }
  }

  MainContext* context = MainContext::Get();
  const std::string tail = BuildGameCommandLineTail(argument, context && context->IsSteamLaunch());
  // What telemetry and the log see of the command line: never the launch token.
  const std::wstring shown_command_line = platform::utf8ToWide(RedactLaunchToken(kGameExecutablePath + tail));

  const std::wstring found = qz::findFileIgnoreCase(platform::utf8ToWide(kGameWorkingFolder),
                                                    platform::utf8ToWide(kGameExecutableName));
  const std::filesystem::path executable = platform::wideToUtf8(found);
  if (found.empty() || !IsReadable(executable)) {
    return FailGameStart(eFailureSite_GameExecutableMissing,
                         platform::utf8ToWide(kGameExecutablePath), L"missing or unreadable");
  }

  if (LauncherConfig::getInstance()->isCountry(L"NA")) ApplyNaResourceLanguage();

  std::error_code ec;
  const std::filesystem::path working_folder = std::filesystem::absolute(kGameWorkingFolder, ec);
  const platform::ProcessStartResult started =
      platform::startProcess(executable, BuildGameArguments(tail), working_folder);
  if (!started.started) {
    return FailGameStart(eFailureSite_GameProcessStart, shown_command_line,
                         platform::utf8ToWide(std::strerror(started.error)));
  }
  sendTelemetryEvent(eTelemetry_StartGame);
  writeLog(__LINE__, ePatchLog_Info, L"Start Game!");
  Minimize();
  return true;
}

bool RootWindowWin::ForceGameClose() {
  const std::optional<platform::ProcessEntry> game = FindGameProcess();
  LauncherConfig* config = LauncherConfig::getInstance();
  if (game && !config->isSilentMode()) {
    auto self = shared_from_this();  // the message box runs the loop
    platform::PromptRequest request;
    request.buttons = platform::PromptButtons::YesNo;
    request.text = config->getUiString(ePatcherUiText_CloseRunningGame, L"");
    request.defaultAnswer = platform::PromptAnswer::No;
    if (platform::showPrompt(request) == platform::PromptAnswer::Yes) {
      const std::shared_ptr<platform::ProcessTable> table = platform::getProcessTable();
      if (table->terminate(game->pid)) {
        table->waitForEnd(game->pid, kGameEndWaitMs);
      } else {
        writeLog(__LINE__, ePatchLog_Warn, L"[%s] the game (process %d) could not be ended", kLogTag, game->pid);
      }
    }
  }
  return isGameRunning();
}

}  // namespace client
