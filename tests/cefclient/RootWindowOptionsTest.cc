// The root window's option, language and account actions on the recording engine: each one's page
// call (texts escaped), the option document by title and window, the resource language, the
// event-log consent, the account token through the support library stand-in (and without it), the
// user-cache reset of the option window (links inside survive outside), the social-network cookies
// of one address only, and the error reporter started without waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "Platform/ProcessStarter.h"
#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/cefclient/browser/stand_ins.h"
#include "QZLauncherCEF/environment/TelemetryRecord.h"
#include "tests/cefclient/RootWindowSandbox.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using shelltest::WindowSandbox;
using shelltest::WindowSandboxOptions;
using Strings = std::vector<std::string>;

const fs::path kStandIns = fs::path(QZ_BINARY_DIR) / "bin";

std::string LastScript(WindowSandbox& shell, const std::shared_ptr<client::RootWindowWin>& window) {
  const Strings scripts = shell.Scripts(window);
  // An empty text when the page has received no script yet.
  return scripts.empty() ? std::string() : scripts.back();
}

// An option window as the page opens one: the manager prepares it, the engine makes its browser.
std::shared_ptr<client::RootWindowWin> OpenPopup(WindowSandbox& shell) {
  engine::WindowInfo info;
  engine::ClientPtr client;
  engine::BrowserSettings settings;
  engine::PopupFeatures features{10, 20, 400, 300, true, true, true, true};
  // The manager prepares the popup. The pump lets its queued work run before the newest window is
  // taken.
  shell.manager().CreateRootWindowAsPopup(false, false, features, info, client, settings);
  shell.Pump();
  auto popup = shell.windows.back();
  // Plays the engine: a browser on the options page is made and handed to the popup's client, as
  // after a real popup opens.
  auto browser = engine::FakeBrowser::Make(91, true, client, "https://launcher.example.com/page/options.html", info);
  client->OnAfterCreated(browser);
  return popup;
}

// Restores the stand-ins' folder at the end of a test.
struct ScopedStandInFolder {
  explicit ScopedStandInFolder(const fs::path& folder) { client::SetStandInFolderForTest(folder); }
  ~ScopedStandInFolder() { client::SetStandInFolderForTest({}); }
};

// Records what it was asked to start instead of starting it.
class RecordingStarter : public platform::ProcessStarter {
 public:
  // Records the request under the lock, in case a start comes from another thread than the one
  // reading the list. It always returns the same fixed value and never sets `error`.
  int start(const platform::ProcessStartRequest& request, std::string* error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    requests.push_back(request);
    return 4242;
  }
  std::mutex mutex_;
  std::vector<platform::ProcessStartRequest> requests;
};

struct ScopedStarter {
  // setProcessStarter returns the starter it replaces. The destructor puts it back, so later tests
  // start real processes again.
  explicit ScopedStarter(std::shared_ptr<platform::ProcessStarter> starter)
      : previous(platform::setProcessStarter(std::move(starter))) {}
  ~ScopedStarter() { platform::setProcessStarter(previous); }
  std::shared_ptr<platform::ProcessStarter> previous;
};

// ---- one-line page calls ------------------------------------------------------------------------------

TEST(RootWindowOptions, OneLinePageCallsAndStoredTexts) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  struct Row {
    std::function<void()> action;
    std::string call;
  } rows[] = {
      {[&] { window->SendLauncherKey(); }, "setLauncherKey('')"},
      {[&] { window->PushLauncherKey("key'1\n</script>"); }, "setLauncherKey('')"},  // stores only
      {[&] { window->SendLauncherKey(); }, "setLauncherKey('key\\'1\\n</script>')"},
      {[&] { window->RequestAutoPlay(); }, "getAutoPlay()"},
      {[&] { shell.fake.set_key_state(0x14, 1); window->SendCapsLockState(); }, "setCapsLock('true')"},
      {[&] { shell.fake.set_key_state(0x14, static_cast<std::int16_t>(0x8000)); window->SendCapsLockState(); },
       "setCapsLock('false')"},  // held down, not toggled on
      {[&] { window->SetStartArgument("-lang EN"); }, "setCapsLock('false')"},  // stores only
  };
  for (const Row& row : rows) {
    row.action();
    EXPECT_EQ(LastScript(shell, window), row.call);
  }
  // Both stored texts are kept unescaped.
  EXPECT_EQ(window->start_argument(), "-lang EN");
  EXPECT_EQ(window->launcher_key(), "key'1\n</script>");

  // The window hands a web address straight to the desktop handler.
  window->OpenUrl("https://www.example.com/news");
  EXPECT_EQ(shell.fake.external_url_requests(), (Strings{"https://www.example.com/news"}));
}

TEST(RootWindowOptions, SendLanguageReadsTheResourceFile) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  // The rows read the RES value in [SERVICE] of this file. With no file the result is EN.
  // Underscores around the value are dropped, and CRLF lines are read too. A section without the
  // key gives '', while a RES line without a value gives KR. A quote in the value is escaped.
  const fs::path file = shell.options.resourceIni();
  struct Row {
    std::optional<std::string> text;
    std::string call;
  } rows[] = {
      {std::nullopt, "getLanguage('EN',false)"},
      {"[SERVICE]\nRES = _DE_", "getLanguage('DE',false)"},
      {"[SERVICE]\r\nRES = _FR_\r\n", "getLanguage('FR',false)"},
      {"[SERVICE]", "getLanguage('',false)"},
      {"[SERVICE]\nRES", "getLanguage('KR',false)"},
      {"[SERVICE]\nRES = _E'N_", "getLanguage('E\\'N',false)"},
  };
  for (const Row& row : rows) {
    // Removed every pass, so the missing-file row truly has no file and each row reads only its
    // own text.
    fs::remove(file);
    if (row.text) qztest::writeFile(file, *row.text);
    window->SendLanguage();
    EXPECT_EQ(LastScript(shell, window), row.call);
  }
}

// ---- option document ------------------------------------------------------------------------------------

TEST(RootWindowOptions, TheFirstGamesMainWindowSendsNoOptionDocument) {
  WindowSandbox shell;
  auto main = shell.OpenMainWindow();
  main->SendOptions();
  // With the sandbox's default title, the first game's main window sends no bindOption at all.
  for (const std::string& script : shell.Scripts(main)) EXPECT_EQ(script.find("bindOption"), std::string::npos);

  auto popup = OpenPopup(shell);
  popup->SendOptions();
  std::wstring document;
  // The expected document is built by the same game options the window uses, then wrapped by the
  // same page-call builder.
  shell.game_option->buildOptionJson(document);
  EXPECT_EQ(LastScript(shell, popup), client::BuildPageCall("bindOption", {document}));
}

TEST(RootWindowOptions, TheSecondGamesMainWindowSendsTheOptionDocument) {
  // The CINDERFIELD title makes the main window itself send the option document, which holds a
  // "selectList".
  WindowSandbox shell({.country = L"KR", .title = L"CINDERFIELD"});
  auto main = shell.OpenMainWindow();
  main->SendOptions();
  std::wstring document;
  shell.game_option->buildOptionJson(document);
  ASSERT_NE(document.find(L"\"selectList\""), std::wstring::npos);
  EXPECT_EQ(LastScript(shell, main), client::BuildPageCall("bindOption", {document}));
}

// ---- event-log consent ----------------------------------------------------------------------------------

TEST(RootWindowOptions, EventLogConsentIsSavedAndSentWithTheLogin) {
  struct Row {
    const char* event_log;
    const char* family;
    int saved_event_log;
    int saved_family;
    int login_family_flag;
    // With family "0" the login family flag is 1, and with "1" it is 0. Without event-log consent
    // no login telemetry is sent.
    bool login_sent;  // telemetry is off without consent
  } rows[] = {
      {"1", "0", 1, 0, 1, true},
      {"1", "1", 1, 1, 0, true},
      {"0", "1", 0, 1, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.event_log) + "," + row.family);
    WindowSandbox shell;
    auto window = shell.OpenMainWindow();
    buildEventTable();  // as the page's first "Ready" does
    // The event table is built and old telemetry cleared, so only the login record from this call
    // is looked for.
    shell.telemetry.clear();
    window->SetEventLogFlags(row.event_log, row.family);
    const GameOption::Values values = shell.game_option->getValues();
    EXPECT_EQ(values.eventLog, row.saved_event_log);
    EXPECT_EQ(values.familyFlag, row.saved_family);
    // The consent is also written to EventLog.txt in the options folder, one "EventLog = n" line.
    EXPECT_EQ(qztest::readFile(shell.options.folder() / "EventLog.txt"),
              "EventLog = " + std::to_string(row.saved_event_log) + "\n");
    EXPECT_EQ(getFamilyFlag(), row.login_family_flag);
    EXPECT_EQ(shell.telemetry.contains(eTelemetry_Login), row.login_sent);
  }
}

// ---- account token --------------------------------------------------------------------------------------

TEST(RootWindowOptions, AccountTokenThroughTheSupportLibrary) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  ScopedStandInFolder folder(kStandIns);
  window->CompleteAccountToken("TOKEN-SECRET-1", "extra 'one'");
  const std::string first = LastScript(shell, window);
  ASSERT_EQ(first.rfind("setHardware('", 0), 0u) << first;
  // "setHardware('" is 13 characters. The 64 characters after it must be lowercase hex, followed
  // by status 0 and the escaped extra text.
  const std::string data = first.substr(13, 64);
  EXPECT_EQ(data.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  EXPECT_EQ(first.substr(13 + 64), "',0,'extra \\'one\\'')");

  // The same token gives the same text; another token another one; the token never comes back.
  window->CompleteAccountToken("TOKEN-SECRET-1", "x");
  EXPECT_EQ(LastScript(shell, window), "setHardware('" + data + "',0,'x')");
  window->CompleteAccountToken("TOKEN-SECRET-2", "x");
  EXPECT_NE(LastScript(shell, window), "setHardware('" + data + "',0,'x')");
  // No script and no log line may contain any part of the tokens.
  for (const std::string& script : shell.Scripts(window)) EXPECT_EQ(script.find("SECRET"), std::string::npos);
  EXPECT_EQ(qztest::readFile(shell.options.box.cwd / "update.log").find("SECRET"), std::string::npos);
}

TEST(RootWindowOptions, AccountTokenWithoutTheSupportLibraryOrItsExport) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  qztest::TempDir empty;
  {
    ScopedStandInFolder folder(empty.path());
    // With no support library, the page gets a single space as data and -1 as the status. The
    // extra text is still escaped.
    window->CompleteAccountToken("TOKEN", "e'1");
    EXPECT_EQ(LastScript(shell, window), "setHardware(' ',-1,'e\\'1')");
  }
  // A library of another kind under the support library's name: it loads but lacks the export.
  qztest::TempDir other;
  fs::copy_file(kStandIns / "expapply.so", other / "QZSupport.so");
  {
    ScopedStandInFolder folder(other.path());
    window->CompleteAccountToken("TOKEN", "e2");
    // A missing export gives -2, unlike the -1 of a missing library.
    EXPECT_EQ(LastScript(shell, window), "setHardware(' ',-2,'e2')");
  }
  const std::string log = qztest::readFile(shell.options.box.cwd / "update.log");
  // Both failures are logged under the DLL's name, even though the files here are shared objects.
  EXPECT_NE(log.find("QZSupport.dll load failed, errorcode : ( "), std::string::npos) << log;
  EXPECT_NE(log.find("QZSupport.dll GetProcAddress failed, errorcode : ( "), std::string::npos) << log;
}

// ---- user-cache reset ----------------------------------------------------------------------------------

struct CacheFolders {
  // Makes a user cache under the documents folder, a cache under the working folder, and an
  // outside folder. Each of the first two holds a file, and each also holds a link pointing
  // outside it: a directory link in the user cache and a file link in the cache.
  explicit CacheFolders(WindowSandbox& shell, const char* game_folder = "Stone Marrow")
      : user_cache(shell.options.docs / game_folder / "UserCache"), cache(shell.options.box.cwd / "Cache"),
        outside(shell.options.box.dir / "outside") {
    for (const fs::path& folder : {user_cache / "sub", cache / "data", outside}) fs::create_directories(folder);
    qztest::writeFile(user_cache / "sub" / "a.bin", "a");
    qztest::writeFile(cache / "data" / "b.bin", "b");
    qztest::writeFile(outside / "keep.txt", "keep");
    // Links inside both folders point outside them.
    fs::create_directory_symlink(outside, user_cache / "link");
    fs::create_symlink(outside / "keep.txt", cache / "data" / "keep.lnk");
  }
  fs::path user_cache, cache, outside;
};

TEST(RootWindowOptions, ResetUserCacheOnlyInTheOptionWindowAndNeverThroughLinks) {
  WindowSandbox shell;
  CacheFolders folders(shell);
  auto main = shell.OpenMainWindow();
  // In the main window the reset touches no file and sends no getResetUserCache.
  main->ResetUserCache();
  EXPECT_TRUE(fs::exists(folders.user_cache / "sub" / "a.bin"));
  EXPECT_TRUE(fs::exists(folders.cache / "data" / "b.bin"));
  for (const std::string& script : shell.Scripts(main)) EXPECT_EQ(script.find("getResetUserCache"), std::string::npos);

  auto popup = OpenPopup(shell);
  popup->ResetUserCache();
  // In the option window both trees go, links included, and the result is 0. The file the links
  // pointed to is left intact.
  EXPECT_EQ(LastScript(shell, popup), "getResetUserCache(0)");
  EXPECT_FALSE(fs::exists(folders.user_cache));
  EXPECT_FALSE(fs::exists(folders.cache));
  EXPECT_EQ(qztest::readFile(folders.outside / "keep.txt"), "keep");
  const std::string log = qztest::readFile(shell.options.box.cwd / "update.log");
  EXPECT_NE(log.find("Try ResetUserCache (0)"), std::string::npos);
  EXPECT_NE(log.find("Try ResetCache (0)"), std::string::npos);

  // Nothing left to remove: the first error is reported.
  popup->ResetUserCache();
  EXPECT_EQ(LastScript(shell, popup), "getResetUserCache(" + std::to_string(ENOENT) + ")");
}

TEST(RootWindowOptions, ResetUserCacheReportsTheSecondErrorWhenTheFirstSucceeded) {
  // A GT launcher, whose user cache lives under "Stone Marrow Lab".
  WindowSandbox shell({.country = L"GT"});
  CacheFolders folders(shell, "Stone Marrow Lab");
  fs::remove_all(folders.cache);
  // The cache folder itself is a link: it is refused, not followed.
  fs::create_directory_symlink(folders.outside, folders.cache);
  shell.OpenMainWindow();
  auto popup = OpenPopup(shell);
  popup->ResetUserCache();
  const std::string call = LastScript(shell, popup);
  // The user cache removal succeeds and the linked cache folder is refused, so the page gets a
  // nonzero result. The link and the outside file both remain.
  EXPECT_NE(call, "getResetUserCache(0)");
  EXPECT_FALSE(fs::exists(folders.user_cache));
  EXPECT_TRUE(fs::is_symlink(folders.cache));
  EXPECT_EQ(qztest::readFile(folders.outside / "keep.txt"), "keep");
}

// ---- social-network cookies -----------------------------------------------------------------------------

TEST(RootWindowOptions, SnsCookiesOfTheGivenAddressOnly) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  auto cookie = [](const std::string& name, const std::string& domain, bool httponly) {
    engine::Cookie c;
    c.name = name;
    c.domain = domain;
    c.path = "/";
    c.httponly = httponly;
    return c;
  };
  auto& store = shell.fake.cookie_manager();
  // One cookie for the host, one for its parent domain, one for a sibling host and one unrelated.
  // Only the first is httponly.
  store.cookies = {cookie("sid", "sns.example.com", true), cookie("pref", ".example.com", false),
                   cookie("launcher", "launcher.example.com", false), cookie("other", "other.example", false)};
  // An empty text, a file address, a javascript: text, a bare host and "*" must delete nothing.
  for (const char* url : {"", "file:///home/user/Cookies", "javascript:alert(1)", "sns.example.com", "*"}) {
    window->DeleteSnsCookies(url);
  }
  EXPECT_EQ(store.cookies.size(), 4u);
  // None of them may turn into a delete-everything request either.
  EXPECT_TRUE(store.deleted.empty());  // never "every cookie"

  // A full web address deletes the host's cookie, httponly included, and the parent-domain cookie.
  // The sibling host and the unrelated domain keep theirs.
  window->DeleteSnsCookies("https://sns.example.com/oauth/logout");
  Strings left;
  for (const auto& c : store.cookies) left.push_back(c.name);
  EXPECT_EQ(left, (Strings{"launcher", "other"}));
}

// ---- error report ----------------------------------------------------------------------------------------

TEST(RootWindowOptions, ErrorReportAsksForTheServerAndStartsTheReporter) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  auto starter = std::make_shared<RecordingStarter>();
  // Starts are only recorded, so "/opt/launcher" need not exist.
  ScopedStarter scoped(starter);
  ScopedStandInFolder folder("/opt/launcher");
  window->SendErrorReport();
  EXPECT_EQ(LastScript(shell, window), "reqSelectServer()");
  ASSERT_EQ(starter->requests.size(), 1u);
  EXPECT_EQ(starter->requests[0].program, fs::path("/opt/launcher/TREL.exe"));
  EXPECT_TRUE(starter->requests[0].arguments.empty());
  EXPECT_TRUE(starter->requests[0].workingFolder.empty());  // the launcher's folder: the game folder
}

TEST(RootWindowOptions, TheReporterRunsOnItsOwnAndAMissingOneIsLogged) {
  WindowSandbox shell;
  auto window = shell.OpenMainWindow();
  const fs::path cwd = shell.options.box.cwd;
  {
    qztest::TempDir empty;
    ScopedStandInFolder folder(empty.path());
    window->SendErrorReport();
    EXPECT_NE(qztest::readFile(cwd / "update.log").find("the error reporter was not started"), std::string::npos);
  }
  ScopedStandInFolder folder(kStandIns);
  window->SendErrorReport();
  // The report appears in the game folder once the reporter has run.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  bool found = false;
  while (!found && Clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(cwd)) {
      const std::string name = entry.path().filename().string();
      // A name counts when it starts with "ErrorReport_" and ends in ".tar.gz". The length check
      // keeps compare from reading before the start of a short name.
      found = found || (name.rfind("ErrorReport_", 0) == 0 && name.size() > 7 &&
                        name.compare(name.size() - 7, 7, ".tar.gz") == 0);
    }
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(found);
}

}  // namespace
