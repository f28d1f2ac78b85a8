// One browser on Qt WebEngine: a QWebEngineView in its own top-level window (frameless when asked),
// its page with the injected query script and the web channel, and the main frame. UI thread,
// except where noted.
#pragma once

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/engine/Client.h"
#include "QZLauncherCEF/engine/Engine.h"
#include "QZLauncherCEF/engine/QueryRouter.h"

class QWebChannel;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QPoint;
class QString;
class QWidget;

namespace engine {

class QtBrowser;
class QtOsrView;
class QtQueryBridge;

class QtFrame : public Frame {
 public:
  explicit QtFrame(std::weak_ptr<QtBrowser> browser) : browser_(std::move(browser)) {}
  bool IsMain() const override { return true; }
  bool IsValid() const override;
  std::string GetURL() const override;
  // Any thread: called elsewhere, the script is posted to the UI thread.
  void ExecuteJavaScript(const std::string& code, const std::string& script_url,
                         int start_line) override;
  void LoadURL(const std::string& url) override;

 private:
  std::weak_ptr<QtBrowser> browser_;
};

class QtBrowser : public Browser, public std::enable_shared_from_this<QtBrowser> {
 public:
  QtBrowser(int id, bool popup, ClientPtr client, WindowInfo info);
  ~QtBrowser() override;

  // Builds the view and page in `profile`; `parent` is null for a top-level window.
  void Create(QWebEngineProfile* profile, QWidget* parent, const BrowserSettings& settings);
  void Load(const std::string& url);

  int GetIdentifier() const override { return id_; }
  bool IsPopup() const override { return popup_; }
  FramePtr GetMainFrame() override;

  bool CanGoBack() const override;
  bool CanGoForward() const override;
  bool IsLoading() const override { return loading_; }
  void GoBack() override;
  void GoForward() override;
  void Reload() override;
  void StopLoad() override;

  void CloseBrowser(bool force_close) override;
  void SetFocus(bool focus) override;
  bool ShowDevTools(const Point& inspect_element_at) override;
  void CloseDevTools() override;

  WindowHandle GetWindowHandle() const override;
  void SetWindowBounds(const Rect& bounds) override;
  void SetParentWindow(WindowHandle parent) override;
  Rect GetWindowBounds() const override;
  void ShowWindow(ShowMode mode) override;
  void SetWindowTitle(const std::string& title) override;
  void Find(int identifier, const std::string& text, bool forward, bool match_case, bool find_next) override;
  void StopFinding(bool clear_selection) override;
  void SendProcessMessage(ProcessId target, const ProcessMessage& message) override;
  OsrHost* GetOsrHost() override;

  // Qt side.
  QWebEngineView* view() const { return view_; }
  QWebEnginePage* page() const;
  ClientPtr client() const { return client_; }
  bool closed() const { return closed_; }
  // Off-screen: the view is never shown on screen and its frames go to the client.
  bool windowless() const { return info_.windowless; }
  bool focus_on_editable() const { return focus_on_editable_; }
  // Qt WebEngine's PDF viewer and plug-ins for this browser's page (off unless allowed); popups
  // take their opener's.
  void AllowPdfViewer(bool allowed);
  bool pdf_viewer_allowed() const { return pdf_viewer_allowed_; }
  // Page cursor changes are ignored (the cursor stays as it is).
  void SetMouseCursorChangeDisabled(bool disabled) override;
  bool mouse_cursor_change_disabled() const { return cursor_change_disabled_; }
  const std::vector<DraggableRegion>& draggable_regions() const { return regions_; }
  // True when view point (x, y) lies in a draggable part of the page.
  bool IsInDragRegion(int x, int y) const;
  // A top-level window without frame: the page's drag regions move it.
  bool MovesByDragRegions() const { return info_.frameless && info_.parent == 0; }
  // The user closed the native window: ask the client as CloseBrowser(false) does.
  bool OnWindowCloseRequested();
  // Page callbacks (from QtPage and the bridge).
  bool OnNavigationRequested(const std::string& url, bool is_main_frame, bool is_redirect);
  void OnConsoleMessage(LogSeverity level, const std::string& message, const std::string& source,
                        int line);

 private:
  // Connects the view's and the page's signals to this browser (weakly: a signal after the browser
  // is gone does nothing).
  void Wire();
  void WireLoadSignals();
  // Full screen, certificate errors and permissions, each decided by the client.
  void WirePageRequests();
  void OnRenderProcessTerminated(TerminationStatus status);
  // A window the page opens: the client may open it itself or cancel it, else it becomes a popup.
  void OnNewWindowRequested(QWebEngineNewWindowRequest& request);
  void OnQuery(int id, const std::string& request, bool persistent);
  void OnQueryCancel(int id);
  void OnFocusChanged(bool editable);
  void OnRegionsChanged(const QString& json);
  void OnLoadStarted();
  void OnLoadFinished(bool ok);
  void ReleaseContext();
  void ShowContextMenu(const QPoint& pos);
  void FinishClose();

  const int id_;
  const bool popup_;
  ClientPtr client_;
  WindowInfo info_;
  QPointer<QWebEngineView> view_;
  QPointer<QWebEngineView> devtools_view_;
  QtQueryBridge* bridge_ = nullptr;  // owned by the page
  QWebChannel* channel_ = nullptr;   // owned by the page
  std::shared_ptr<QtFrame> main_frame_;
  bool loading_ = false;
  bool context_live_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool focus_on_editable_ = false;
  bool pdf_viewer_allowed_ = false;
  bool cursor_change_disabled_ = false;
  int document_ = 0;
  std::vector<DraggableRegion> regions_;  // counts documents, so that answers for a previous one are dropped
  std::unique_ptr<QtOsrView> osr_;        // windowless browsers only
};

// The script injected into every document of the main frame: the page functions, which call the
// bridge with `token` (the web channel client is put in front of it). Its text is query_channel.js,
// built in as a Qt resource; empty should the resource be missing.
std::string BuildInjectedQueryScript(const QueryRouterConfig& config, const std::string& token);
// A fresh random token for one browser's bridge.
std::string MakeChannelToken();
// True when the engine loads `url` itself; other schemes would be handed to another program.
bool IsEngineScheme(const std::string& url);

}  // namespace engine
