#include "QZLauncherCEF/engine/qt/QtEngine.h"

#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QWebEngineUrlScheme>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <QNetworkCookie>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "QZLauncherCEF/engine/qt/QtKeyCodes.h"
#include "QZLauncherCEF/engine/qt/QtBrowser.h"
#include "QZLauncherCEF/engine/qt/QtScriptExtensions.h"
#include "QZLauncherCEF/engine/qt/QtStrings.h"

namespace engine {

namespace {

QtEngine* g_qt_engine = nullptr;

// Asks the user where to save a download with the desktop's save dialog, starting at `proposed`
// (a path the client checked). Empty when the user cancels. Without a display nobody can answer:
// the proposed path is taken.
QString AskSavePath(QWidget* parent, const QString& proposed) {
  if (!HasDisplay()) return proposed;
  QFileDialog dialog(parent, QStringLiteral("Save File"), proposed);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(proposed);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

class QtRequestContext : public RequestContext {
 public:
  QtRequestContext(bool global, QWebEngineProfile* profile, std::string cache_path,
                   std::shared_ptr<RequestContextHandler> handler)
      : global_(global), profile_(profile), cache_path_(std::move(cache_path)), handler_(std::move(handler)) {}
  bool IsGlobal() const override { return global_; }
  std::string GetCachePath() const override { return cache_path_; }
  std::shared_ptr<RequestContextHandler> GetHandler() const override { return handler_; }
  QWebEngineProfile* profile() const { return profile_; }

 private:
  bool global_;
  QWebEngineProfile* profile_;
  std::string cache_path_;
  std::shared_ptr<RequestContextHandler> handler_;
};

// A folder the engine may keep a profile in: made absolute (relative to the current folder),
// created when missing, and writable. Empty when it cannot be used.
std::string UsableStorageFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(path, error);
  if (error) return std::string();
  folder = folder.lexically_normal();
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder, error) || access(folder.c_str(), W_OK | X_OK) != 0) {
    return std::string();
  }
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

// The cookie store of the global profile; cookies are tracked as the store reports them so that
// they can be deleted by URL and name.
class QtCookieManager : public CookieManager {
 public:
  QtCookieManager(QtEngine* engine, QWebEngineProfile* profile) : engine_(engine), profile_(profile) {
    QWebEngineCookieStore* store = profile_->cookieStore();
    // Bound to `receiver_`: a change the store reports after the manager went (a deletion still
    // under way at shutdown) reaches no one.
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &receiver_, [this](const QNetworkCookie& c) {
      cookies_.push_back(c);
    });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, &receiver_, [this](const QNetworkCookie& c) {
      std::erase_if(cookies_, [&](const QNetworkCookie& k) { return k.hasSameIdentifier(c); });
    });
  }

  bool SetStoragePath(const std::string& path, bool persist_session_cookies) override {
    if (engine_->ProfileInUse(profile_)) {
      std::fprintf(stderr, "engine: the cookie store cannot move once a page used it\n");
      return false;
    }
    if (path.empty()) {
      profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
      return true;
    }
    const std::string folder = UsableStorageFolder(path);
    if (folder.empty()) {
      std::fprintf(stderr, "engine: the cookie store folder cannot be created or written\n");
      return false;
    }
    profile_->setPersistentStoragePath(ToQ(folder));
    profile_->setPersistentCookiesPolicy(persist_session_cookies
                                             ? QWebEngineProfile::ForcePersistentCookies
                                             : QWebEngineProfile::AllowPersistentCookies);
    // An off-the-record profile ignores both; the cookies would be lost on exit.
    return !profile_->isOffTheRecord() && FromQ(profile_->persistentStoragePath()) == folder &&
           profile_->persistentCookiesPolicy() != QWebEngineProfile::NoPersistentCookies;
  }

  void SetSupportedSchemes(const std::vector<std::string>&) override {}

  // Starts tracking the store's cookies; called when the first page uses the profile, so that
  // the store is opened in its final folder.
  void StartTracking() {
    if (tracking_) return;
    tracking_ = true;
    profile_->cookieStore()->loadAllCookies();
  }

  bool DeleteCookies(const std::string& url, const std::string& name) override {
    QWebEngineCookieStore* store = profile_->cookieStore();
    StartTracking();
    if (url.empty() && name.empty()) {
      store->deleteAllCookies();
      return true;
    }
    const QUrl origin(ToQ(url));
    for (const QNetworkCookie& cookie : std::vector<QNetworkCookie>(cookies_)) {
      if (!name.empty() && cookie.name() != QByteArray::fromStdString(name)) continue;
      if (!url.empty()) {
        const QString host = origin.host();
        QString domain = cookie.domain();
        if (domain.startsWith('.')) domain.remove(0, 1);
        if (!(host == domain || host.endsWith(QStringLiteral(".") + domain))) continue;
      }
      store->deleteCookie(cookie);
    }
    return true;
  }

  bool VisitUrlCookies(const std::string& url, bool include_http_only,
                       const std::shared_ptr<CookieVisitor>& visitor) override {
    if (!visitor) return false;
    StartTracking();
    // The visit's positions refer to this copy, which removals the store reports meanwhile leave alone.
    const std::vector<QNetworkCookie> tracked = cookies_;
    std::vector<Cookie> cookies;
    for (const QNetworkCookie& qt_cookie : tracked) {
      Cookie& cookie = cookies.emplace_back();
      cookie.name = qt_cookie.name().toStdString();
      cookie.value = qt_cookie.value().toStdString();
      cookie.domain = FromQ(qt_cookie.domain());
      cookie.path = FromQ(qt_cookie.path());
      cookie.secure = qt_cookie.isSecure();
      cookie.httponly = qt_cookie.isHttpOnly();
    }
    QWebEngineCookieStore* store = profile_->cookieStore();
    for (const size_t index : VisitMatchingCookies(cookies, url, include_http_only, *visitor)) {
      store->deleteCookie(tracked[index]);
    }
    return true;
  }

  // Qt writes the store itself (periodically and when the profile goes away).
  bool FlushStore() override { return !profile_->isOffTheRecord(); }

 private:
  QtEngine* engine_;
  QWebEngineProfile* profile_;
  bool tracking_ = false;
  std::vector<QNetworkCookie> cookies_;
  QObject receiver_;  // last: goes first, and its connections with it
};

namespace {

// Registers the application's custom schemes with Qt WebEngine, which accepts them only before
// the QApplication exists.
class QtSchemeRegistrar : public SchemeRegistrar {
 public:
  bool AddCustomScheme(const std::string& scheme_name, bool is_standard, bool is_local,
                       bool is_display_isolated) override {
    if (QCoreApplication::instance()) {
      std::fprintf(stderr, "engine: scheme %s registered too late (the application exists)\n",
                   scheme_name.c_str());
      return false;
    }
    QWebEngineUrlScheme scheme(QByteArray::fromStdString(scheme_name));
    // A standard scheme has an authority like http: "client://host/path".
    scheme.setSyntax(is_standard ? QWebEngineUrlScheme::Syntax::Host : QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::Flags flags;
    if (is_local) flags |= QWebEngineUrlScheme::LocalScheme;
    if (is_display_isolated) flags |= QWebEngineUrlScheme::LocalAccessAllowed;
    scheme.setFlags(flags);
    QWebEngineUrlScheme::registerScheme(scheme);
    return true;
  }
};

}  // namespace

// Offers key events aimed at a browser view to its client first.
class QtEngine::KeyFilter : public QObject {
 public:
  explicit KeyFilter(QtEngine* engine) : engine_(engine) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) return OnMousePress(watched, static_cast<QMouseEvent*>(event));
    if (event->type() == QEvent::CursorChange && watched->isWindowType()) {
      OnWindowCursorChange(static_cast<QWindow*>(watched));
      return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key_event = static_cast<QKeyEvent*>(event);
    // Every key event once: the filter runs for each receiver an event is passed on to, and the
    // view gets copies of the keys the page left alone (same type, key and time).
    const KeySeen seen{key_event->timestamp() ? nullptr : key_event, event->type(), key_event->key(),
                       key_event->timestamp()};
    auto browser = engine_->FindBrowserForWidget(watched);
    // Keys sent to an off-screen view are copies of keys its host window already got.
    const bool copy = browser && browser->windowless();
    if (!(seen == last_key_) && !copy) {
      last_key_ = seen;
      engine_->key_state_.OnKeyEvent(event->type() == QEvent::KeyPress, key_event->key(),
                                     key_event->nativeVirtualKey(), key_event->nativeModifiers(),
                                     QGuiApplication::platformName() == QStringLiteral("xcb"),
                                     static_cast<unsigned>(key_event->modifiers().toInt()));
    }
    if (!browser || !browser->client()) return false;
    KeyEvent e;
    e.type = event->type() == QEvent::KeyPress ? KeyEventType::kRawKeyDown : KeyEventType::kKeyUp;
    e.windows_key_code = ToWindowsKeyCode(key_event->key());
    e.native_key_code = static_cast<int>(key_event->nativeScanCode());
    e.modifiers = ToEventFlags(key_event->modifiers());
    e.is_system_key = IsSystemKey(key_event->key(), key_event->modifiers());
    e.character = key_event->text().isEmpty() ? 0 : static_cast<char16_t>(key_event->text().at(0).unicode());
    e.focus_on_editable_field = browser->focus_on_editable();
    bool shortcut = false;
    return browser->client()->OnPreKeyEvent(browser, e, &shortcut);
  }

 private:
  // A left press on a draggable part of a frameless window's page moves the window.
  bool OnMousePress(QObject* watched, QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !watched->isWidgetType()) return false;
    auto browser = engine_->FindBrowserForWidget(watched);
    if (!browser || !browser->view() || !browser->MovesByDragRegions()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QPoint at = widget->mapTo(browser->view(), event->position().toPoint());
    if (!browser->IsInDragRegion(at.x(), at.y())) return false;
    QWindow* window = browser->view()->window()->windowHandle();
    return window && window->startSystemMove();
  }

  // A page sets its cursor on the native window its view is in. Over a windowed browser that
  // disables cursor changes, the window gets back the view's own cursor.
  void OnWindowCursorChange(QWindow* window) {
    if (resetting_cursor_) return;
    for (const auto& [id, browser] : engine_->browsers_) {
      QWebEngineView* view = browser->view();
      if (!view || browser->windowless() || !browser->mouse_cursor_change_disabled()) continue;
      if (view->window()->windowHandle() != window || !view->rect().contains(view->mapFromGlobal(QCursor::pos()))) {
        continue;
      }
      if (window->cursor().shape() == view->cursor().shape()) return;
      resetting_cursor_ = true;
      window->setCursor(view->cursor());
      resetting_cursor_ = false;
      return;
    }
  }

  struct KeySeen {
    const QKeyEvent* untimed = nullptr;  // events without a time are told apart by address
    QEvent::Type type = QEvent::None;
    int key = 0;
    quint64 timestamp = 0;
    bool operator==(const KeySeen&) const = default;
  };

  QtEngine* engine_;
  KeySeen last_key_;
  bool resetting_cursor_ = false;
};

bool HasDisplay() {
  if (!QGuiApplication::instance()) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

QtEngine::QtEngine() : ui_thread_(std::this_thread::get_id()) {
  g_qt_engine = this;
  Engine::Set(this);
}

QtEngine::~QtEngine() {
  Shutdown();
  if (Engine::Get() == this) Engine::Set(nullptr);
  if (g_qt_engine == this) g_qt_engine = nullptr;
}

QtEngine* QtEngine::Get() { return g_qt_engine; }

namespace {

// Without GPU compositing the engine hands its frames to Qt in memory, and Qt's scene graph draws
// them in software too. With its default OpenGL (a software rasteriser where the GPU is off) the
// first frame after a hidden window is shown waited for the OpenGL set-up: about 150 ms on a
// virtual display, with the window blank meanwhile. A scene graph backend the environment names
// (QT_QUICK_BACKEND) is kept. Before the first Qt Quick window.
void UseSoftwareSceneGraphWithoutGpuCompositing(const std::string& chromium_flags) {
  if (std::getenv("QT_QUICK_BACKEND") || std::getenv("QMLSCENE_DEVICE")) return;
  std::istringstream words(chromium_flags);
  for (std::string word; words >> word;) {
    if (word == "--disable-gpu-compositing") {
      QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
      return;
    }
  }
}

}  // namespace

int QtEngine::ExecuteProcess(const MainArgs& args, AppPtr app) {
  command_line_ = CommandLine::FromArgv(args.argc, args.argv);
  if (!command_line_.HasSwitch("type")) return -1;
  // Qt runs its own helper executable; a sub-process start of ours has nothing to do.
  if (app) app->OnBeforeCommandLineProcessing(command_line_.GetSwitchValue("type"), command_line_);
  return 0;
}

bool QtEngine::Initialize(const MainArgs& args, const EngineSettings& settings, AppPtr app) {
  if (initialized_ && !shut_down_) return true;
  // Chromium starts once per process: after a shut-down the engine cannot come back.
  if (shut_down_) {
    std::fprintf(stderr, "engine: the engine was shut down and cannot start again in this process\n");
    return false;
  }
  settings_ = settings;
  app_ = std::move(app);
  if (args.argc > 0 && args.argv) command_line_ = CommandLine::FromArgv(args.argc, args.argv);
  if (settings.multi_threaded_message_loop) {
    std::fprintf(stderr, "engine: the multi-threaded message loop is not available with Qt WebEngine\n");
    return false;
  }

  // The engine reads its switches from the application's additions.
  const size_t before = command_line_.GetSwitches().size();
  if (app_) app_->OnBeforeCommandLineProcessing(std::string(), command_line_);
  std::string flags;
  if (const char* existing = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) flags = existing;
  const auto& switches = command_line_.GetSwitches();
  for (size_t i = before; i < switches.size(); ++i) {
    flags += (flags.empty() ? "--" : " --") + switches[i].first;
    if (!switches[i].second.empty()) flags += "=" + switches[i].second;
  }
  if (!flags.empty()) setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  UseSoftwareSceneGraphWithoutGpuCompositing(flags);
  // Chromium's sandbox refuses to run as root; the engine then runs without it.
  if (settings.no_sandbox || geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);

  if (!QApplication::instance()) {
    RegisterCustomSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qt_arg_storage_ = command_line_.GetProgram().empty() ? std::vector<std::string>{"launcher"}
                                                         : std::vector<std::string>{command_line_.GetProgram()};
    qt_argv_.clear();
    for (auto& arg : qt_arg_storage_) qt_argv_.push_back(arg.data());
    qt_argv_.push_back(nullptr);
    qt_argc_ = static_cast<int>(qt_arg_storage_.size());
    own_app_ = std::make_unique<QApplication>(qt_argc_, qt_argv_.data());
  }
  // The loop ends only through QuitMessageLoop, when the application decides, never because Qt saw
  // its last visible window close: a message box or a dialog closed while the application's own
  // windows are still hidden must not end it.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  ui_thread_ = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> lock(early_mutex_);
    dispatcher_ = std::make_unique<QObject>();
  }
  key_filter_ = std::make_unique<KeyFilter>(this);
  qApp->installEventFilter(key_filter_.get());

  // The global profile keeps its data on disk; the default profile of this Qt is off the record.
  global_profile_ = std::make_unique<QWebEngineProfile>(QStringLiteral("global"));
  if (!settings.cache_path.empty()) {
    const std::string folder = UsableStorageFolder(settings.cache_path);
    if (folder.empty()) {
      std::fprintf(stderr, "engine: the cache folder cannot be created or written\n");
    } else {
      global_profile_->setCachePath(ToQ(folder));
      global_profile_->setPersistentStoragePath(ToQ(folder));
    }
  }
  WireProfile(global_profile_.get());
  cookie_manager_ = std::make_unique<QtCookieManager>(this, global_profile_.get());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const double scale = screen->devicePixelRatio() * screen->logicalDotsPerInchX() / 96.0;
    screen_scale_factor_.store(scale > 0 ? static_cast<float>(scale) : 0.0f);
  }

  initialized_ = true;
  if (app_) {
    if (auto* handler = app_->GetBrowserProcessHandler()) handler->OnContextInitialized();
  }
  if (auto* handler = renderer_handler()) {
    handler->OnRenderThreadCreated();
    handler->OnWebKitInitialized();
  }
  FlushEarlyTasks();
  return true;
}

void QtEngine::RegisterCustomSchemes() {
  if (!app_) return;
  QtSchemeRegistrar registrar;
  app_->OnRegisterCustomSchemes(registrar);
}

void QtEngine::WireProfile(QWebEngineProfile* profile) {
  // Every profile speaks the settings' languages and user agent.
  const std::string& languages = settings_.accept_language_list.empty() ? settings_.locale
                                                                         : settings_.accept_language_list;
  if (!languages.empty()) profile->setHttpAcceptLanguage(ToQ(languages));
  if (!settings_.user_agent.empty()) profile->setHttpUserAgent(ToQ(settings_.user_agent));
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, dispatcher_.get(),
                   [this](QWebEngineDownloadRequest* download) {
                     std::shared_ptr<QtBrowser> browser;
                     for (auto& [id, b] : browsers_) {
                       if (b->page() && b->page() == download->page()) browser = b;
                     }
                     if (!browser || !browser->client()) {
                       download->cancel();
                       return;
                     }
                     DownloadItem item{FromQ(download->url().toString()), FromQ(download->mimeType()),
                                       download->totalBytes()};
                     // Qt drops a download nobody accepted as soon as this handler returns: the
                     // client answers while it is asked. The answer's state outlives the handler and
                     // the request is watched, so that a late or second answer is refused (does
                     // nothing) instead of reaching a frame or a download that are gone.
                     struct Answer {
                       bool open = true;  // the client is being asked
                       bool given = false;
                     };
                     auto answer = std::make_shared<Answer>();
                     QPointer<QWebEngineDownloadRequest> request(download);
                     // The dialog belongs to the window the user sees: an off-screen view is never
                     // on screen, its host is the active window.
                     QPointer<QWidget> dialog_parent =
                         browser->windowless() || !browser->view() || !browser->view()->isVisible()
                             ? QApplication::activeWindow()
                             : browser->view()->window();
                     browser->client()->OnBeforeDownload(
                         browser, item, FromQ(download->suggestedFileName()),
                         [request, dialog_parent, answer](const std::string& path, bool show_dialog) {
                           if (!answer->open || answer->given || !request) return;
                           answer->given = true;
                           if (path.empty()) {
                             request->cancel();
                             return;
                           }
                           QString target = ToQ(path);
                           if (show_dialog) {
                             // The dialog runs a nested loop: the download may go meanwhile.
                             target = AskSavePath(dialog_parent, target);
                             if (!request) return;
                             if (target.isEmpty()) {
                               request->cancel();  // the user said no
                               return;
                             }
                           }
                           const int slash = target.lastIndexOf('/');
                           if (slash >= 0) {
                             request->setDownloadDirectory(target.left(slash));
                             request->setDownloadFileName(target.mid(slash + 1));
                           } else {
                             request->setDownloadFileName(target);
                           }
                           request->accept();
                         });
                     answer->open = false;
                     if (!answer->given) download->cancel();  // the client must decide at once
                   });
}

bool QtEngine::ProfileInUse(const QWebEngineProfile* profile) const {
  return std::find(used_profiles_.begin(), used_profiles_.end(), profile) != used_profiles_.end();
}

QWebEngineProfile* QtEngine::ProfileFor(const RequestContextPtr& context) const {
  if (auto* qt_context = dynamic_cast<QtRequestContext*>(context.get())) return qt_context->profile();
  return global_profile_.get();
}

void QtEngine::Shutdown() {
  if (!initialized_ || shut_down_) return;
  shut_down_ = true;
  auto browsers = browsers_;
  for (auto& [id, browser] : browsers) browser->CloseBrowser(true);
  browsers_.clear();
  browsers.clear();
  for (auto& [id, timer] : timers_) delete timer;
  timers_.clear();
  for (auto& [handle, widget] : hidden_windows_) delete widget.data();
  hidden_windows_.clear();
  host_windows_.clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  cookie_manager_.reset();
  global_context_.reset();
  profiles_.clear();
  used_profiles_.clear();
  global_profile_.reset();
  if (qApp && key_filter_) qApp->removeEventFilter(key_filter_.get());
  key_filter_.reset();
  {
    std::lock_guard<std::mutex> lock(early_mutex_);
    dispatcher_.reset();
    posting_closed_ = true;
  }
  own_app_.reset();
  initialized_ = false;
}

void QtEngine::RunMessageLoop() {
  if (qApp) QApplication::exec();
}

void QtEngine::QuitMessageLoop() {
  // Queued, so that the tasks posted before run first; safe from any thread.
  PostUiTask([] { QCoreApplication::quit(); });
}

void QtEngine::PostUiTask(std::function<void()> task) {
  // Under the lock, so that Shutdown cannot take the dispatcher away mid-post.
  std::lock_guard<std::mutex> lock(early_mutex_);
  if (!dispatcher_) {
    if (!posting_closed_) early_tasks_.push_back(std::move(task));  // after shutdown: dropped
    return;
  }
  QMetaObject::invokeMethod(dispatcher_.get(), std::move(task), Qt::QueuedConnection);
}

void QtEngine::FlushEarlyTasks() {
  std::lock_guard<std::mutex> lock(early_mutex_);
  for (auto& task : early_tasks_) {
    QMetaObject::invokeMethod(dispatcher_.get(), std::move(task), Qt::QueuedConnection);
  }
  early_tasks_.clear();
}

void QtEngine::PostDelayedUiTask(std::function<void()> task, std::uint32_t delay_ms) {
  PostUiTask([this, task = std::move(task), delay_ms]() mutable {
    QTimer::singleShot(static_cast<int>(delay_ms), dispatcher_.get(), std::move(task));
  });
}

bool QtEngine::CurrentlyOnUiThread() const { return std::this_thread::get_id() == ui_thread_; }

int QtEngine::StartUiTimer(std::uint32_t interval_ms, std::function<void()> tick) {
  if (!initialized_) return 0;
  auto* timer = new QTimer();
  timer->setInterval(static_cast<int>(interval_ms));
  QObject::connect(timer, &QTimer::timeout, timer, std::move(tick));
  timer->start();
  const int id = next_timer_id_++;
  timers_[id] = timer;
  return id;
}

void QtEngine::StopUiTimer(int timer_id) {
  auto it = timers_.find(timer_id);
  if (it == timers_.end()) return;
  it->second->deleteLater();
  timers_.erase(it);
}

std::shared_ptr<QtBrowser> QtEngine::NewBrowser(const WindowInfo& info, ClientPtr client, bool popup,
                                                const BrowserSettings& settings,
                                                QWebEngineProfile* profile, bool pdf_viewer_allowed) {
  const int id = next_browser_id_++;
  if (!ProfileInUse(profile)) used_profiles_.push_back(profile);
  if (profile == global_profile_.get() && cookie_manager_) cookie_manager_->StartTracking();
  auto browser = std::make_shared<QtBrowser>(id, popup, client, info);
  browser->Create(profile, WidgetForHandle(info.parent), settings);
  browser->AllowPdfViewer(pdf_viewer_allowed);
  browsers_[id] = browser;
  if (auto* handler = renderer_handler()) handler->OnBrowserCreated(browser);
  if (client) client->OnAfterCreated(browser);
  InstallScriptExtensions(*browser, renderer_handler());  // the client's router exists by now
  if (info.visible) browser->ShowWindow(ShowMode::kNormal);
  return browser;
}

BrowserPtr QtEngine::CreateBrowser(const WindowInfo& window_info, ClientPtr client,
                                   const std::string& url, const BrowserSettings& settings,
                                   RequestContextPtr context) {
  if (!initialized_) return nullptr;
  if (window_info.windowless && !settings_.windowless_rendering_enabled) {
    std::fprintf(stderr, "engine: a windowless browser needs windowless rendering in the engine settings\n");
    return nullptr;
  }
  auto browser = NewBrowser(window_info, std::move(client), false, settings, ProfileFor(context),
                            PdfViewerAllowed(context, url));
  browser->Load(url);
  return browser;
}

bool QtEngine::PdfViewerAllowed(const RequestContextPtr& context, const std::string& url) {
  // Qt WebEngine decides per page, not per document: the context's handler is asked once, for
  // PDF documents in the page at `url`, starting from the engine's own policy (plug-ins off).
  const std::shared_ptr<RequestContextHandler> handler = context ? context->GetHandler() : nullptr;
  PluginPolicy policy = PluginPolicy::kBlock;
  if (handler) handler->OnBeforePluginLoad("application/pdf", std::string(), OriginOf(url), policy);
  return policy == PluginPolicy::kAllow;
}

std::shared_ptr<QtBrowser> QtEngine::MakePopupBrowser(const std::shared_ptr<QtBrowser>& opener,
                                                      const WindowInfo& info, ClientPtr client,
                                                      const BrowserSettings& settings) {
  QWebEngineProfile* profile = opener && opener->page() ? opener->page()->profile()
                                                        : global_profile_.get();
  return NewBrowser(info, std::move(client), true, settings, profile, opener && opener->pdf_viewer_allowed());
}

void QtEngine::ForgetBrowser(int id) {
  auto it = browsers_.find(id);
  if (it == browsers_.end()) return;
  auto keep = it->second;  // released after the call that closes it returns
  browsers_.erase(it);
  PostUiTask([keep] {});
}

std::shared_ptr<QtBrowser> QtEngine::FindBrowserForWidget(const QObject* object) const {
  for (const QObject* o = object; o; o = o->parent()) {
    for (const auto& [id, browser] : browsers_) {
      if (browser->view() && static_cast<const QObject*>(browser->view()) == o) return browser;
    }
  }
  return nullptr;
}

QWebEngineView* QtEngine::GetView(const BrowserPtr& browser) const {
  auto* qt_browser = dynamic_cast<QtBrowser*>(browser.get());
  return qt_browser ? qt_browser->view() : nullptr;
}

QWidget* QtEngine::WidgetForHandle(WindowHandle handle) const {
  if (handle == 0) return nullptr;
  auto hidden = hidden_windows_.find(handle);
  if (hidden != hidden_windows_.end()) return hidden->second.data();
  auto host = host_windows_.find(handle);
  if (host != host_windows_.end()) return host->second.data();  // null once the widget is gone
  for (const auto& [id, browser] : browsers_) {
    if (browser->GetWindowHandle() == handle) return browser->view();
  }
  return nullptr;  // unknown handles are never turned into pointers
}

RenderProcessHandler* QtEngine::renderer_handler() const {
  return renderer_app_ ? renderer_app_->GetRenderProcessHandler() : nullptr;
}

WindowHandle QtEngine::CreateHiddenWindow() {
  if (!initialized_) return 0;
  auto* widget = new QWidget();
  widget->setGeometry(0, 0, 1, 1);
  const WindowHandle handle = reinterpret_cast<WindowHandle>(widget);
  hidden_windows_[handle] = widget;
  return handle;
}

WindowHandle QtEngine::RegisterHostWindow(QWidget* widget) {
  if (!widget) return 0;
  const WindowHandle handle = reinterpret_cast<WindowHandle>(widget);
  host_windows_[handle] = widget;
  return handle;
}

void QtEngine::ForgetHostWindow(WindowHandle handle) { host_windows_.erase(handle); }

void QtEngine::DestroyHiddenWindow(WindowHandle window) {
  auto it = hidden_windows_.find(window);
  if (it == hidden_windows_.end()) return;
  delete it->second.data();
  hidden_windows_.erase(it);
}

RequestContextPtr QtEngine::GetGlobalRequestContext() {
  if (!global_profile_) return nullptr;
  if (!global_context_) {
    global_context_ = std::make_shared<QtRequestContext>(true, global_profile_.get(),
                                                         settings_.cache_path, nullptr);
  }
  return global_context_;
}

RequestContextPtr QtEngine::CreateRequestContext(const RequestContextSettings& settings,
                                                 std::shared_ptr<RequestContextHandler> handler) {
  if (!global_profile_) return nullptr;
  if (settings.cache_path.empty()) {
    return std::make_shared<QtRequestContext>(false, global_profile_.get(), std::string(),
                                              std::move(handler));
  }
  const std::string folder = UsableStorageFolder(settings.cache_path);
  if (folder.empty()) {
    std::fprintf(stderr, "engine: a request context folder cannot be created or written\n");
    return nullptr;
  }
  // Qt allows one profile per storage folder: contexts of one folder share it.
  auto& profile = profiles_[folder];
  if (!profile) {
    profile = std::make_unique<QWebEngineProfile>(ToQ("context" + std::to_string(profiles_.size())));
    profile->setPersistentStoragePath(ToQ(folder));
    profile->setCachePath(ToQ(folder));
    profile->setPersistentCookiesPolicy(settings.persist_session_cookies
                                            ? QWebEngineProfile::ForcePersistentCookies
                                            : QWebEngineProfile::AllowPersistentCookies);
    WireProfile(profile.get());
  }
  return std::make_shared<QtRequestContext>(false, profile.get(), settings.cache_path, std::move(handler));
}

RequestContextPtr QtEngine::CreateRequestContextSharing(const RequestContextPtr& other,
                                                        std::shared_ptr<RequestContextHandler> handler) {
  if (!global_profile_) return nullptr;
  return std::make_shared<QtRequestContext>(false, ProfileFor(other), other ? other->GetCachePath() : "",
                                            std::move(handler));
}

bool QtEngine::OpenExternalUrl(const std::string& url) {
  if (!IsWebUrl(url)) return false;
  return QDesktopServices::openUrl(QUrl(ToQ(url), QUrl::StrictMode));
}

CookieManager* QtEngine::GetGlobalCookieManager() { return cookie_manager_.get(); }

}  // namespace engine
