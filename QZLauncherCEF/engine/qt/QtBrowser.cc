/*
 * Implements a browser on Qt WebEngine. QtBrowser owns a view and its page, connects the page's
 * signals to its own handlers, and forwards events both to the client and to the renderer-side
 * handler that lives in the same process. QtPage and QtView hold the browser only weakly, so once
 * it is gone their hooks do nothing or refuse. Page requests reach C++ through a QWebChannel
 * bridge and an injected script that share a random per-browser token. Each answer is tagged with
 * the document_ counter, which navigation and close increase, so answers meant for an earlier
 * document are dropped. FinishClose tears down in a fixed order that client, router and renderer
 * handler all depend on.
 */
#include "QZLauncherCEF/engine/qt/QtBrowser.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <random>
#include <string>

#include "QZLauncherCEF/engine/QueryRouter.h"
#include "QZLauncherCEF/engine/qt/QtEngine.h"
#include "QZLauncherCEF/engine/qt/QtOsrView.h"
#include "QZLauncherCEF/engine/qt/QtQueryBridge.h"
#include "QZLauncherCEF/engine/qt/QtStrings.h"

namespace engine {

namespace {

// The page: forwards the overridable page hooks to its browser.
class QtPage : public QWebEnginePage {
 public:
  // The page is parented to the view, so it is deleted with the view. The weak pointer means a
  // page never keeps its browser alive.
  QtPage(QWebEngineProfile* profile, QObject* parent, std::weak_ptr<QtBrowser> browser)
      : QWebEnginePage(profile, parent), browser_(std::move(browser)) {}

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int line, const QString& source) override {
    auto browser = browser_.lock();
    // Once the browser is gone, console messages are dropped.
    if (!browser) return;
    // Any Qt level other than warning or error, such as info, is reported as kInfo.
    LogSeverity severity = LogSeverity::kInfo;
    if (level == WarningMessageLevel) severity = LogSeverity::kWarning;
    if (level == ErrorMessageLevel) severity = LogSeverity::kError;
    browser->OnConsoleMessage(severity, FromQ(message), FromQ(source), line);
  }

  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override {
    auto browser = browser_.lock();
    // With no browser, every navigation is refused.
    if (!browser) return false;
    return browser->OnNavigationRequested(FromQ(url.toString()), is_main_frame,
                                          type == NavigationTypeRedirect);
  }

 private:
  std::weak_ptr<QtBrowser> browser_;
};

// The view: a close of its window goes through the client first.
class QtView : public QWebEngineView {
 public:
  QtView(QWidget* parent, std::weak_ptr<QtBrowser> browser)
      : QWebEngineView(parent), browser_(std::move(browser)) {}

 protected:
  // The close is ignored only while the browser is alive, not yet closed, and
  // OnWindowCloseRequested returns false. After FinishClose has set closed(), every later close
  // goes straight to Qt.
  void closeEvent(QCloseEvent* event) override {
    auto browser = browser_.lock();
    if (browser && !browser->closed() && !browser->OnWindowCloseRequested()) {
      event->ignore();
      return;
    }
    QWebEngineView::closeEvent(event);
  }

 private:
  std::weak_ptr<QtBrowser> browser_;
};

// The text of a Qt resource (UTF-8); empty when it cannot be read.
QString ResourceText(const QString& path) {
  // A missing or unreadable resource yields an empty string, so the scripts built from it come out
  // empty.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

// Destinations not listed in the switch fall through to kUnknown.
WindowOpenDisposition ToDisposition(QWebEngineNewWindowRequest::DestinationType type) {
  switch (type) {
    case QWebEngineNewWindowRequest::InNewTab: return WindowOpenDisposition::kNewForegroundTab;
    case QWebEngineNewWindowRequest::InNewBackgroundTab: return WindowOpenDisposition::kNewBackgroundTab;
    case QWebEngineNewWindowRequest::InNewDialog: return WindowOpenDisposition::kNewPopup;
    case QWebEngineNewWindowRequest::InNewWindow: return WindowOpenDisposition::kNewWindow;
  }
  return WindowOpenDisposition::kUnknown;
}

// Every other status, including a normal termination, is reported as kAbnormal.
TerminationStatus ToTerminationStatus(QWebEnginePage::RenderProcessTerminationStatus status) {
  if (status == QWebEnginePage::CrashedTerminationStatus) return TerminationStatus::kCrashed;
  if (status == QWebEnginePage::KilledTerminationStatus) return TerminationStatus::kWasKilled;
  return TerminationStatus::kAbnormal;
}

// Features without a PermissionKind of their own are all reported as kOther, so a client cannot
// tell them apart.
PermissionKind ToPermission(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::Geolocation: return PermissionKind::kGeolocation;
    case QWebEnginePage::Notifications: return PermissionKind::kNotifications;
    case QWebEnginePage::MediaAudioCapture: return PermissionKind::kMediaAudio;
    case QWebEnginePage::MediaVideoCapture: return PermissionKind::kMediaVideo;
    default: return PermissionKind::kOther;
  }
}

}  // namespace

bool IsEngineScheme(const std::string& url) {
  const QUrl parsed(ToQ(url));
  const QString scheme = parsed.scheme().toLower();
  static const char* const kEngineSchemes[] = {"http", "https", "file", "data", "about", "blob", "qrc",
                                               "javascript", "ws", "wss", "chrome", "devtools",
                                               "view-source", "filesystem"};
  for (const char* known : kEngineSchemes) {
    if (scheme == QLatin1String(known)) return true;
  }
  // Schemes the application registered are the engine's too.
  return !scheme.isEmpty() && !QWebEngineUrlScheme::schemeByName(scheme.toLatin1()).name().isEmpty();
}

// Returns 32 hex digits, each taken from the low 4 bits of its own random_device draw, which is
// 128 random bits in all. A new token is made for each browser in Create.
std::string MakeChannelToken() {
  std::random_device random;
  std::string token;
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token += kHex[random() & 15];
  return token;
}

// Replaces every occurrence of each placeholder, in the order query, cancel, token. If the
// resource is missing, the result is empty.
std::string BuildInjectedQueryScript(const QueryRouterConfig& config, const std::string& token) {
  // The script is query_channel.js beside this file, built into the library as a Qt resource.
  std::string script = ResourceText(QStringLiteral(":/engine/query_channel.js")).toStdString();
  auto replace = [&](const std::string& key, const std::string& value) {
    // Each pass searches again from the start of the script, after the previous replacement.
    for (size_t at; (at = script.find(key)) != std::string::npos;) script.replace(at, key.size(), value);
  };
  replace("@QUERY@", config.js_query_function);
  replace("@CANCEL@", config.js_cancel_function);
  replace("@TOKEN@", token);
  return script;
}

// ---- QtFrame --------------------------------------------------------------------------------

bool QtFrame::IsValid() const {
  // A frame is valid only while its browser exists, has not closed, and still has a page.
  auto browser = browser_.lock();
  return browser && !browser->closed() && browser->page();
}

std::string QtFrame::GetURL() const {
  auto browser = browser_.lock();
  // Returns an empty string once the browser or its page is gone.
  if (!browser || !browser->page()) return std::string();
  return FromQ(browser->page()->url().toString());
}

void QtFrame::ExecuteJavaScript(const std::string& code, const std::string& script_url,
                                int start_line) {
  // When called off the UI thread, the call is reposted to the UI thread. The main frame is looked
  // up again there, so the task does nothing if the browser died or closed in between. Only code
  // reaches runJavaScript; script_url and start_line are carried along but not passed to it.
  Engine* e = Engine::Get();
  if (e && !e->CurrentlyOnUiThread()) {
    std::weak_ptr<QtBrowser> weak = browser_;
    e->PostUiTask([weak, code, script_url, start_line] {
      if (auto browser = weak.lock()) {
        // GetMainFrame returns null after close, so a script queued before close is dropped.
        if (auto frame = browser->GetMainFrame()) frame->ExecuteJavaScript(code, script_url, start_line);
      }
    });
    return;
  }
  auto browser = browser_.lock();
  if (!browser || browser->closed() || !browser->page()) return;
  browser->page()->runJavaScript(ToQ(code));
}

void QtFrame::LoadURL(const std::string& url) {
  // Goes through QtBrowser::Load, which ignores a closed browser.
  if (auto browser = browser_.lock()) browser->Load(url);
}

// ---- QtBrowser ------------------------------------------------------------------------------

QtBrowser::QtBrowser(int id, bool popup, ClientPtr client, WindowInfo info)
    : id_(id), popup_(popup), client_(std::move(client)), info_(std::move(info)) {}

// QPointer becomes null once Qt has deleted the widget (through deleteLater after close, or
// WA_DeleteOnClose for DevTools). Only widgets still alive are deleted here.
QtBrowser::~QtBrowser() {
  if (devtools_view_) delete devtools_view_.data();
  if (view_) delete view_.data();
}

// Returns null once the view has been deleted. Every caller that uses page() checks for this.
QWebEnginePage* QtBrowser::page() const { return view_ ? view_->page() : nullptr; }

void QtBrowser::AllowPdfViewer(bool allowed) {
  // The flag is stored even when there is no page yet. It is applied only to a page that already
  // exists.
  pdf_viewer_allowed_ = allowed;
  if (QWebEnginePage* p = page()) {
    // The viewer is a plug-in: with plug-ins off a PDF shows a placeholder (it is not downloaded
    // instead, which turning the viewer off would do).
    p->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, allowed);
    // Turning the viewer off changes only PluginsEnabled and leaves PdfViewerEnabled as it was.
    if (allowed) p->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
  }
}

void QtBrowser::SetMouseCursorChangeDisabled(bool disabled) { cursor_change_disabled_ = disabled; }

// Must be called once, on a browser already owned by a shared_ptr. Otherwise weak_from_this is
// empty and every forwarding lambda and hook does nothing.
void QtBrowser::Create(QWebEngineProfile* profile, QWidget* parent, const BrowserSettings& settings) {
  if (info_.windowless) parent = nullptr;  // an off-screen view is a window of its own, never shown
  main_frame_ = std::make_shared<QtFrame>(weak_from_this());
  // The view is a child of the parent widget when there is one. Otherwise this browser frees it in
  // the destructor, or FinishClose frees it through deleteLater.
  auto* view = new QtView(parent, weak_from_this());
  view_ = view;
  auto* page = new QtPage(profile, view, weak_from_this());
  view->setPage(page);
  // The frameless flag is applied only to a top-level view. An embedded view takes its frame from
  // its parent.
  if (!parent && info_.frameless) view->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  if (!info_.title.empty()) view->setWindowTitle(ToQ(info_.title));
  // With empty bounds, the view gets a default size of 1024x640 and Qt chooses its position.
  if (!info_.bounds.IsEmpty()) {
    view->setGeometry(info_.bounds.x, info_.bounds.y, info_.bounds.width, info_.bounds.height);
  } else {
    view->resize(1024, 640);
  }
  if (settings.web_security == State::kDisabled) {
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  }
  if (settings.javascript == State::kDisabled) {
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  }
  // A nonzero per-browser colour wins over the engine default. A final value of 0 leaves Qt's own
  // background. The value is ARGB: for example, 0xFF202020 is opaque dark grey.
  const std::uint32_t color = settings.background_color ? settings.background_color
                                                        : QtEngine::Get()->settings().background_color;
  if (color != 0) page->setBackgroundColor(QColor::fromRgba(color));

  // The query channel: the bridge object, and the page functions injected before page scripts.
  QueryRouterConfig config;
  // Without a client or router, the default-constructed config supplies the function names written
  // into the script.
  if (QueryRouter* router = client_ ? client_->GetQueryRouter() : nullptr) config = router->GetConfig();
  std::weak_ptr<QtBrowser> weak = weak_from_this();
  QtQueryBridge::Handlers handlers;
  // Each handler holds the browser weakly, so bridge calls that arrive after the browser is gone
  // are ignored.
  handlers.query = [weak](int id, const QString& request, bool persistent) {
    if (auto b = weak.lock()) b->OnQuery(id, FromQ(request), persistent);
  };
  handlers.cancel = [weak](int id) {
    if (auto b = weak.lock()) b->OnQueryCancel(id);
  };
  handlers.focus_changed = [weak](bool editable) {
    if (auto b = weak.lock()) b->OnFocusChanged(editable);
  };
  handlers.regions_changed = [weak](const QString& json) {
    if (auto b = weak.lock()) b->OnRegionsChanged(json);
  };
  // The same token goes to the bridge and into the injected script, tying the script to this
  // bridge.
  const std::string token = MakeChannelToken();
  // The bridge and the channel are children of the page, so they are deleted with it.
  bridge_ = new QtQueryBridge(ToQ(token), std::move(handlers), page);
  channel_ = new QWebChannel(page);
  channel_->registerObject(QStringLiteral("qzQueryBridge"), bridge_);
  // The channel is placed in the main world, so page scripts can see the injected functions.
  page->setWebChannel(channel_, QWebEngineScript::MainWorld);
  QWebEngineScript script;
  script.setName(QStringLiteral("qz-query-channel"));
  // Running at document creation puts the functions in place before any page script runs.
  // Subframes do not get them.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  // The WebChannel client library and the query script are joined into a single script source.
  script.setSourceCode(ResourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n") +
                       ToQ(BuildInjectedQueryScript(config, token)));
  page->scripts().insert(script);

  // The custom policy makes Qt emit customContextMenuRequested, which Wire routes to
  // ShowContextMenu instead of showing Qt's own menu.
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  Wire();
  // The off-screen adapter is created last, after the page is fully wired, and only for windowless
  // browsers.
  if (info_.windowless) osr_ = std::make_unique<QtOsrView>(weak_from_this(), view, settings.windowless_frame_rate);
}

// Returns null for a windowed browser.
OsrHost* QtBrowser::GetOsrHost() { return osr_.get(); }

// Every connection uses view_ as its context object, so Qt disconnects them all when the view is
// deleted. Each lambda also holds the browser only weakly.
void QtBrowser::Wire() {
  QWebEnginePage* page = view_->page();
  std::weak_ptr<QtBrowser> weak = weak_from_this();
  WireLoadSignals();
  WirePageRequests();
  QObject::connect(page, &QWebEnginePage::renderProcessTerminated, view_,
                   [weak](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                     if (auto b = weak.lock()) b->OnRenderProcessTerminated(ToTerminationStatus(status));
                   });
  QObject::connect(page, &QWebEnginePage::newWindowRequested, view_,
                   [weak](QWebEngineNewWindowRequest& request) {
                     if (auto b = weak.lock()) b->OnNewWindowRequested(request);
                   });
  QObject::connect(view_, &QWidget::customContextMenuRequested, view_,
                   [weak](const QPoint& pos) {
                     if (auto b = weak.lock()) b->ShowContextMenu(pos);
                   });
}

// Every connection here also uses view_ as its context and a weak browser.
void QtBrowser::WireLoadSignals() {
  QWebEnginePage* page = view_->page();
  std::weak_ptr<QtBrowser> weak = weak_from_this();
  QObject::connect(page, &QWebEnginePage::loadStarted, view_, [weak] {
    if (auto b = weak.lock()) b->OnLoadStarted();
  });
  QObject::connect(page, &QWebEnginePage::loadFinished, view_, [weak](bool ok) {
    if (auto b = weak.lock()) b->OnLoadFinished(ok);
  });
  // The end of a load that did not succeed, which Qt tells after loadFinished: the renderer side's
  // handler learns of it with the engine's error (a stopped or replaced load has none: the generic
  // -2 "Failed to load"); the client's OnLoadError gets a failed load's error (a stopped or replaced
  // load is no failure to it).
  QObject::connect(page, &QWebEnginePage::loadingChanged, view_, [weak](const QWebEngineLoadingInfo& info) {
    // For example, a 404 answer gives failed=true with the HTTP domain, so the text is "HTTP
    // status 404" and both the renderer handler and the client get code 404. A stopped load gives
    // (-2, "Failed to load") to the renderer handler only. Every other status returns early.
    auto b = weak.lock();
    const bool failed = info.status() == QWebEngineLoadingInfo::LoadFailedStatus;
    if (!b || (!failed && info.status() != QWebEngineLoadingInfo::LoadStoppedStatus)) return;
    // An HTTP answer other than success carries the engine's error page template as its text: the
    // handlers get the status instead, in plain words.
    constexpr int kLoadFailed = -2;
    const std::string text = !failed ? std::string("Failed to load")
                             : info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain
                                 ? "HTTP status " + std::to_string(info.errorCode())
                                 : FromQ(info.errorString());
    b->OnLoadUnsuccessful(failed ? info.errorCode() : kLoadFailed, text);
    // The client hears only about real failures, never about stopped or replaced loads.
    if (!failed || !b->client_) return;
    b->client_->OnLoadError(b, b->main_frame_, info.errorCode(), text, FromQ(info.url().toString()));
  });
  QObject::connect(page, &QWebEnginePage::urlChanged, view_, [weak](const QUrl& url) {
    auto b = weak.lock();
    // The address is always reported against the main frame, whichever frame caused the change.
    if (b && b->client_) b->client_->OnAddressChange(b, b->main_frame_, FromQ(url.toString()));
  });
  QObject::connect(page, &QWebEnginePage::titleChanged, view_, [weak](const QString& title) {
    auto b = weak.lock();
    if (b && b->client_) b->client_->OnTitleChange(b, FromQ(title));
  });
}

void QtBrowser::WirePageRequests() {
  QWebEnginePage* page = view_->page();
  std::weak_ptr<QtBrowser> weak = weak_from_this();
  // Every request is accepted while the browser is alive. The client is only told about it and
  // cannot refuse.
  QObject::connect(page, &QWebEnginePage::fullScreenRequested, view_,
                   [weak](QWebEngineFullScreenRequest request) {
                     auto b = weak.lock();
                     if (!b) return;
                     request.accept();
                     if (b->client_) b->client_->OnFullscreenModeChange(b, request.toggleOn());
                   });
  QObject::connect(page, &QWebEnginePage::certificateError, view_,
                   [weak](const QWebEngineCertificateError& error) {
                     // Copied because acceptCertificate and rejectCertificate cannot be called on
                     // the const reference.
                     QWebEngineCertificateError e = error;
                     auto b = weak.lock();
                     // Without a client that explicitly allows it, the request is cancelled.
                     const bool allow = b && b->client_ &&
                                        b->client_->OnCertificateError(b, static_cast<int>(e.type()),
                                                                       FromQ(e.url().toString()));
                     // One of the two calls is made every time, so Qt never waits for a decision.
                     if (allow) e.acceptCertificate(); else e.rejectCertificate();
                   });
  QObject::connect(page, &QWebEnginePage::featurePermissionRequested, view_,
                   [weak, page](const QUrl& origin, QWebEnginePage::Feature feature) {
                     auto b = weak.lock();
                     const bool granted = b && b->client_ &&
                                          b->client_->OnPermissionRequest(b, FromQ(origin.toString()),
                                                                          ToPermission(feature));
                     // Without a browser or client, the permission is denied.
                     page->setFeaturePermission(origin, feature,
                                                granted ? QWebEnginePage::PermissionGrantedByUser
                                                        : QWebEnginePage::PermissionDeniedByUser);
                   });
}

// The router is told first, so it can drop pending queries. Then the context is released, and the
// client is told last.
void QtBrowser::OnRenderProcessTerminated(TerminationStatus status) {
  auto b = shared_from_this();
  if (client_ && client_->GetQueryRouter()) client_->GetQueryRouter()->OnRenderProcessTerminated(b);
  ReleaseContext();
  if (client_) client_->OnRenderProcessTerminated(b, status);
}

// Tab dispositions are offered to OnOpenURLFromTab first, and returning true ends handling there.
// OnBeforePopup then sees info, client and settings before MakePopupBrowser uses them, and
// returning true cancels the popup.
void QtBrowser::OnNewWindowRequested(QWebEngineNewWindowRequest& request) {
  if (closed_) return;
  auto b = shared_from_this();
  WindowInfo info;
  const QRect geometry = request.requestedGeometry();
  PopupFeatures features;
  // Invalid geometry leaves default features and empty bounds.
  if (geometry.isValid()) {
    info.bounds = {geometry.x(), geometry.y(), geometry.width(), geometry.height()};
    // The four trailing flags are all set to true here.
    features = {geometry.x(), geometry.y(), geometry.width(), geometry.height(), true, true, true, true};
  }
  ClientPtr client = client_;
  BrowserSettings settings;
  const std::string url = FromQ(request.requestedUrl().toString());
  const auto disposition = ToDisposition(request.destination());
  if (client && (disposition == WindowOpenDisposition::kNewForegroundTab ||
                 disposition == WindowOpenDisposition::kNewBackgroundTab) &&
      client->OnOpenURLFromTab(b, main_frame_, url, disposition, request.isUserInitiated())) {
    return;  // the client opened it itself
  }
  if (client && client->OnBeforePopup(b, main_frame_, url, disposition, request.isUserInitiated(), features, info,
                                      client, settings)) {
    return;  // cancelled
  }
  auto popup = QtEngine::Get()->MakePopupBrowser(b, info, client, settings);
  // Opens the request only if a popup with a page was actually made.
  if (popup && popup->page()) request.openIn(popup->page());
}

// Builds type flags from Qt's last menu request. For example, a right-click on selected link text
// gives Page|Link|Selection.
void QtBrowser::ShowContextMenu(const QPoint& pos) {
  if (!view_) return;
  ContextMenuParams params;
  params.x = pos.x();
  params.y = pos.y();
  params.type_flags = kContextMenuTypePage;
  if (QWebEngineContextMenuRequest* request = view_->lastContextMenuRequest()) {
    if (request->linkUrl().isValid()) {
      params.type_flags |= kContextMenuTypeLink;
      params.link_url = FromQ(request->linkUrl().toString());
    }
    if (!request->selectedText().isEmpty()) {
      params.type_flags |= kContextMenuTypeSelection;
      params.selection_text = FromQ(request->selectedText());
    }
    if (request->isContentEditable()) params.type_flags |= kContextMenuTypeEditable;
  }
  // The engine's own menu: back, forward, reload.
  ContextMenuModel model;
  // Command ids 100 to 102 are the built-in actions handled at the end. The client may add items,
  // remove items or empty the list, and an empty list means no menu is shown.
  model.items = {{ContextMenuItem::Kind::kCommand, 100, "Back", -1, false, {}},
                 {ContextMenuItem::Kind::kCommand, 101, "Forward", -1, false, {}},
                 {ContextMenuItem::Kind::kCommand, 102, "Reload", -1, false, {}}};
  auto self = shared_from_this();
  if (client_) client_->OnBeforeContextMenu(self, main_frame_, params, model);
  if (model.items.empty()) return;

  QMenu menu(view_);
  // A std::function is used so the lambda can call itself for submenus.
  std::function<void(QMenu&, const std::vector<ContextMenuItem>&)> fill =
      [&](QMenu& into, const std::vector<ContextMenuItem>& items) {
        for (const auto& item : items) {
          switch (item.kind) {
            case ContextMenuItem::Kind::kSeparator: into.addSeparator(); break;
            case ContextMenuItem::Kind::kSubMenu: {
              QMenu* sub = into.addMenu(ToQ(item.label));
              fill(*sub, item.children);
              break;
            }
            default: {
              QAction* action = into.addAction(ToQ(item.label));
              action->setData(item.command_id);
              // Any item kind other than command, separator or submenu becomes a checkable action
              // that shows item.checked.
              if (item.kind != ContextMenuItem::Kind::kCommand) {
                action->setCheckable(true);
                action->setChecked(item.checked);
              }
            }
          }
        }
      };
  fill(menu, model.items);
  // exec runs a nested event loop. The browser can close while the menu is open, which is why
  // closed_ is checked afterwards.
  QAction* chosen = menu.exec(view_->mapToGlobal(pos));
  if (!chosen || closed_) return;
  const int command = chosen->data().toInt();
  // The client gets the first chance at every command. The built-ins run only when the client
  // returns false, and any other id does nothing here.
  if (client_ && client_->OnContextMenuCommand(self, main_frame_, params, command, 0)) return;
  if (command == 100) GoBack();
  if (command == 101) GoForward();
  if (command == 102) Reload();
}

void QtBrowser::Load(const std::string& url) {
  // Does nothing after close or before Create.
  if (closed_ || !view_) return;
  view_->page()->load(QUrl(ToQ(url)));
}

FramePtr QtBrowser::GetMainFrame() {
  // Returns null after close, although main_frame_ itself is kept.
  if (closed_ || !view_) return nullptr;
  return main_frame_;
}

// Both history checks return false when there is no view.
bool QtBrowser::CanGoBack() const { return view_ && view_->page()->history()->canGoBack(); }
bool QtBrowser::CanGoForward() const { return view_ && view_->page()->history()->canGoForward(); }
void QtBrowser::GoBack() { if (view_) view_->page()->triggerAction(QWebEnginePage::Back); }
void QtBrowser::GoForward() { if (view_) view_->page()->triggerAction(QWebEnginePage::Forward); }
void QtBrowser::Reload() { if (view_) view_->page()->triggerAction(QWebEnginePage::Reload); }
void QtBrowser::StopLoad() { if (view_) view_->page()->triggerAction(QWebEnginePage::Stop); }

// Returns true to let Qt go ahead. The order is: scheme check, then OnBeforeBrowse (true cancels),
// then the main-frame bookkeeping, then the renderer handler (true cancels).
bool QtBrowser::OnNavigationRequested(const std::string& url, bool is_main_frame, bool is_redirect) {
  auto self = shared_from_this();
  // A scheme the engine does not load itself would go to the desktop's handler (another program):
  // only when the client allows it.
  if (!IsEngineScheme(url)) return client_ && client_->OnProtocolExecution(self, url);
  if (client_ && client_->OnBeforeBrowse(self, main_frame_, url, is_redirect)) return false;
  if (is_main_frame) {
    // The document that sent the open queries is going away.
    if (client_ && client_->GetQueryRouter()) client_->GetQueryRouter()->OnBeforeBrowse(self);
    // The counter increases before the renderer handler below is asked. Answers tagged with the
    // old value are dropped from now on.
    ++document_;
  }
  // The renderer handler is asked only for main-frame navigations.
  if (auto* handler = QtEngine::Get()->renderer_handler(); handler && is_main_frame) {
    if (handler->OnBeforeNavigation(self, main_frame_, url, is_redirect)) return false;
  }
  return true;
}

void QtBrowser::OnConsoleMessage(LogSeverity level, const std::string& message,
                                 const std::string& source, int line) {
  if (client_) client_->OnConsoleMessage(shared_from_this(), level, message, source, line);
}

void QtBrowser::ReleaseContext() {
  // Safe to call repeatedly: only the first call after a context was created reaches the handler.
  // It also clears focus_on_editable_.
  if (!context_live_) return;
  context_live_ = false;
  focus_on_editable_ = false;
  if (auto* handler = QtEngine::Get()->renderer_handler()) handler->OnContextReleased(shared_from_this(), main_frame_);
}

namespace {

// The renderer side's load handler, asked for each event as the engine asks it.
std::shared_ptr<LoadHandler> RendererLoadHandler() {
  // The handler is fetched on every call, so a change of handler on the engine is picked up.
  RenderProcessHandler* handler = QtEngine::Get()->renderer_handler();
  return handler ? handler->GetLoadHandler() : nullptr;
}

}  // namespace

void QtBrowser::OnLoadStarted() {
  auto self = shared_from_this();
  // The previous context is released before the new one is created, so the handler always sees
  // released/created pairs.
  ReleaseContext();
  context_live_ = true;
  if (auto* handler = QtEngine::Get()->renderer_handler()) handler->OnContextCreated(self, main_frame_);
  loading_ = true;
  // The renderer handler is told before the client.
  if (auto load = RendererLoadHandler()) {
    load->OnLoadingStateChange(self, true, CanGoBack(), CanGoForward());
    load->OnLoadStart(self, main_frame_);
  }
  if (client_) client_->OnLoadingStateChange(self, true, CanGoBack(), CanGoForward());
}

void QtBrowser::OnLoadFinished(bool ok) {
  auto self = shared_from_this();
  loading_ = false;
  // A load that did not succeed ends for the renderer side's handler with its error (see Wire).
  if (auto load = ok ? RendererLoadHandler() : nullptr) {
    load->OnLoadEnd(self, main_frame_, 0);  // no HTTP status
    load->OnLoadingStateChange(self, false, CanGoBack(), CanGoForward());
  }
  if (client_) client_->OnLoadingStateChange(self, false, CanGoBack(), CanGoForward());
}

void QtBrowser::OnLoadUnsuccessful(int error_code, const std::string& error_text) {
  auto self = shared_from_this();
  if (auto load = RendererLoadHandler()) {
    // The URL is the main frame's current page URL, not the URL carried by the loading info.
    load->OnLoadError(self, main_frame_, error_code, error_text, main_frame_->GetURL());
    load->OnLoadingStateChange(self, false, CanGoBack(), CanGoForward());
  }
}

void QtBrowser::OnQuery(int id, const std::string& request, bool persistent) {
  auto self = shared_from_this();
  QPointer<QtQueryBridge> bridge = bridge_;
  // The sender captures document_ at query time. A later main-frame navigation or a close
  // increases it, and the QPointer bridge becomes null once the page is deleted. Either one
  // silences the answer.
  const int document = document_;
  std::weak_ptr<QtBrowser> weak = self;
  auto sender = [bridge, weak, document, id](bool success, int code, const std::string& text) {
    auto b = weak.lock();
    // Answers for a document that is gone are dropped.
    if (!b || b->closed_ || b->document_ != document || !bridge) return;
    emit bridge->answer(id, success, code, ToQ(text));
  };
  QueryRouter* router = client_ ? client_->GetQueryRouter() : nullptr;
  if (!router) {
    // Without a router, the query fails at once. For example, the request "ping" is answered with
    // failure, kQueryFailedCode and "FAIL ping".
    sender(false, kQueryFailedCode, "FAIL " + request);
    return;
  }
  router->OnQuery(self, main_frame_, id, request, persistent, sender);
}

void QtBrowser::OnQueryCancel(int id) {
  if (QueryRouter* router = client_ ? client_->GetQueryRouter() : nullptr) {
    router->OnQueryCancel(shared_from_this(), id);
  }
}

void QtBrowser::OnFocusChanged(bool editable) {
  focus_on_editable_ = editable;
  if (auto* handler = QtEngine::Get()->renderer_handler()) {
    // The node lives on the stack, so the pointer is valid only during this call.
    DomNode node{editable};
    handler->OnFocusedNodeChanged(shared_from_this(), main_frame_, &node);
  }
}

void QtBrowser::OnRegionsChanged(const QString& json) {
  // The page sends this; take only well-formed entries and a bounded number of them.
  constexpr int kMaxRegions = 256;
  std::vector<DraggableRegion> regions;
  const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
  // A document that is not an array is ignored whole: the old regions stay and the client is not
  // told.
  if (!doc.isArray()) return;
  for (const QJsonValue& value : doc.array()) {
    if (static_cast<int>(regions.size()) >= kMaxRegions) break;
    const QJsonArray entry = value.toArray();
    if (entry.size() != 5) continue;
    DraggableRegion region;
    region.bounds = {entry[0].toInt(), entry[1].toInt(), entry[2].toInt(), entry[3].toInt()};
    region.draggable = entry[4].toInt() != 0;
    if (region.bounds.IsEmpty()) continue;
    regions.push_back(region);
  }
  // The list is replaced whole, so an empty array clears every region.
  regions_ = regions;
  if (client_) client_->OnDraggableRegionsChanged(shared_from_this(), regions_);
}

// The last region containing the point decides. For example, with drag (0,0,800,40) followed by
// no-drag (700,0,100,40), the point (750,10) is false and (100,10) is true. A point outside every
// region is false.
bool QtBrowser::IsInDragRegion(int x, int y) const {
  // Later regions override earlier ones, as a no-drag child cuts a hole into its dragging parent.
  bool drag = false;
  for (const auto& region : regions_) {
    if (region.bounds.Contains(x, y)) drag = region.draggable;
  }
  return drag;
}

// Delivery is synchronous. A kBrowser target goes to the client with kRenderer as sender; any
// other target goes to the renderer handler with kBrowser as sender.
void QtBrowser::SendProcessMessage(ProcessId target, const ProcessMessage& message) {
  // Both sides live in this process: deliver to the other side directly.
  auto self = shared_from_this();
  if (target == ProcessId::kBrowser) {
    if (client_) client_->OnProcessMessageReceived(self, ProcessId::kRenderer, message);
  } else if (auto* handler = QtEngine::Get()->renderer_handler()) {
    handler->OnProcessMessageReceived(self, ProcessId::kBrowser, message);
  }
}

// Returns true to let Qt close the window. It returns false while a close is already in progress,
// or when the client's DoClose takes over the close.
bool QtBrowser::OnWindowCloseRequested() {
  if (closing_) return false;
  auto self = shared_from_this();
  if (client_ && client_->DoClose(self)) return false;  // the client closes the window itself
  FinishClose();
  return true;
}

// force_close skips DoClose. FinishClose sets closed_ first, so the view_->close() that follows
// passes through QtView::closeEvent straight to Qt. The view is still valid then, because it is
// only scheduled for deletion.
void QtBrowser::CloseBrowser(bool force_close) {
  if (closed_ || closing_) return;
  auto self = shared_from_this();
  if (!force_close && client_ && client_->DoClose(self)) return;
  FinishClose();
  if (view_) view_->close();
}

void QtBrowser::FinishClose() {
  // closing_ is set first so a close event raised during teardown is refused. After that, the
  // order matters. The router drops its queries, and document_ increases so late answers are
  // dropped. The context is released before OnBrowserDestroyed, and closed_ is set before the
  // off-screen adapter and the client's OnBeforeClose run.
  if (closed_) return;
  closing_ = true;
  auto self = shared_from_this();
  if (client_ && client_->GetQueryRouter()) client_->GetQueryRouter()->OnBeforeClose(self);
  ++document_;
  ReleaseContext();
  if (auto* handler = QtEngine::Get()->renderer_handler()) handler->OnBrowserDestroyed(self);
  closed_ = true;
  if (osr_) osr_->Close();
  if (client_) client_->OnBeforeClose(self);
  if (devtools_view_) devtools_view_->close();
  if (view_) {
    view_->page()->triggerAction(QWebEnginePage::Stop);
    // The renderer keeps a page's scripts by the address of its main frame and does not forget them
    // when that frame goes: a later page (the next popup of the same opener, in the same renderer)
    // whose frame reuses the address would run this page's query script first, with this page's
    // token, and its own bridge would drop every call. Removed while the frame still exists, the
    // renderer forgets them.
    view_->page()->scripts().clear();
    // The view is hidden now and deleted later, once control returns to the event loop. Lambdas
    // holding the browser weakly keep running safely until then.
    view_->hide();
    view_->deleteLater();
  }
  // The engine's registry entry is removed last, after every callback has run.
  QtEngine::Get()->ForgetBrowser(id_);
}

void QtBrowser::SetFocus(bool focus) {
  // A windowless browser has no widget focus, so focus goes to the off-screen adapter as an event.
  if (osr_) {
    osr_->SendFocusEvent(focus);
    return;
  }
  if (!view_) return;
  if (focus) view_->setFocus(); else view_->clearFocus();
}

bool QtBrowser::ShowDevTools(const Point& inspect_element_at) {
  if (!view_) return false;
  // The DevTools view is created once. WA_DeleteOnClose deletes it on close, which nulls the
  // QPointer, so the next call builds a fresh one.
  if (!devtools_view_) {
    auto* devtools = new QWebEngineView();
    devtools->setAttribute(Qt::WA_DeleteOnClose);
    devtools->setWindowTitle(QStringLiteral("DevTools"));
    devtools->resize(900, 600);
    view_->page()->setDevToolsPage(devtools->page());
    devtools_view_ = devtools;
  }
  // Only (0,0) versus any other point matters here. The coordinates themselves are not passed on.
  if (inspect_element_at.x != 0 || inspect_element_at.y != 0) {
    view_->page()->triggerAction(QWebEnginePage::InspectElement);
  }
  devtools_view_->show();
  return true;
}

void QtBrowser::CloseDevTools() {
  if (devtools_view_) devtools_view_->close();
}

WindowHandle QtBrowser::GetWindowHandle() const {
  // Returns 0 for windowless browsers and when there is no view. Otherwise the handle is the
  // widget's address, which SetParentWindow maps back through WidgetForHandle rather than casting.
  if (osr_) return 0;
  return view_ ? reinterpret_cast<WindowHandle>(view_.data()) : 0;
}

void QtBrowser::SetWindowBounds(const Rect& bounds) {
  // Ignored for windowless browsers and when there is no view.
  if (view_ && !osr_) view_->setGeometry(bounds.x, bounds.y, bounds.width, bounds.height);
}

void QtBrowser::SetParentWindow(WindowHandle parent) {
  // Handle 0 makes the view top-level. A nonzero handle that the engine does not know changes
  // nothing.
  if (!view_ || osr_) return;
  QWidget* widget = QtEngine::Get()->WidgetForHandle(parent);
  if (parent != 0 && !widget) return;  // unknown handles are never turned into pointers
  // Changing the parent hides a Qt widget, so the old visibility is put back afterwards.
  const bool visible = view_->isVisible();
  if (widget) {
    view_->setParent(widget);
  } else {
    // The frameless flag is applied again, because setParent replaces the window flags.
    view_->setParent(nullptr, info_.frameless ? Qt::Window | Qt::FramelessWindowHint : Qt::Window);
  }
  info_.parent = parent;
  if (visible) view_->show();
}

Rect QtBrowser::GetWindowBounds() const {
  if (!view_) return {};
  const QRect g = view_->geometry();
  return {g.x(), g.y(), g.width(), g.height()};
}

void QtBrowser::ShowWindow(ShowMode mode) {
  // A windowless browser knows only shown and hidden: minimized and maximized count as shown.
  if (osr_) {
    osr_->SetShown(mode != ShowMode::kHidden);
    return;
  }
  if (!view_) return;
  switch (mode) {
    case ShowMode::kNormal: view_->showNormal(); break;
    case ShowMode::kMinimized: view_->showMinimized(); break;
    case ShowMode::kMaximized: view_->showMaximized(); break;
    case ShowMode::kHidden: view_->hide(); break;
  }
}

void QtBrowser::SetWindowTitle(const std::string& title) {
  if (view_) view_->setWindowTitle(ToQ(title));
}

void QtBrowser::Find(int identifier, const std::string& text, bool forward, bool match_case, bool find_next) {
  // Qt always goes on from the current match, so a new search and the next match are the same call.
  if (!view_ || text.empty()) return;
  QWebEnginePage::FindFlags flags;
  if (!forward) flags |= QWebEnginePage::FindBackward;
  if (match_case) flags |= QWebEnginePage::FindCaseSensitively;
  view_->page()->findText(ToQ(text), flags);
}

void QtBrowser::StopFinding(bool clear_selection) {
  if (!view_) return;
  view_->page()->findText(QString());  // an empty search removes the highlight
  // The selection is dropped only on request. Otherwise the last match stays selected.
  if (clear_selection) view_->page()->triggerAction(QWebEnginePage::Unselect);
}

}  // namespace engine
