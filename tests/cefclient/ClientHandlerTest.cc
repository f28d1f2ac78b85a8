// The client handler on the recording engine: console records without the launch token, popups
// and new tabs, the DEBUG-only menu, downloads, the query router's life, renderer crashes, and
// notifications that hop to the main thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "QZLauncherCEF/cefclient/browser/client_handler_std.h"
#include "QZLauncherCEF/cefclient/browser/launch_token_filter.h"
#include "QZLauncherCEF/engine/fake/FakeEngine.h"
#include "tests/cefclient/ShellSandbox.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "tests/support/ScopedLauncherConfig.h"

namespace {

using shelltest::ShellSandbox;

// Turns each delegate callback into one short text line in `events`, so a test can compare the
// whole order of notifications with a single vector; OnSetLoadingState records only its first flag
// and OnSetDraggableRegions only the region count.
class RecordingDelegate : public client::ClientHandler::Delegate {
 public:
  void OnBrowserCreated(engine::BrowserPtr) override { events.push_back("created"); }
  void OnBrowserClosing(engine::BrowserPtr) override { events.push_back("closing"); }
  void OnBrowserClosed(engine::BrowserPtr) override { events.push_back("closed"); }
  void OnSetAddress(const std::string& url) override { events.push_back("address " + url); }
  void OnSetTitle(const std::string& title) override { events.push_back("title " + title); }
  void OnSetFullscreen(bool on) override { events.push_back(on ? "fullscreen" : "windowed"); }
  void OnSetLoadingState(bool loading, bool, bool) override { events.push_back(loading ? "loading" : "loaded"); }
  void OnSetDraggableRegions(const std::vector<engine::DraggableRegion>& r) override {
    events.push_back("regions " + std::to_string(r.size()));
  }
  void OnSetLoadFailed(const std::string& reason) override { events.push_back("load failed " + reason); }
  // Filled in call order, one entry per callback, and never cleared; each test or case builds its
  // own delegate to start empty.
  std::vector<std::string> events;
};

// The expectations show three ways the value is hidden: the raw token with its "_token=" prefix, a
// "_token=" query value up to the next "&" or "#" even when it is an older token, and the bare
// value on its own. A "_token" followed by other text up to a space is hidden too, while a bare
// trailing "_token" stays.
TEST(LaunchTokenFilter, TheTokenNeverSurvives) {
  // The token as the config holds it, with its "_token=" prefix; its '/' and '+' percent-encode to
  // %2F and %2B, which is why the third case keeps "_token=" and hides only the encoded value.
  const std::string token = "_token=S3cret/Value+42";
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"plain text", "plain text"},
      {"page?_token=S3cret/Value+42", "page?<hidden>"},
      {"page?_token=S3cret%2FValue%2B42&lang=en", "page?_token=<hidden>&lang=en"},
      {"the value S3cret/Value+42 alone", "the value <hidden> alone"},
      {"an older one: index.html?_token=abc123&x=1#top", "an older one: index.html?_token=<hidden>&x=1#top"},
      {"_tokenXYZ and _token", "_token<hidden> and _token"},
  };
  // Streaming c.text names the failing case, since all cases share one assertion line.
  for (const Case& c : cases) EXPECT_EQ(client::RedactLaunchToken(c.text, token), c.expected) << c.text;
  // With an empty token the "_token=" rule alone still applies: "a?_token=zz9" loses "zz9".
  EXPECT_EQ(client::RedactLaunchToken("a?_token=zz9", ""), "a?_token=<hidden>");
}

TEST(ClientHandler, ConsoleMessagesAreAppendedWithoutTheLaunchToken) {
  ShellSandbox shell;
  // The token is set on the config before the handler is built, and the page URL below carries
  // only its value after "_token=".
  shell.options.config->setLaunchToken("_token=S3cretValue42");
  RecordingDelegate delegate;
  auto handler = std::make_shared<client::ClientHandlerStd>(&delegate, shelltest::kLauncherPageUrl);
  const std::filesystem::path log = shell.options.box.cwd / "console.log";
  // The console log sits in the sandbox's working folder under the name "console.log".
  EXPECT_EQ(handler->console_log_file(), log.string());
  const std::string page = std::string(shelltest::kLauncherPageUrl) + "?_token=S3cretValue42";
  // OnConsoleMessage returns false for a record it has written. Each record is a Message, Source
  // and Line line, each ending in CRLF, then a dashed separator; the token value is hidden in both
  // the message text and the source URL's query.
  EXPECT_FALSE(handler->OnConsoleMessage(nullptr, engine::LogSeverity::kInfo,
                                         "launched with S3cretValue42", page, 12));
  // A second record is appended after the first rather than replacing the file, and the severity
  // never appears in it.
  handler->OnConsoleMessage(nullptr, engine::LogSeverity::kError, "second", "app.js", 7);
  EXPECT_EQ(qztest::readFile(log),
            std::string("Message: launched with <hidden>\r\nSource: ") + shelltest::kLauncherPageUrl +
                "?<hidden>\r\nLine: 12\r\n-----------------------\r\n"
                "Message: second\r\nSource: app.js\r\nLine: 7\r\n-----------------------\r\n");

  // A log that cannot be opened drops the record quietly.
  std::filesystem::remove(log);
  // A directory with the log's name makes opening the log fail; the next call must neither throw
  // nor remove that directory.
  std::filesystem::create_directory(log);
  handler->OnConsoleMessage(nullptr, engine::LogSeverity::kInfo, "lost", "x", 1);
  EXPECT_TRUE(std::filesystem::is_directory(log));
}

// The page's own load failures reach the window (which ends the start-up with them); a stopped or
// replaced load and a failing frame inside the page do not.
TEST(ClientHandler, AFailedLoadOfThePageIsReportedWithItsReason) {
  ShellSandbox shell;
  shell.options.config->setLaunchToken("_token=S3cretValue42");
  const std::string page = "http://127.0.0.1:9/index.html";
  // Each case is an error code, whether the failing frame is the main one, the URL, and the
  // delegate events expected. Only a main-frame error other than kLoadAbortedError reaches the
  // delegate, as "load failed " + error text + ": " + URL with the token hidden.
  struct Case {
    int code;
    bool main_frame;
    std::string url;
    std::vector<std::string> events;
  } cases[] = {
      {-102, true, page + "?_token=S3cretValue42", {"load failed net::ERR_CONNECTION_REFUSED: " + page + "?<hidden>"}},
      {client::ClientHandler::kLoadAbortedError, true, page, {}},
      {-102, false, "http://ads.example/frame.html", {}},
  };
  for (const Case& c : cases) {
    RecordingDelegate delegate;
    // A fresh delegate and handler per case keeps one case's events out of the next.
    auto handler = std::make_shared<client::ClientHandlerStd>(&delegate, page);
    // The frame belongs to no browser (an empty weak_ptr), and the browser passed to OnLoadError
    // is null too; only the frame's main flag and URL differ between cases.
    auto frame = std::make_shared<engine::FakeFrame>(std::weak_ptr<engine::FakeBrowser>(), c.main_frame, c.url);
    handler->OnLoadError(nullptr, frame, c.code, "net::ERR_CONNECTION_REFUSED", c.url);
    EXPECT_EQ(delegate.events, c.events) << c.code << " " << c.url;
  }
}

// Every path here that logs a URL or name gets the token value: a load error, a protocol launch, a
// popup, a download name and the manager's OpenUrl. None of them may write it to the process log.
TEST(ClientHandler, TheLogNeverCarriesTheLaunchToken) {
  ShellSandbox shell;
  shell.options.config->setLaunchToken("_token=S3cretValue42");
  const std::filesystem::path log = shell.options.box.cwd / "update.log";
  // The process log goes to this sandbox's update.log and is cleared again with nullptr before the
  // file is read.
  setLogFilePath(log.wstring().c_str());
  RecordingDelegate delegate;
  auto handler = std::make_shared<client::ClientHandlerStd>(&delegate, shelltest::kLauncherPageUrl);
  const std::string carrying = "steam://run/1?_token=S3cretValue42";
  // Null browser and frame: the logging happens even though the handler has nothing to report the
  // error to.
  handler->OnLoadError(nullptr, nullptr, -2, "failed S3cretValue42", "https://a.example/?_token=S3cretValue42");
  handler->OnProtocolExecution(nullptr, carrying);
  engine::WindowInfo info;
  engine::ClientPtr client;
  engine::BrowserSettings settings;
  handler->OnBeforePopup(nullptr, nullptr, carrying, engine::WindowOpenDisposition::kNewPopup, true, {}, info,
                         client, settings);
  // A parent-folder name carrying the token; the download is refused, and the callback's arguments
  // are ignored here.
  handler->OnBeforeDownload(nullptr, {}, "../S3cretValue42", [](const std::string&, bool) {});
  shell.manager().OpenUrl("file:///x?_token=S3cretValue42");
  setLogFilePath(nullptr);
  const std::string written = qztest::readFile(log);
  // The redacted protocol URL proves records were written at all, so the absence check below is
  // not passing on an empty file.
  EXPECT_NE(written.find("steam://run/1?<hidden>"), std::string::npos) << written;
  EXPECT_EQ(written.find("S3cretValue42"), std::string::npos) << written;
}

// Each URL is tried both as a popup and as a new background tab. Only http and https addresses
// open a new root window; file, javascript, the launcher's client scheme, about, data and an empty
// URL open nothing.
TEST(ClientHandler, PopupsAndNewTabsBecomeRootWindowsOnlyForWebAddresses) {
  ShellSandbox shell;
  auto main = shell.OpenMainWindow();
  auto main_client = shell.BrowserOf(main)->client();
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://help.example/faq", true},   {"http://help.example/", true},
      {"file:///etc/passwd", false},        {"javascript:alert(1)", false},
      {"client://launcher/x", false},       {"about:blank", false},
      {"data:text/html,<b>x</b>", false},   {"", false},
  };
  for (const Case& c : cases) {
    // Counting windows before each case lets the assertion require exactly one new window or none.
    const size_t before = shell.windows.windows.size();
    engine::WindowInfo info;
    // `client` starts as the main window's client; when the popup opens, OnBeforePopup replaces it
    // with the new window's client, which the check below relies on.
    engine::ClientPtr client = main_client;
    engine::BrowserSettings settings;
    // OnBeforePopup returns true to cancel the engine's own popup, so it is true exactly when no
    // window opens.
    const bool cancelled = main_client->OnBeforePopup(nullptr, nullptr, c.url, engine::WindowOpenDisposition::kNewPopup,
                                                      true, {}, info, client, settings);
    EXPECT_EQ(cancelled, !c.opens) << c.url;
    ASSERT_EQ(shell.windows.windows.size(), before + (c.opens ? 1 : 0)) << c.url;
    if (c.opens) {
      EXPECT_TRUE(shell.windows.windows.back()->is_popup());
      EXPECT_NE(client, main_client) << "the popup gets its own window's client";
    }

    const size_t before_tab = shell.windows.windows.size();
    // OnOpenURLFromTab returns true for every new-tab request, opened or refused, so the engine
    // never opens any of them itself.
    EXPECT_TRUE(main_client->OnOpenURLFromTab(nullptr, nullptr, c.url,
                                              engine::WindowOpenDisposition::kNewBackgroundTab, true));
    ASSERT_EQ(shell.windows.windows.size(), before_tab + (c.opens ? 1 : 0)) << c.url;
    if (c.opens) {
      // The new window's Init call in the shared log carries the requested URL.
      EXPECT_EQ(shell.windows.log->back(), std::string("Init(1,0,") + c.url + ")");
    }
  }
  // Links for the same tab are the engine's business.
  EXPECT_FALSE(main_client->OnOpenURLFromTab(nullptr, nullptr, "https://a.example/",
                                             engine::WindowOpenDisposition::kCurrentTab, true));
}

// The popup may open a help page, but page queries from it succeed only once it shows the launcher
// page's origin, and then the main window acts on them.
TEST(ClientHandler, APopupGetsAnswersOnlyOnTheLauncherPagesOrigin) {
  ShellSandbox shell;
  auto main = shell.OpenMainWindow();
  engine::WindowInfo info;
  engine::ClientPtr client = shell.BrowserOf(main)->client();
  engine::BrowserSettings settings;
  ASSERT_FALSE(client->OnBeforePopup(nullptr, nullptr, "https://help.example/", engine::WindowOpenDisposition::kNewPopup,
                                     true, {}, info, client, settings));
  // The test creates the popup browser itself through the fake engine, using the info and client
  // that OnBeforePopup filled in.
  auto popup = std::dynamic_pointer_cast<engine::FakeBrowser>(
      shell.fake.CreateBrowser(info, client, "https://help.example/", settings, nullptr));
  // Clearing the window log leaves only calls caused by the queries below.
  shell.windows.log->clear();
  // A "Patch" query from the help page is answered with a failure and reaches no window.
  auto refused = popup->PageQuery("Patch");
  ASSERT_TRUE(refused->answered());
  EXPECT_FALSE(refused->answers[0].success);
  EXPECT_TRUE(shell.windows.log->empty());

  // After navigation to the launcher page URL with an extra query string, the same query succeeds
  // and StartPatch runs on the main window, not on the popup.
  ASSERT_TRUE(popup->Navigate(std::string(shelltest::kLauncherPageUrl) + "?options"));
  auto answered = popup->PageQuery("Patch");
  ASSERT_TRUE(answered->answered());
  EXPECT_TRUE(answered->answers[0].success);
  EXPECT_EQ(*shell.windows.log, (shelltest::CallLog{"StartPatch()"}));  // the main window patches
}

// Without DEBUG the menu is emptied and every command from 26500 to 26507 is refused. With DEBUG=1
// a page menu gains the extra entries, a link or selection menu keeps only the engine's items, and
// the test submenu's check marks persist in the handler from one menu to the next.
TEST(ClientHandler, TheContextMenuAndDevToolsNeedTheDebugFlag) {
  ShellSandbox shell;
  RecordingDelegate delegate;
  auto handler = std::make_shared<client::ClientHandlerStd>(&delegate, shelltest::kLauncherPageUrl);
  auto browser = engine::FakeBrowser::Make(7, false, handler, shelltest::kLauncherPageUrl);
  engine::ContextMenuParams page;
  page.type_flags = engine::kContextMenuTypePage;
  // One engine item with id 100 stands for the engine's own menu, so the test can see whether it
  // is kept or cleared.
  const engine::ContextMenuItem back{engine::ContextMenuItem::Kind::kCommand, 100, "Back", -1, false, {}};

  engine::ContextMenuModel model{{back}};
  handler->OnBeforeContextMenu(browser, nullptr, page, model);
  EXPECT_EQ(model.GetCount(), 0u) << "no menu for users";
  for (int id = 26500; id <= 26507; ++id) {
    EXPECT_FALSE(handler->OnContextMenuCommand(browser, nullptr, page, id, 0)) << id;
  }
  EXPECT_FALSE(browser->devtools_open());

  qztest::TempDir dir;
  // The same handler, built before this config existed, now shows the DEBUG menu, so the flag is
  // read when a menu is built rather than at construction.
  qztest::ScopedLauncherConfig debug(dir.path(), "[CONFIG]\nDEBUG=1\n");
  engine::ContextMenuParams link_only;
  // Link and selection flags without the page flag leave the engine's menu as it is.
  link_only.type_flags = engine::kContextMenuTypeLink | engine::kContextMenuTypeSelection;
  engine::ContextMenuModel engine_menu{{back}};
  handler->OnBeforeContextMenu(browser, nullptr, link_only, engine_menu);
  EXPECT_EQ(engine_menu.GetCount(), 1u) << "a link or selection alone keeps the engine's menu";

  // Each call builds a fresh model holding only the engine item, so any check state seen in the
  // result comes from the handler.
  auto menu_of = [&] {
    engine::ContextMenuModel m{{back}};
    handler->OnBeforeContextMenu(browser, nullptr, page, m);
    return m;
  };
  engine::ContextMenuModel full = menu_of();
  std::vector<int> ids;
  for (const auto& item : full.items) ids.push_back(item.command_id);
  // The engine item stays first; the handler appends its commands separated by id-0 entries, and
  // the last one, 26503, holds the submenu checked below.
  EXPECT_EQ(ids, (std::vector<int>{100, 0, 26500, 26501, 0, 26502, 0, 26503}));
  const auto& test_menu = full.items.back().children;
  ASSERT_EQ(test_menu.size(), 4u);
  EXPECT_TRUE(test_menu[0].checked);  // "Check Item" starts checked
  EXPECT_TRUE(test_menu[1].checked);
  EXPECT_EQ(test_menu[3].group_id, 0);

  // Commands 26507 and 26504 are accepted; the next menu shows the first two submenu items
  // unchecked while the fourth stays checked.
  EXPECT_TRUE(handler->OnContextMenuCommand(browser, nullptr, page, 26507, 0));
  EXPECT_TRUE(handler->OnContextMenuCommand(browser, nullptr, page, 26504, 0));
  const auto again = menu_of().items.back().children;
  EXPECT_FALSE(again[0].checked);
  EXPECT_FALSE(again[1].checked);
  EXPECT_TRUE(again[3].checked);  // "Radio Item 3" stays chosen

  engine::ContextMenuParams at = page;
  at.x = 40;
  at.y = 60;
  // 26502 opens DevTools at the menu's point (40, 60), taken from the params; 26501 closes them,
  // and 26508, past the handler's range, is refused.
  EXPECT_TRUE(handler->OnContextMenuCommand(browser, nullptr, at, 26502, 0));
  EXPECT_TRUE(browser->devtools_open());
  EXPECT_EQ(browser->devtools_point(), (engine::Point{40, 60}));
  EXPECT_TRUE(handler->OnContextMenuCommand(browser, nullptr, page, 26501, 0));
  EXPECT_FALSE(browser->devtools_open());
  EXPECT_FALSE(handler->OnContextMenuCommand(browser, nullptr, page, 26508, 0));
}

// Only a single plain file name is accepted, giving the documents folder + "/" + name with the
// dialog shown. Parent steps, either slash, absolute paths, an empty name, a drive prefix such as
// "c:" and a line break are all refused.
TEST(ClientHandler, DownloadsGetOnePlainNameInsideTheDocumentsFolder) {
  ShellSandbox shell;
  RecordingDelegate delegate;
  auto handler = std::make_shared<client::ClientHandlerStd>(&delegate, shelltest::kLauncherPageUrl);
  const std::string docs = shell.options.docs.string();
  struct Case {
    const char* name;
    std::string path;  // empty: refused
  } cases[] = {
      {"report.txt", docs + "/report.txt"},
      {"Patch Notes 7.2.pdf", docs + "/Patch Notes 7.2.pdf"},
      {"../evil.sh", ""},
      {"..", ""},
      {"sub/file.txt", ""},
      {"sub\\file.txt", ""},
      {"/etc/passwd", ""},
      {"", ""},
      {"c:boot.ini", ""},
      {"line\nbreak", ""},
  };
  for (const Case& c : cases) {
    // "unset" tells a callback that never ran apart from one run with an empty path; refused names
    // expect "", so the callback still runs for them, with an empty path and no dialog.
    std::string path = "unset";
    bool dialog = false;
    handler->OnBeforeDownload(nullptr, {}, c.name, [&](const std::string& p, bool show) {
      path = p;
      dialog = show;
    });
    EXPECT_EQ(path, c.path) << c.name;
    EXPECT_EQ(dialog, !c.path.empty()) << c.name;
  }
}

// The "mouse-cursor-change-disabled" switch turns page cursor changes off in every browser the
// client makes; without it they stay on.
TEST(ClientHandler, TheCursorSwitchDisablesCursorChangesInItsBrowsers) {
  for (const bool with_switch : {false, true}) {
    ShellSandbox shell;
    // The process's command line as the engine holds it.
    if (with_switch) shell.fake.GetGlobalCommandLine().AppendSwitch("mouse-cursor-change-disabled");
    RecordingDelegate delegate;
    // The handler is built after the switch is appended, and the browser below is made with it as
    // its client.
    auto handler = std::make_shared<client::ClientHandlerStd>(&delegate, shelltest::kLauncherPageUrl);
    auto browser = std::dynamic_pointer_cast<engine::FakeBrowser>(
        shell.fake.CreateBrowser({}, handler, shelltest::kLauncherPageUrl, {}, nullptr));
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->cursor_change_disabled(), with_switch);
    handler->DetachDelegate();  // the delegate goes before the engine closes the browser
  }
}

// The router is created with the client's first browser, shared by later ones, and freed when the
// last one closes; a later first browser builds a new one.
TEST(ClientHandler, OneRouterLivesWhileAnyBrowserOfTheClientDoes) {
  ShellSandbox shell;
  RecordingDelegate delegate;
  auto handler = std::make_shared<client::ClientHandlerStd>(&delegate, shelltest::kLauncherPageUrl);
  // No router exists before any browser.
  EXPECT_EQ(handler->GetQueryRouter(), nullptr);
  auto first = std::dynamic_pointer_cast<engine::FakeBrowser>(
      shell.fake.CreateBrowser({}, handler, shelltest::kLauncherPageUrl, {}, nullptr));
  engine::QueryRouter* router = handler->GetQueryRouter();
  ASSERT_NE(router, nullptr);
  // The handler registers exactly one query handler on the new router.
  EXPECT_EQ(router->GetHandlerCount(), 1u);
  auto second = std::dynamic_pointer_cast<engine::FakeBrowser>(
      shell.fake.CreateBrowser({}, handler, shelltest::kLauncherPageUrl, {}, nullptr));
  EXPECT_EQ(handler->GetQueryRouter(), router);
  EXPECT_EQ(handler->browser_count(), 2);
  first->CloseBrowser(true);
  EXPECT_EQ(handler->GetQueryRouter(), router);
  second->CloseBrowser(true);
  // The router goes as soon as the second browser closes, before pending tasks run.
  EXPECT_EQ(handler->GetQueryRouter(), nullptr);
  // Tasks posted during the closes run before the next browser is created.
  shell.fake.RunPendingTasks();
  // A new first browser builds a new router.
  shell.fake.CreateBrowser({}, handler, shelltest::kLauncherPageUrl, {}, nullptr);
  ASSERT_NE(handler->GetQueryRouter(), nullptr);
  // The delegate saw the first browser's creation first and a close somewhere after it.
  EXPECT_EQ(delegate.events.front(), "created");
  EXPECT_NE(std::find(delegate.events.begin(), delegate.events.end(), "closed"), delegate.events.end());
  handler->DetachDelegate();  // the delegate goes before the engine closes the last browser
}

TEST(ClientHandler, ARendererCrashReloadsTheStartPageOnlyFromElsewhere) {
  ShellSandbox shell;
  struct Case {
    std::string startup;
    std::string shown;
    bool reloads;
  } cases[] = {
      {"https://launcher.example.com/page/index.html", "https://launcher.example.com/page/index.html", false},
      {"https://launcher.example.com/page/index.html", "HTTPS://LAUNCHER.example.com/page/index.html?_token=1", false},
      {"https://launcher.example.com/page/index.html", "https://help.example/faq", true},
      {"chrome://crash", "https://help.example/faq", false},
      {"", "https://help.example/faq", false},
  };
  for (const Case& c : cases) {
    RecordingDelegate delegate;
    auto handler = std::make_shared<client::ClientHandlerStd>(&delegate, c.startup);
    auto browser = engine::FakeBrowser::Make(3, false, handler, c.shown);
    browser->TerminateRenderer(engine::TerminationStatus::kCrashed);
    // After the crash the main frame holds either the start URL or the unchanged shown URL.
    EXPECT_EQ(browser->main_frame()->GetURL(), c.reloads ? c.startup : c.shown) << c.startup << " / " << c.shown;
  }
}

// The expectations: key code 0x20 is swallowed on every event type unless focus is in an editable
// field, and another code (0x41) is not. Quota up to 20971520 bytes (20 MiB) is granted and one
// byte more refused. Drags report true when a link operation is allowed. Geolocation is granted
// only to the launcher's origin, and video is refused even there.
TEST(ClientHandler, KeysQuotaDragsAndPermissions) {
  ShellSandbox shell;
  RecordingDelegate delegate;
  auto handler = std::make_shared<client::ClientHandlerStd>(&delegate, shelltest::kLauncherPageUrl);
  struct Key {
    engine::KeyEventType type;
    int code;
    bool editable;
    bool swallowed;
  } keys[] = {
      {engine::KeyEventType::kRawKeyDown, 0x20, false, true}, {engine::KeyEventType::kKeyUp, 0x20, false, true},
      {engine::KeyEventType::kChar, 0x20, false, true},       {engine::KeyEventType::kRawKeyDown, 0x20, true, false},
      {engine::KeyEventType::kRawKeyDown, 0x41, false, false},
  };
  for (const Key& k : keys) {
    engine::KeyEvent event;
    event.type = k.type;
    event.windows_key_code = k.code;
    event.focus_on_editable_field = k.editable;
    EXPECT_EQ(handler->OnPreKeyEvent(nullptr, event, nullptr), k.swallowed);
  }
  EXPECT_TRUE(handler->OnQuotaRequest(nullptr, "", 20971520));
  EXPECT_FALSE(handler->OnQuotaRequest(nullptr, "", 20971521));
  EXPECT_TRUE(handler->OnDragEnter(nullptr, engine::kDragOperationLink | engine::kDragOperationCopy));
  EXPECT_FALSE(handler->OnDragEnter(nullptr, engine::kDragOperationCopy));
  EXPECT_TRUE(handler->OnPermissionRequest(nullptr, "https://launcher.example.com/", engine::PermissionKind::kGeolocation));
  EXPECT_FALSE(handler->OnPermissionRequest(nullptr, "https://help.example/", engine::PermissionKind::kGeolocation));
  EXPECT_FALSE(handler->OnPermissionRequest(nullptr, "https://launcher.example.com/", engine::PermissionKind::kMediaVideo));
  // Only the music player's links go on to the desktop.
  const struct {
    const char* url;
    bool allowed;
  } links[] = {{"spotify:track:1", true},      {"spotify:", true},          {"steam://run/1", false},
               {"mailto:a@b.example", false},  {"xspotify:track:1", false}, {"spotify", false},
               {"ms-settings:spotify:", false}};
  for (const auto& link : links) EXPECT_EQ(handler->OnProtocolExecution(nullptr, link.url), link.allowed) << link.url;
  // This certificate error is answered false.
  EXPECT_FALSE(handler->OnCertificateError(nullptr, -200, "https://bad.example/"));
  // The renderer's focused-node message is consumed (true); any other message name is left to
  // others.
  EXPECT_TRUE(handler->OnProcessMessageReceived(nullptr, engine::ProcessId::kRenderer,
                                                {"ClientRenderer.FocusedNodeChanged", {true}}));
  EXPECT_FALSE(handler->OnProcessMessageReceived(nullptr, engine::ProcessId::kRenderer, {"Other", {}}));
}

// Notify calls on the main thread reach the delegate at once; from another thread they are posted
// in order, and a posted DetachDelegate stops everything queued after it.
TEST(ClientHandler, NotificationsHopToTheMainThreadAndStopAfterDetaching) {
  ShellSandbox shell;
  RecordingDelegate delegate;
  auto handler = std::make_shared<client::ClientHandlerStd>(&delegate, shelltest::kLauncherPageUrl);
  // The test thread is the main thread, so this title arrives synchronously.
  handler->NotifyTitle("direct");
  std::thread worker([&] {
    handler->NotifyAddress("https://a.example/");
    handler->NotifyLoadingState(true, false, false);
    handler->NotifyDraggableRegions({{{0, 0, 10, 10}, true}});
    // The detach is posted after the three notifications, so they still arrive when the tasks run.
    handler->DetachDelegate();  // queued behind the three
  });
  worker.join();
  // Nothing from the worker has run yet: its calls wait in the task queue.
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"title direct"}));
  shell.fake.RunPendingTasks();
  EXPECT_EQ(delegate.events,
            (std::vector<std::string>{"title direct", "address https://a.example/", "loading", "regions 1"}));
  // After the detach even a main-thread notification reaches no delegate.
  handler->NotifyFullscreen(true);
  EXPECT_EQ(delegate.events.size(), 4u);
}

}  // namespace
