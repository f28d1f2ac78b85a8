/*
 * Receives the engine's callbacks for the browsers that report to this handler and turns them into
 * decisions on popups, new tabs, downloads, permissions, external protocols and the context menu,
 * and into notifications for its Delegate. Every notification goes through NotifyDelegate, which
 * moves to the main thread, so delegate_ is read and cleared only there. The query router for the
 * launcher page is made on the first OnAfterCreated and torn down after the last OnBeforeClose, as
 * counted by browser_count_. Page text is passed through RedactLaunchToken before it is logged or
 * written to the console file.
 */
#include "QZLauncherCEF/cefclient/browser/client_handler.h"

#include <cstdio>
#include <string_view>

#include "Platform/CheckedPath.h"
#include "QZLauncherCEF/cefclient/browser/launch_token_filter.h"
#include "QZLauncherCEF/cefclient/browser/launcher_query_handler.h"
#include "QZLauncherCEF/cefclient/browser/main_context.h"
#include "QZLauncherCEF/cefclient/browser/main_message_loop.h"
#include "QZLauncherCEF/cefclient/browser/root_window_manager.h"
#include "QZLauncherCEF/engine/Engine.h"
#include "QZLauncherCEF/engine/EngineTypes.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"

namespace client {

namespace {

constexpr wchar_t kLogTag[] = L"LAUNCHER";
// The message name the renderer sends when focus moves; OnProcessMessageReceived claims it.
constexpr char kFocusedNodeChangedMessage[] = "ClientRenderer.FocusedNodeChanged";

// Debug mode is read from the launcher configuration on each call; it enables the context menu and
// its commands.
bool IsDebug() { return LauncherConfig::getInstance()->isDebug(); }

// Builds one menu item; group -1 means no radio group, and the radio items below use group 0.
engine::ContextMenuItem Item(engine::ContextMenuItem::Kind kind, int id, const char* label,
                             int group = -1, bool checked = false) {
  engine::ContextMenuItem item;
  item.kind = kind;
  item.command_id = id;
  item.label = label;
  item.group_id = group;
  item.checked = checked;
  return item;
}

engine::ContextMenuItem Separator() { return Item(engine::ContextMenuItem::Kind::kSeparator, 0, ""); }

}  // namespace

// The console log path and the cursor switch are read once here; without a MainContext the path
// stays empty and console messages are not written.
ClientHandler::ClientHandler(Delegate* delegate, bool is_osr, const std::string& startup_url)
    : is_osr_(is_osr), startup_url_(startup_url), delegate_(delegate) {
  if (MainContext* context = MainContext::Get()) console_log_file_ = context->GetConsoleLogPath();
  if (engine::Engine* e = engine::Engine::Get()) {
    mouse_cursor_change_disabled_ = e->GetGlobalCommandLine().HasSwitch("mouse-cursor-change-disabled");
  }
}

// The router still exists only if the count never returned to zero; its handlers are then taken
// off it before it is released.
ClientHandler::~ClientHandler() {
  if (message_router_) {
    for (const auto& handler : message_handlers_) message_router_->RemoveHandler(handler.get());
  }
}

void ClientHandler::PostToMainThread(std::function<void(ClientHandler&)> task) {
  // The task holds a shared reference, so the handler lives until the task has run; the handler
  // must already be owned by a shared_ptr for shared_from_this to work.
  auto self = shared_from_this();
  MainMessageLoop::Get()->PostClosure([self, task = std::move(task)] { task(*self); });
}

bool ClientHandler::IsLauncherOrigin(const std::string& url) const {
  MainContext* context = MainContext::Get();
  if (!context) return false;
  const std::string launcher = engine::OriginOf(context->GetMainURL());
  // An empty launcher origin matches nothing, so a URL whose origin is also empty is not taken for
  // the launcher.
  return !launcher.empty() && engine::OriginOf(url) == launcher;
}

bool ClientHandler::IsLauncherPage(const std::string& url) const {
  MainContext* context = MainContext::Get();
  if (!context) return false;
  const std::string page = UrlWithoutQuery(context->GetMainURL());
  // Addresses are compared with their query removed, so the launcher page with any query string
  // still counts.
  return !page.empty() && UrlWithoutQuery(url) == page;
}

void ClientHandler::DetachDelegate() {
  // delegate_ is read and written only on the main thread, so clearing it here is ordered against
  // every NotifyDelegate call.
  if (!MainMessageLoop::CurrentlyOnMainThread()) {
    PostToMainThread([](ClientHandler& self) { self.DetachDelegate(); });
    return;
  }
  delegate_ = nullptr;
}

void ClientHandler::ShowDevTools(engine::BrowserPtr browser, const engine::Point& inspect_element_at) {
  if (browser) browser->ShowDevTools(inspect_element_at);
}

void ClientHandler::CloseDevTools(engine::BrowserPtr browser) {
  if (browser) browser->CloseDevTools();
}

// Returns true only when the root window manager made a popup root window; without a MainContext
// or a manager, the result is false.
bool ClientHandler::CreatePopupWindow(engine::BrowserPtr browser, bool is_devtools,
                                      const engine::PopupFeatures& popup_features,
                                      engine::WindowInfo& window_info, engine::ClientPtr& client,
                                      engine::BrowserSettings& settings) {
  MainContext* context = MainContext::Get();
  RootWindowManager* manager = context ? context->GetRootWindowManager() : nullptr;
  if (!manager) return false;
  return manager->CreateRootWindowAsPopup(!is_devtools, is_osr_, popup_features, window_info, client,
                                          settings) != nullptr;
}

// ---- process messages and the context menu ----------------------------------------------------

bool ClientHandler::OnProcessMessageReceived(engine::BrowserPtr browser, engine::ProcessId source,
                                             const engine::ProcessMessage& message) {
  // The renderer's focus report needs no answer here; it only must not go unclaimed.
  return message.name == kFocusedNodeChangedMessage;
}

void ClientHandler::OnBeforeContextMenu(engine::BrowserPtr browser, engine::FramePtr frame,
                                        const engine::ContextMenuParams& params,
                                        engine::ContextMenuModel& model) {
  // Outside debug mode, every item is removed, the engine's own included.
  if (!IsDebug()) {
    model.Clear();  // no context menu for users
    return;
  }
  // Items are added only when the page or frame flag is set; other clicks keep just the engine's
  // items.
  if ((params.type_flags & (engine::kContextMenuTypePage | engine::kContextMenuTypeFrame)) == 0) return;
  using Kind = engine::ContextMenuItem::Kind;
  // A separator is added only when items already exist, so the menu never starts with one.
  if (model.GetCount() > 0) model.items.push_back(Separator());
  model.items.push_back(Item(Kind::kCommand, kShowDevTools, "&Show DevTools"));
  model.items.push_back(Item(Kind::kCommand, kCloseDevTools, "Close DevTools"));
  model.items.push_back(Separator());
  model.items.push_back(Item(Kind::kCommand, kInspectElement, "Inspect Element"));
  if (model.GetCount() > 0) model.items.push_back(Separator());
  engine::ContextMenuItem test = Item(Kind::kSubMenu, kTestMenu, "Context Menu Test");
  test.children.push_back(Item(Kind::kCheck, kTestCheckItem, "Check Item", -1, check_item_));
  const char* radio_labels[] = {"Radio Item 1", "Radio Item 2", "Radio Item 3"};
  for (int i = 0; i < 3; ++i) {
    // The radio ids run from kTestRadioItem1 + 0 to + 2 in group 0; with radio_item_ equal to 1,
    // "Radio Item 2" is checked.
    test.children.push_back(Item(Kind::kRadio, kTestRadioItem1 + i, radio_labels[i], 0, radio_item_ == i));
  }
  model.items.push_back(test);
}

bool ClientHandler::OnContextMenuCommand(engine::BrowserPtr browser, engine::FramePtr frame,
                                         const engine::ContextMenuParams& params, int command_id,
                                         std::uint32_t event_flags) {
  // Outside debug mode, no command is handled, which matches the emptied menu.
  if (!IsDebug()) return false;
  switch (command_id) {
    case kShowDevTools: ShowDevTools(browser, {0, 0}); return true;
    case kCloseDevTools: CloseDevTools(browser); return true;
    case kInspectElement: ShowDevTools(browser, {params.x, params.y}); return true;
    case kTestCheckItem: check_item_ = !check_item_; return true;
    case kTestRadioItem1:
    case kTestRadioItem2:
    // Stores the offset from kTestRadioItem1, the same index the menu compares radio_item_ with
    // when it checks an item.
    case kTestRadioItem3: radio_item_ = command_id - kTestRadioItem1; return true;
    default: return false;
  }
}

// ---- display ------------------------------------------------------------------------------------

void ClientHandler::OnAddressChange(engine::BrowserPtr browser, engine::FramePtr frame, const std::string& url) {
  // Only the main frame's address is reported; subframe navigations leave the shown address alone.
  if (frame && frame->IsMain()) NotifyAddress(url);
}

void ClientHandler::OnTitleChange(engine::BrowserPtr browser, const std::string& title) { NotifyTitle(title); }

void ClientHandler::OnFullscreenModeChange(engine::BrowserPtr browser, bool fullscreen) {
  NotifyFullscreen(fullscreen);
}

bool ClientHandler::OnConsoleMessage(engine::BrowserPtr browser, engine::LogSeverity level,
                                     const std::string& message, const std::string& source, int line) {
  AppendConsoleRecord(message, source, line);
  // Returning false leaves the message unclaimed after it has been written to the file.
  return false;
}

void ClientHandler::AppendConsoleRecord(const std::string& message, const std::string& source, int line) const {
  if (console_log_file_.empty()) return;
  const std::string record = "Message: " + RedactLaunchToken(message) + "\r\nSource: " +
                             RedactLaunchToken(source) + "\r\nLine: " + std::to_string(line) +
                             "\r\n-----------------------\r\n";
  // One write per record, so that records of two windows never mix; a file that cannot be
  // opened drops the record silently.
  std::FILE* file = std::fopen(console_log_file_.c_str(), "ab");
  if (!file) return;
  // The file is opened in append mode and closed after each record, so it is never held open
  // between messages.
  std::fwrite(record.data(), 1, record.size(), file);
  std::fclose(file);
}

// ---- downloads, drag, permissions, keys ---------------------------------------------------------

void ClientHandler::OnBeforeDownload(engine::BrowserPtr browser, const engine::DownloadItem& item,
                                     const std::string& suggested_name, DownloadProceed proceed) {
  // The page names the file: it must be one plain name, saved inside the Documents folder.
  const auto name = platform::CheckedRelativePath::parse(suggested_name);
  MainContext* context = MainContext::Get();
  // A path is made only when the suggested name parses as a relative path with no '/' and a
  // MainContext exists; for example, "a/b.zip" is refused.
  const std::string path =
      name && name->str().find('/') == std::string::npos && context ? context->GetDownloadPath(name->str())
                                                                    : std::string();
  // An empty result from GetDownloadPath is refused the same way; the log shows the name redacted.
  if (path.empty()) {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] download refused: unusable file name %S", kLogTag,
             RedactLaunchToken(suggested_name).c_str());
    proceed(std::string(), false);
    return;
  }
  proceed(path, true);
}

bool ClientHandler::OnDragEnter(engine::BrowserPtr browser, std::uint32_t operations_mask) {
  // The result is true whenever the mask includes the link operation, whatever other operations it
  // also allows.
  return (operations_mask & engine::kDragOperationLink) != 0;  // links are never dropped in
}

void ClientHandler::OnDraggableRegionsChanged(engine::BrowserPtr browser,
                                              const std::vector<engine::DraggableRegion>& regions) {
  NotifyDraggableRegions(regions);
}

bool ClientHandler::OnPermissionRequest(engine::BrowserPtr browser, const std::string& origin_url,
                                        engine::PermissionKind kind) {
  // Location only, and only for the launcher page; popups show foreign sites.
  return kind == engine::PermissionKind::kGeolocation && IsLauncherOrigin(origin_url);
}

// Returning true consumes the key before the page sees it; 0x20 is the Windows virtual-key code
// for space.
bool ClientHandler::OnPreKeyEvent(engine::BrowserPtr browser, const engine::KeyEvent& event,
                                  bool* is_keyboard_shortcut) {
  // Space outside text fields would scroll the page; the launcher page never scrolls with it.
  return event.windows_key_code == 0x20 && !event.focus_on_editable_field;
}

// ---- life span -----------------------------------------------------------------------------------

bool ClientHandler::OnBeforePopup(engine::BrowserPtr browser, engine::FramePtr frame,
                                  const std::string& target_url, engine::WindowOpenDisposition disposition,
                                  bool user_gesture, const engine::PopupFeatures& features,
                                  engine::WindowInfo& window_info, engine::ClientPtr& client,
                                  engine::BrowserSettings& settings) {
  // Returning true cancels the popup; only web addresses or the launcher page (any query ignored)
  // may open one.
  if (!engine::IsWebUrl(target_url) && !IsLauncherPage(target_url)) {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] popup refused (only http and https addresses open): %S",
             kLogTag, RedactLaunchToken(target_url).c_str());
    return true;
  }
  // Once the manager has made a popup root window, false lets the engine create the browser; when
  // none could be made, the popup is cancelled.
  return !CreatePopupWindow(browser, false, features, window_info, client, settings);
}

void ClientHandler::OnAfterCreated(engine::BrowserPtr browser) {
  // Counts the browsers that report to this handler; OnBeforeClose counts them down.
  ++browser_count_;
  // The router is made only for the first browser and shared by later ones until the count returns
  // to zero.
  if (!message_router_) {
    // The router answers only the launcher page's own origin.
    message_router_ = std::make_shared<engine::QueryRouter>();
    if (MainContext* context = MainContext::Get()) message_router_->SetAllowedOrigins({context->GetMainURL()});
    auto handler = std::make_shared<LauncherQueryHandler>();
    message_router_->AddHandler(handler.get(), false);
    // The router is given a raw pointer, so the handler's shared_ptr is stored here to keep it
    // alive.
    message_handlers_.push_back(handler);
  }
  // Applied to each new browser when the mouse-cursor-change-disabled switch was given.
  if (mouse_cursor_change_disabled_ && browser) browser->SetMouseCursorChangeDisabled(true);
  NotifyBrowserCreated(browser);
}

bool ClientHandler::DoClose(engine::BrowserPtr browser) {
  NotifyBrowserClosing(browser);
  // Returning false lets the close go on; the delegate only learns that the close has started.
  return false;
}

void ClientHandler::OnBeforeClose(engine::BrowserPtr browser) {
  // Only the last browser to close tears the router down; with two browsers, the first close
  // leaves it in place.
  if (--browser_count_ == 0 && message_router_) {
    for (const auto& handler : message_handlers_) message_router_->RemoveHandler(handler.get());
    // The close may come from inside a query the router is still answering: the router and its
    // handler go away once that call has returned.
    auto router = std::move(message_router_);
    auto handlers = std::move(message_handlers_);
    message_router_.reset();
    message_handlers_.clear();
    // Both are captured by an empty closure, so they are destroyed when the main loop runs it;
    // without a loop, they die at the end of this block.
    if (MainMessageLoop* loop = MainMessageLoop::Get()) loop->PostClosure([router, handlers] {});
  }
  NotifyBrowserClosed(browser);
}

// ---- load and requests ---------------------------------------------------------------------------

void ClientHandler::OnLoadingStateChange(engine::BrowserPtr browser, bool is_loading, bool can_go_back,
                                         bool can_go_forward) {
  NotifyLoadingState(is_loading, can_go_back, can_go_forward);
}

void ClientHandler::OnLoadError(engine::BrowserPtr browser, engine::FramePtr frame, int error_code,
                                const std::string& error_text, const std::string& failed_url) {
  const std::string text = RedactLaunchToken(error_text);
  const std::string address = RedactLaunchToken(failed_url);
  writeLog(__LINE__, ePatchLog_Warn, L"[%s] page failed to load (%d %S): %S", kLogTag, error_code, text.c_str(),
           address.c_str());
  // Aborted loads and subframe failures are logged but not reported to the delegate.
  if (error_code == kLoadAbortedError || (frame && !frame->IsMain())) return;
  // Text T and address A give "T: A"; empty text gives the address alone, and an empty URL gives
  // the text alone.
  NotifyLoadFailed(failed_url.empty() ? text : text + (text.empty() ? "" : ": ") + address);
}

bool ClientHandler::OnBeforeBrowse(engine::BrowserPtr browser, engine::FramePtr frame, const std::string& url,
                                   bool is_redirect) {
  // The engine cancels the open queries of a document that goes away.
  return false;
}

bool ClientHandler::OnOpenURLFromTab(engine::BrowserPtr browser, engine::FramePtr frame,
                                     const std::string& target_url, engine::WindowOpenDisposition disposition,
                                     bool user_gesture) {
  // Only new-tab dispositions are taken over; any other returns false and the engine handles it.
  if (disposition != engine::WindowOpenDisposition::kNewForegroundTab &&
      disposition != engine::WindowOpenDisposition::kNewBackgroundTab) {
    return false;
  }
  if (!engine::IsWebUrl(target_url)) {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] new window refused (only http and https addresses open): %S",
             kLogTag, RedactLaunchToken(target_url).c_str());
    return true;  // handled: nothing opens
  }
  MainContext* context = MainContext::Get();
  RootWindowManager* manager = context ? context->GetRootWindowManager() : nullptr;
  // Without a manager, the engine is left to open the address.
  if (!manager) return false;
  // Opens a new root window with an empty rect, of the same rendering kind as this handler.
  manager->CreateRootWindow(true, is_osr_, engine::Rect{}, target_url);
  return true;
}

bool ClientHandler::OnQuotaRequest(engine::BrowserPtr browser, const std::string& origin_url,
                                   std::int64_t new_size) {
  // A request of exactly kMaxQuotaBytes is still granted.
  return new_size <= kMaxQuotaBytes;
}

bool ClientHandler::OnProtocolExecution(engine::BrowserPtr browser, const std::string& url) {
  // Only "spotify:" links go on to the desktop's handler of that scheme (the music player); no
  // other program is started from a page's link.
  static constexpr std::string_view kAllowedScheme = "spotify:";
  // A case-sensitive prefix test: "spotify:track" passes, while "Spotify:track" is refused.
  if (url.rfind(kAllowedScheme, 0) == 0) return true;
  writeLog(__LINE__, ePatchLog_Warn, L"[%s] external link refused: %S", kLogTag, RedactLaunchToken(url).c_str());
  return false;
}

bool ClientHandler::OnCertificateError(engine::BrowserPtr browser, int error_code,
                                       const std::string& request_url) {
  writeLog(__LINE__, ePatchLog_Warn, L"[%s] certificate error %d, request cancelled: %S", kLogTag, error_code,
           RedactLaunchToken(request_url).c_str());
  return false;
}

// Nothing is reloaded without a start URL, when the start URL is the crash page, or when there is
// no browser, main frame or current URL.
void ClientHandler::OnRenderProcessTerminated(engine::BrowserPtr browser, engine::TerminationStatus status) {
  // The engine has cancelled the browser's open queries already.
  if (startup_url_.empty() || startup_url_ == "chrome://crash" || !browser) return;
  engine::FramePtr frame = browser->GetMainFrame();
  if (!frame) return;
  const std::string url = engine::LowerAscii(frame->GetURL());
  if (url.empty()) return;
  // The start page itself is not reloaded, so that a page that crashes at once cannot loop.
  if (url.compare(0, startup_url_.size(), engine::LowerAscii(startup_url_)) == 0) return;
  // Reached only when the lowercased current URL does not begin with the lowercased start URL; for
  // example, start "x" and current "X?y" match, so no reload happens.
  frame->LoadURL(startup_url_);
}

// ---- notifications --------------------------------------------------------------------------------

void ClientHandler::NotifyDelegate(std::function<void(Delegate&)> call) {
  // Calls from other threads re-enter on the main thread with the same call, so the delegate is
  // reached only there.
  if (!MainMessageLoop::CurrentlyOnMainThread()) {
    PostToMainThread([call = std::move(call)](ClientHandler& self) { self.NotifyDelegate(call); });
    return;
  }
  // After DetachDelegate, notifications are dropped.
  if (delegate_) call(*delegate_);
}

void ClientHandler::NotifyBrowserCreated(engine::BrowserPtr browser) {
  NotifyDelegate([browser](Delegate& delegate) { delegate.OnBrowserCreated(browser); });
}

void ClientHandler::NotifyBrowserClosing(engine::BrowserPtr browser) {
  NotifyDelegate([browser](Delegate& delegate) { delegate.OnBrowserClosing(browser); });
}

void ClientHandler::NotifyBrowserClosed(engine::BrowserPtr browser) {
  NotifyDelegate([browser](Delegate& delegate) { delegate.OnBrowserClosed(browser); });
}

void ClientHandler::NotifyAddress(const std::string& url) {
  NotifyDelegate([url](Delegate& delegate) { delegate.OnSetAddress(url); });
}

void ClientHandler::NotifyTitle(const std::string& title) {
  NotifyDelegate([title](Delegate& delegate) { delegate.OnSetTitle(title); });
}

void ClientHandler::NotifyFullscreen(bool fullscreen) {
  NotifyDelegate([fullscreen](Delegate& delegate) { delegate.OnSetFullscreen(fullscreen); });
}

void ClientHandler::NotifyLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) {
  NotifyDelegate([=](Delegate& delegate) { delegate.OnSetLoadingState(is_loading, can_go_back, can_go_forward); });
}

void ClientHandler::NotifyDraggableRegions(const std::vector<engine::DraggableRegion>& regions) {
  NotifyDelegate([regions](Delegate& delegate) { delegate.OnSetDraggableRegions(regions); });
}

void ClientHandler::NotifyLoadFailed(const std::string& reason) {
  NotifyDelegate([reason](Delegate& delegate) { delegate.OnSetLoadFailed(reason); });
}

}  // namespace client
