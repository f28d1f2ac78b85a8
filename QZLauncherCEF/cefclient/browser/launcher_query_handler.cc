/*
 * Dispatches the page's query strings through a static table of rows, each pairing a prefix with a
 * timing and an action function. OnQuery walks the rows in order and cuts the argument with
 * ArgumentOf. It fetches the root window manager from MainContext at that moment. It then either
 * answers before running the action, or runs the action and lets its Outcome pick the answer.
 * Actions get a manager that may be null and skip window work then, while GameOption work still
 * happens.
 */
#include "QZLauncherCEF/cefclient/browser/launcher_query_handler.h"

#include <climits>
#include <cstdlib>

#include "QZLauncherCEF/cefclient/browser/main_context.h"
#include "QZLauncherCEF/cefclient/browser/resource_language.h"
#include "QZLauncherCEF/cefclient/browser/root_window_manager.h"
#include "QZLauncherCEF/cefclient/browser/window_init_util.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"

namespace client {

namespace {

constexpr wchar_t kLogTag[] = L"LAUNCHER";

// What follows a row's action.
enum class Outcome {
  kReply,    // success with the argument
  kNoReply,  // the argument is unusable: no answer at all
  kFail,     // failure with -1 and "FAIL " + request
};

// kBefore answers the page before the action runs, so the action's Outcome cannot change the
// answer; kAfter runs the action first and its Outcome decides.
enum class When { kBefore, kAfter };

using Manager = RootWindowManager*;  // null when there is no main context: window actions are skipped
using Action = Outcome (*)(Manager manager, const std::string& argument);

// The prefix is compared with the start of the request, so an earlier shorter prefix would shadow
// a later one that begins the same way.
struct Row {
  std::string_view prefix;
  When when;
  Action action;
};

Outcome Nothing(Manager, const std::string&) { return Outcome::kReply; }

// Two-part arguments use their first two pieces; fewer than two get no answer.
template <void (RootWindowManager::*method)(const std::string&, const std::string&)>
Outcome TwoPart(Manager m, const std::string& argument) {
  // Request "snsOauthLogin:google|abc" gives argument "google|abc" and pieces "google" and "abc";
  // any further pieces are ignored.
  const std::vector<std::string> pieces = LauncherQueryHandler::SplitPieces(argument);
  if (pieces.size() < 2) return Outcome::kNoReply;
  if (m) (m->*method)(pieces[0], pieces[1]);
  return Outcome::kReply;
}

template <void (RootWindowManager::*method)()>
Outcome Forward(Manager m, const std::string&) {
  if (m) (m->*method)();
  return Outcome::kReply;
}

template <void (RootWindowManager::*method)(const std::string&)>
Outcome ForwardArgument(Manager m, const std::string& argument) {
  if (m) (m->*method)(argument);
  return Outcome::kReply;
}

Outcome Close(Manager m, const std::string&) {
  if (m) m->CloseAllWindows(false);
  return Outcome::kReply;
}

Outcome Start(Manager m, const std::string& argument) {
  if (!m) return Outcome::kReply;
  // The argument is stored on the manager whether or not StartGame then succeeds.
  m->SetStartArgument(argument);
  // Closing the windows cancels a running patch, so only a started game closes them.
  if (m->StartGame(argument) && !GameOption::getInstance()->getLauncherRetain()) m->CloseAllWindows(false);
  return Outcome::kReply;
}

Outcome Ready(Manager m, const std::string&) {
  if (!m) return Outcome::kReply;
  // Options are pushed to every window only for this one title; OnPageReady follows either way.
  if (LauncherConfig::getInstance()->isTitle(L"CINDERFIELD")) m->SendOptionsToAll();
  m->OnPageReady();
  return Outcome::kReply;
}

Outcome Option(Manager m, const std::string& argument) {
  GameOption* options = GameOption::getInstance();
  // On a refused text saveGameOption is not called and the manager is not touched.
  if (!options->parseOptionJson(argument)) {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] option text refused; nothing saved", kLogTag);
    return Outcome::kFail;
  }
  // Saved before the manager step, so the options are stored even when there is no manager.
  options->saveGameOption();
  if (m) {
    m->ApplyOptionLanguage(options->getLauncherResourceType());
    m->CloseAllSavingOptions();
  }
  return Outcome::kReply;
}

Outcome LangChange(Manager, const std::string& argument) {
  ApplyResourceLanguage(argument);
  return Outcome::kReply;
}

Outcome ServiceIni(Manager m, const std::string& argument) {
  if (m) m->DownloadServiceIniByIndex(LauncherQueryHandler::LeadingInt(argument));
  return Outcome::kReply;
}

Outcome ChangeDisplayMode(Manager m, const std::string& argument) {
  // Only the exact argument "1" selects mini mode; "", "0" or "10" select normal mode, which is
  // saved before the window changes.
  const bool mini = argument == "1";
  GameOption* options = GameOption::getInstance();
  options->parseOptionJson(mini ? "launcherMiniMode:1" : "launcherMiniMode:0");
  options->saveGameOption();
  if (m) m->SetDisplayMode(mini);
  return Outcome::kReply;
}

Outcome ReqSelectServer(Manager m, const std::string& argument) {
  if (argument.empty()) return Outcome::kNoReply;
  if (m) m->DownloadServiceIniForServer(argument);
  return Outcome::kReply;
}

Outcome EventLog(Manager m, const std::string& argument) {
  if (argument.empty()) return Outcome::kNoReply;
  // "1,0": the first and the third character; shorter arguments are only echoed.
  if (argument.size() > 2 && m) m->SetEventLogFlags(argument.substr(0, 1), argument.substr(2, 1));
  return Outcome::kReply;
}

// The request table, in matching order: "OptionClose" and "OptionReady" come before "Option".
constexpr Row kRows[] = {
    {"BindingTest", When::kBefore, Nothing},
    {"Cookie", When::kBefore, Nothing},
    {"Close", When::kBefore, Close},
    {"FBClose", When::kBefore, Forward<&RootWindowManager::CloseAllSavingOptions>},
    {"Hide", When::kBefore, Forward<&RootWindowManager::MinimizeAll>},
    {"Patch", When::kBefore, Forward<&RootWindowManager::StartPatch>},
    {"Cleanup", When::kBefore, Forward<&RootWindowManager::StartCleanup>},
    {"Open", When::kBefore, ForwardArgument<&RootWindowManager::OpenUrl>},
    {"Start", When::kBefore, Start},
    {"Ready", When::kBefore, Ready},
    {"OptionClose", When::kBefore, Forward<&RootWindowManager::CloseAllSavingOptions>},
    {"OptionReady", When::kBefore, Forward<&RootWindowManager::SendOptionsToAll>},
    {"Option", When::kAfter, Option},
    {"langChange", When::kAfter, LangChange},
    {"ServiceINI", When::kAfter, ServiceIni},
    {"ClientCheck", When::kAfter, Forward<&RootWindowManager::CheckClientRunning>},
    {"SteamCheck", When::kAfter, Forward<&RootWindowManager::CheckSteamGuard>},
    {"ChangeDisplayMode", When::kAfter, ChangeDisplayMode},
    {"selectServer", When::kAfter, ForwardArgument<&RootWindowManager::SelectServer>},
    {"SelectServer", When::kAfter, ForwardArgument<&RootWindowManager::SelectServerFile>},
    {"SendErrorReport", When::kAfter, Forward<&RootWindowManager::SendErrorReport>},
    {"pushLauncherKey", When::kAfter, ForwardArgument<&RootWindowManager::PushLauncherKey>},
    {"popLauncherKey", When::kAfter, Forward<&RootWindowManager::SendLauncherKey>},
    {"RequestLanguage", When::kAfter, Forward<&RootWindowManager::SendLanguage>},
    {"reqSelectServer", When::kAfter, ReqSelectServer},
    {"GetSelectServer", When::kAfter, Forward<&RootWindowManager::SendSelectedServer>},
    {"ForceGameClose", When::kAfter, Forward<&RootWindowManager::ForceGameClose>},
    {"googleLogin", When::kAfter, ForwardArgument<&RootWindowManager::GoogleLogin>},
    {"snsOauthLogin", When::kAfter, TwoPart<&RootWindowManager::SnsOAuthLogin>},
    {"SetSNSLocalHost", When::kAfter, ForwardArgument<&RootWindowManager::SetSnsLocalHost>},
    {"EventLog", When::kAfter, EventLog},
    {"CapsLockToggle", When::kAfter, Forward<&RootWindowManager::SendCapsLockState>},
    {"ResetUserCache", When::kAfter, Forward<&RootWindowManager::ResetUserCacheAll>},
    {"deleteSNSCookie", When::kAfter, ForwardArgument<&RootWindowManager::DeleteSnsCookies>},
    {"CompleteAccountToken", When::kAfter, TwoPart<&RootWindowManager::CompleteAccountToken>},
};

}  // namespace

std::string LauncherQueryHandler::ArgumentOf(std::string_view request, std::string_view prefix) {
  // Prefix "Open" with request "Open:x" (6 > 5) gives "x"; "Open:" or "Open" give empty. The
  // skipped separator is not checked, so any character works.
  if (request.size() <= prefix.size() + 1) return std::string();
  return std::string(request.substr(prefix.size() + 1));
}

std::vector<std::string> LauncherQueryHandler::SplitPieces(const std::string& argument) {
  return splitText(argument, "|");
}

int LauncherQueryHandler::LeadingInt(const std::string& text) {
  // strtoll skips leading blanks, takes a sign and stops at the first non-digit: "42px" gives 42,
  // "px" gives 0, "3000000000" is clamped to INT_MAX.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool LauncherQueryHandler::OnQuery(engine::BrowserPtr browser, engine::FramePtr frame, std::int64_t query_id,
                                   const std::string& request, bool persistent,
                                   engine::QueryCallbackPtr callback) {
  // The first matching row handles the request and ends the loop, so table order decides between
  // overlapping prefixes.
  for (const Row& row : kRows) {
    if (request.compare(0, row.prefix.size(), row.prefix) != 0) continue;
    const std::string argument = ArgumentOf(request, row.prefix);
    MainContext* context = MainContext::Get();
    // Looked up per request, so the action gets null when there is no context or it holds no
    // manager yet.
    Manager manager = context ? context->GetRootWindowManager() : nullptr;
    if (row.when == When::kBefore) {
      // The Outcome of a kBefore action is dropped, so these rows always answer success.
      callback->Success(argument);
      row.action(manager, argument);
      return true;
    }
    switch (row.action(manager, argument)) {
      case Outcome::kReply: callback->Success(argument); break;
      case Outcome::kNoReply: break;
      case Outcome::kFail: callback->Failure(engine::kQueryFailedCode, "FAIL " + request); break;
    }
    return true;
  }
  // No prefix matched: the page gets the failure answer and false is returned.
  callback->Failure(engine::kQueryFailedCode, "FAIL " + request);
  return false;
}

}  // namespace client
